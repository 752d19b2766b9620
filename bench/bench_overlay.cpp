// Hand-run measurement of the comment overlay (not a test): the real overlay
// window over a moving test picture, 40 comments kept in flight, for a given
// time (30 s by default). Prints frames per second of the overlay window and
// the process's CPU in percent of one core.
//   cmake --build <build> --target morvik_bench_overlay
//   xvfb-run -a -s "-screen 0 1600x1000x24" <build>/bin/morvik_bench_overlay [seconds]
#include "resources/morvik_resources.h"
#include "windows/Danmu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the frames the overlay window flushes, and for the comments made
// while measuring, how often each one is painted along its flight.
class FrameCounter : public QObject
{
public:
    long frames = 0;
    long commentPaints = 0;
    double commentSeconds = 0;
    bool measuring = false;

    void track(QWidget* comment)
    {
        if (!measuring)
            return;
        comment->installEventFilter(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        QObject::connect(comment, &QObject::destroyed, [this, clock] {
            if (measuring)
                commentSeconds += clock->elapsed() / 1000.0;
            delete clock;
        });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest)
            ++frames;
        else if (e->type() == QEvent::Paint && measuring && dynamic_cast<Danmu*>(o))
            ++commentPaints;
        return false;
    }
};

// Stands for the video under the overlay.
class Video : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 60, 90));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("video"));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    morvik_init_resources();
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 30;

    Video video;
    video.setGeometry(430, 155, 390, 525);
    video.show();

    DanmuView overlay(&video);
    overlay.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus);
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    overlay.setAttribute(Qt::WA_ShowWithoutActivating);
    overlay.setGeometry(430, 155, 390, 525);
    overlay.danmuLayer()->setGeometry(0, 0, 390, 525);
    overlay.setOnlineCount(40);
    overlay.show();
    Danmu::initSetting(overlay.danmuLayer()->size());

    FrameCounter counter;
    overlay.installEventFilter(&counter);

    // 40 in flight: each flight lasts 5000 ms, so one new comment every 125 ms.
    int n = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        counter.track(new Danmu(overlay.danmuLayer(), QStringLiteral("观众%1 : 这台机器好抓吗？%2").arg(n % 97).arg(n)));
        ++n;
    });
    for (int i = 0; i < 40; ++i) {
        new Danmu(overlay.danmuLayer(), QStringLiteral("开场 %1").arg(i));
        ++n;
    }
    feed.start(125);

    // Warm up six seconds (the opening 40 have landed), then measure.
    long framesAtStart = 0;
    double cpuAtStart = 0;
    QElapsedTimer wall;
    int inFlightMin = 1 << 30, inFlightMax = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const int live = overlay.danmuLayer()->findChildren<Danmu*>().size();
        inFlightMin = qMin(inFlightMin, live);
        inFlightMax = qMax(inFlightMax, live);
    });
    QTimer::singleShot(6000, [&] {
        counter.measuring = true;
        framesAtStart = counter.frames;
        cpuAtStart = cpuSeconds();
        wall.start();
        sample.start(500);
        QTimer::singleShot(seconds * 1000, [&] {
            const double s = wall.elapsed() / 1000.0;
            const double fps = (counter.frames - framesAtStart) / s;
            const double cpu = 100.0 * (cpuSeconds() - cpuAtStart) / s;
            counter.measuring = false;
            const double flight = counter.commentSeconds > 0 ? counter.commentPaints / counter.commentSeconds : 0;
            std::printf("overlay: %.1f s, %d..%d comments in flight, window %.1f frames/s, each comment painted "
                        "%.1f times/s in flight, CPU %.1f %% of one core\n",
                        s, inFlightMin, inFlightMax, fps, flight, cpu);
            app.quit();
        });
    });
    return app.exec();
}
