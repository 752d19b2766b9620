#include "Danmu.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QTimer>

namespace {

DanmuSetting* shared = nullptr;

const QString kLabelStyle =
    "QLabel{background-color: rgba(0, 0, 0, 80);border-radius:8px;color:#ffffff;font: 12px;"
    "font-family:Microsoft YaHei;panding-top: 4px;padding-right: 24px;}";

struct StatusLook
{
    const char* icon;
    const char* tip;
};

const StatusLook kStatusLooks[] = {
    {"border-image:url(:/mw/images/mw/status_best.png);", "网络极好,可畅玩游戏"},
    {"border-image:url(:/mw/images/mw/status_general.png);", "网络较差,请谨慎上机"},
    {"border-image:url(:/mw/images/mw/status_bad.png);", "网络很差,不建议上机"},
};

} // namespace

std::function<qint64()> DanmuSetting::clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
std::function<int()> DanmuSetting::random = [] { return int(QRandomGenerator::global()->bounded(1 << 30)); };

DanmuSetting::DanmuSetting(const QSize& area) : areaSize(area)
{
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    // A layer of no width books nothing rather than dividing by zero.
    msPerPixel = area.width() > 0 ? duration / area.width() : 0;
    laneBusyUntil = QVector<qint64>(qMax(0, area.height() / laneHeight), -1);
}

int DanmuSetting::chooseLane()
{
    const int n = laneBusyUntil.size();
    // A layer lower than one lane flies everything along the top.
    if (n == 0)
        return -1;
    const int start = int(unsigned(random()) % unsigned(n));
    int i = start;
    const qint64 now = clock();
    for (int tries = 0;; ++tries) {
        if (laneBusyUntil[i] == -1)
            return i;
        if (tries + 1 > n)
            return i;
        if (laneBusyUntil[i] < now) {
            laneBusyUntil[i] = -1;
            return i;
        }
        i = (i + 1) % n;
    }
}

int DanmuSetting::place(const QString& text)
{
    const int lane = chooseLane();
    if (lane < 0)
        return 0;
    const int w = QFontMetrics(font).horizontalAdvance(text);
    laneBusyUntil[lane] = clock() + qint64(w) * msPerPixel;
    return laneHeight * lane;
}

void Danmu::initSetting(const QSize& area)
{
    if (!shared)
        shared = new DanmuSetting(area);
}

DanmuSetting* Danmu::setting()
{
    return shared;
}

Danmu::Danmu(QWidget* parent, const QString& text) : QLabel(parent)
{
    // The main window makes the setting before any comment can arrive;
    // this keeps a stray early one from crashing.
    if (!shared)
        initSetting(parent ? parent->size() : QSize());
    const DanmuSetting& s = *shared;
    // Comments come from other users: never read them as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(s.font);
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::WindowText, QBrush(s.color));
    setPalette(p);

    const QFontMetrics metrics(s.font);
    const int textWidth = metrics.horizontalAdvance(text);
    setFixedWidth(textWidth + 4);
    setFixedHeight(metrics.height() + 5);
    const int y = shared->place(text);
    const int x = s.areaSize.width();
    setGeometry(x, y, width(), height());
    setFocusPolicy(Qt::NoFocus);
    hide();

    animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(s.duration);
    animation->setStartValue(QPoint(x, y));
    animation->setEndValue(QPoint(-textWidth, y));
    animation->setEasingCurve(QEasingCurve::Linear);
    setWindowOpacity(s.opacity);
    show();
    repaint();
    QObject::connect(animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    animation->start();
}

DanmuView::DanmuView(QWidget* parent) : QDialog(parent), mainWindow(parent)
{
    layer = new QWidget(this);
    layer->setStyleSheet("background-color: rgba(0, 0, 0, 0);");

    countLabel = new QLabel(this);
    countLabel->setGeometry(296, 8, 90, 18);
    countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countLabel->setStyleSheet(kLabelStyle);

    changeView = new QLabel(this);
    changeView->setGeometry(345, 238, 47, 48);
    changeView->setStyleSheet("border-image:url(:/mw/images/mw/changevisualangle.png);");

    statusIcon = new QLabel(this);
    statusIcon->setGeometry(367, 12, 10, 10);
    statusIcon->setStyleSheet(kStatusLooks[0].icon);

    tipLabel = new QLabel(this);
    tipLabel->setGeometry(236, 8, 150, 18);
    tipLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tipLabel->setStyleSheet(kLabelStyle);
    tipLabel->setText(QString::fromUtf8(kStatusLooks[0].tip));
    tipLabel->hide();
    // The icon sits on the right end of the count and of the tip.
    statusIcon->raise();
}

void DanmuView::setNetworkStatus(int status)
{
    if (status < 1 || status > 3)
        return;
    statusIcon->setStyleSheet(kStatusLooks[status - 1].icon);
    tipLabel->setText(QString::fromUtf8(kStatusLooks[status - 1].tip));
}

void DanmuView::setOnlineCount(int count)
{
    countLabel->setText(QStringLiteral("%1人围观").arg(count));
}

QRect DanmuView::changeViewButtonRect() const
{
    return changeView->geometry();
}

QRect DanmuView::onlineCountRect() const
{
    return countLabel->geometry();
}

void DanmuView::showNetworkTip()
{
    if (tipShown)
        return;
    QTimer::singleShot(tipMs, this, [this] {
        countLabel->show();
        tipLabel->hide();
        tipShown = false;
    });
    countLabel->hide();
    tipLabel->show();
    tipShown = true;
}

void DanmuView::paintEvent(QPaintEvent*) {}
