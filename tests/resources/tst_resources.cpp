// Every picture the client and the crash dialog ask for by resource path must
// be there, decode, have the size its slot was laid out for and carry a real
// drawing; the sounds beside the executable must be well-formed MP3 streams.

#include "ferrolet_resources.h"
#include "morvik_resources.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSize>
#include <QtTest>

namespace {

// One entry of the picture table: a resource path and the exact pixel size the decoded image must
// have.
struct Picture {
    // Used both as the QTest row name and, widened with fromLatin1, as the path that is opened.
    const char* path;
    // Width and height are compared as one QSize in picture(), so a single pixel off in either
    // fails the row.
    int width;
    int height;
};

// Each path as the widgets name it, with the size of the slot it fills.
const Picture kPictures[] = {
    // main window
    {":/mw/images/mw/logo.png", 64, 64},
    {":/mw/images/mw/cameraArea.png", 440, 730},
    {":/mw/images/mw/tabView.png", 293, 581},
    {":/mw/images/mw/titleBackground.png", 1146, 100},
    {":/mw/images/mw/settingsbtn.png", 39, 42},
    {":/mw/images/mw/captured.png", 93, 73},
    {":/mw/images/mw/captured_hover.png", 93, 73},
    {":/mw/images/mw/mission.png", 93, 73},
    {":/mw/images/mw/mission_hover.png", 93, 73},
    {":/mw/images/mw/minimize.png", 12, 12},
    {":/mw/images/mw/message.png", 93, 73},
    {":/mw/images/mw/message_hover.png", 93, 73},
    {":/mw/images/mw/market.png", 93, 73},
    {":/mw/images/mw/market_hover.png", 93, 73},
    {":/mw/images/mw/toy_manage.png", 93, 73},
    {":/mw/images/mw/toy_manage_hover.png", 93, 73},
    {":/mw/images/mw/invite_code.png", 93, 73},
    {":/mw/images/mw/invite_code_hover.png", 93, 73},
    {":/mw/images/mw/logolbl.png", 69, 14},
    {":/mw/images/mw/closebtn.png", 12, 12},
    {":/mw/images/mw/download_icon.png", 120, 57},
    {":/mw/images/mw/download_icon_hover.png", 120, 57},
    {":/mw/images/mw/coinLabel.png", 167, 28},
    {":/mw/images/mw/recharge.png", 25, 25},
    {":/mw/images/mw/singin_up.png", 35, 19},
    {":/mw/images/mw/service.png", 93, 73},
    {":/mw/images/mw/service_hover.png", 93, 73},
    {":/mw/images/mw/banner_bg.png", 292, 132},
    {":/mw/images/mw/toydetail_selected.png", 134, 37},
    {":/mw/images/mw/toydetail_default.png", 134, 37},
    {":/mw/images/mw/capturehistory_selected.png", 134, 37},
    {":/mw/images/mw/capturehistory_default.png", 134, 37},
    {":/mw/images/mw/defaultportrait.png", 52, 52},
    {":/mw/images/mw/defaultminportrait.png", 36, 36},
    {":/mw/images/mw/defaultmaxportrait.png", 62, 62},
    {":/mw/images/mw/potrait_unlogin.png", 50, 50},
    {":/mw/images/mw/capture_success.png", 40, 17},
    {":/mw/images/mw/capture_record.png", 23, 18},
    {":/mw/images/mw/default_banner.png", 270, 110},
    {":/mw/images/mw/download_background.png", 192, 162},
    {":/mw/images/mw/download_app.png", 150, 36},
    {":/mw/images/mw/download_ulk.png", 58, 58},
    {":/mw/images/mw/toast.png", 44, 44},
    {":/mw/images/mw/changevisualangle.png", 47, 48},
    {":/mw/images/mw/status_best.png", 10, 10},
    {":/mw/images/mw/status_general.png", 10, 10},
    {":/mw/images/mw/status_bad.png", 10, 10},
    {":/mw/images/mw/selectBtnSle.png", 16, 16},
    {":/mw/images/mw/selectBtnDef.png", 16, 16},
    // room list
    {":/catcherlistview/images/catcherlistview/viewBG.png", 376, 706},
    {":/catcherlistview/images/catcherlistview/default.png", 200, 200},
    {":/catcherlistview/images/catcherlistview/coin.png", 14, 14},
    {":/catcherlistview/images/catcherlistview/selectBG.png", 162, 164},
    {":/catcherlistview/images/catcherlistview/freestatus.png", 14, 14},
    {":/catcherlistview/images/catcherlistview/busystatus.png", 14, 14},
    // countdown (digits are checked separately)
    {":/countdown/images/countdown/background.png", 38, 38},
    {":/countdown/images/countdown/result.png", 38, 38},
    // result dialog, start bar and control pad
    {":/gameBar/images/gameBar/claw_success.png", 350, 306},
    {":/gameBar/images/gameBar/claw_fail.png", 350, 306},
    {":/gameBar/images/gameBar/claw_success_icon.png", 121, 121},
    {":/gameBar/images/gameBar/claw_fail_icon.png", 121, 121},
    {":/gameBar/images/gameBar/claw_success_label.png", 158, 22},
    {":/gameBar/images/gameBar/claw_fail_label.png", 158, 22},
    {":/gameBar/images/gameBar/fishball.png", 17, 17},
    {":/gameBar/images/gameBar/coin.png", 24, 24},
    {":/gameBar/images/gameBar/coupon.png", 24, 24},
    {":/gameBar/images/gameBar/game_start_normal.png", 140, 56},
    {":/gameBar/images/gameBar/game_start_press.png", 140, 56},
    {":/gameBar/images/gameBar/game_start_disable.png", 140, 56},
    {":/gameBar/images/gameBar/popmenu.png", 140, 180},
    // user card
    {":/usercard/images/usercard/background.png", 350, 273},
    {":/usercard/images/usercard/midbackground.png", 316, 63},
    {":/usercard/images/usercard/midbackground2.png", 316, 63},
    {":/usercard/images/usercard/gender_male.png", 16, 16},
    {":/usercard/images/usercard/gender_female.png", 16, 16},
    {":/usercard/images/usercard/close.png", 42, 42},
    // confirmation box
    {":/confirmdialog/images/confirmdialog/mainView.png", 420, 293},
    {":/confirmdialog/images/confirmdialog/confirmTitle.png", 274, 64},
    {":/confirmdialog/images/confirmdialog/btn.png", 137, 51},
    // settings and about
    {":/setting/images/setting/title.png", 269, 65},
    {":/setting/images/setting/close.png", 42, 42},
    {":/setting/images/setting/background.png", 526, 345},
    {":/setting/images/setting/bosskeys.png", 138, 28},
    {":/setting/images/setting/backgroundvolume.png", 74, 28},
    {":/setting/images/setting/operatevolume.png", 74, 28},
    {":/setting/images/setting/interfacezoom.png", 99, 28},
    {":/setting/images/setting/on.png", 105, 46},
    {":/setting/images/setting/off.png", 105, 46},
    {":/aboutus/images/aboutus/title.png", 269, 65},
    {":/aboutus/images/aboutus/ulkicon.png", 107, 107},
    // no network
    {":/nonetwork/images/nonetwork/background.png", 642, 400},
    {":/nonetwork/images/nonetwork/404.png", 121, 110},
    {":/nonetwork/images/nonetwork/close.png", 42, 42},
    {":/nonetwork/images/nonetwork/title.png", 269, 65},
    // web dialog frames (titles are checked separately)
    {":/web/images/web/close.png", 42, 42},
    {":/web/images/web/border.png", 655, 446},
    {":/web/images/web/spoilborder.png", 655, 446},
    {":/web/images/web/spoilsbg.png", 602, 380},
    {":/web/images/web/login_bg.png", 644, 623},
    // update notice
    {":/updatedialog/images/updatedialog/mainview.png", 527, 352},
    {":/updatedialog/images/updatedialog/title.png", 274, 64},
    {":/updatedialog/images/updatedialog/updatenow.png", 147, 63},
    {":/updatedialog/images/updatedialog/updatelater.png", 147, 63},
    {":/updatedialog/images/updatedialog/close.png", 38, 38},
    // system messages
    {":/systemMsg/images/systemmsg/background.png", 644, 446},
    {":/systemMsg/images/systemmsg/ls_bg.png", 480, 344},
    {":/systemMsg/images/systemmsg/closebtn.png", 42, 42},
    {":/systemMsg/images/systemmsg/msgbtn.png", 116, 60},
    // crash dialog
    {":/res/crashView.png", 330, 192},
    {":/res/crashWord.png", 52, 27},
    {":/res/closeBtn.png", 42, 42},
    {":/res/OKBtn.png", 114, 38},
};

// Title pictures the web dialog names by page.
const char* const kWebTitles[] = {
    "none_title", "my_spoils", "wawa_manage", "task", "invite", "fish_ball_market", "personal_center",
    "share_goload", "download", "recharse", "presignin", "othersspoils", "service", "share_success_title",
    "share_fail_title", "doll_detail", "game_record", "complain", "report_title",
};

// Pictures that must look different in each of their states.
const char* const kStateGroups[][3] = {
    {":/mw/images/mw/captured.png", ":/mw/images/mw/captured_hover.png", nullptr},
    {":/mw/images/mw/mission.png", ":/mw/images/mw/mission_hover.png", nullptr},
    {":/mw/images/mw/message.png", ":/mw/images/mw/message_hover.png", nullptr},
    {":/mw/images/mw/market.png", ":/mw/images/mw/market_hover.png", nullptr},
    {":/mw/images/mw/toy_manage.png", ":/mw/images/mw/toy_manage_hover.png", nullptr},
    {":/mw/images/mw/invite_code.png", ":/mw/images/mw/invite_code_hover.png", nullptr},
    {":/mw/images/mw/service.png", ":/mw/images/mw/service_hover.png", nullptr},
    {":/mw/images/mw/download_icon.png", ":/mw/images/mw/download_icon_hover.png", nullptr},
    {":/mw/images/mw/toydetail_selected.png", ":/mw/images/mw/toydetail_default.png", nullptr},
    {":/mw/images/mw/capturehistory_selected.png", ":/mw/images/mw/capturehistory_default.png", nullptr},
    {":/mw/images/mw/selectBtnSle.png", ":/mw/images/mw/selectBtnDef.png", nullptr},
    {":/setting/images/setting/on.png", ":/setting/images/setting/off.png", nullptr},
    {":/gameBar/images/gameBar/game_start_normal.png", ":/gameBar/images/gameBar/game_start_press.png",
     ":/gameBar/images/gameBar/game_start_disable.png"},
    {":/catcherlistview/images/catcherlistview/freestatus.png",
     ":/catcherlistview/images/catcherlistview/busystatus.png", nullptr},
    {":/mw/images/mw/status_best.png", ":/mw/images/mw/status_general.png", ":/mw/images/mw/status_bad.png"},
};

// True when the picture holds more than one colour (a drawing, not a fill).
bool hasDrawing(const QImage& image)
{
    // Converting first makes every pixel a QRgb of one format, so the comparison with the corner
    // pixel does not depend on how the file stored its colours (palette, grey, RGB).
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // The top-left pixel is the reference; any pixel that differs from it, including in alpha,
    // counts as a drawing.
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Returns at the first differing pixel, so only a fully uniform picture is scanned to
            // the end.
            if (img.pixel(x, y) != first) {
                return true;
            }
        }
    }
    // Reached only when every pixel equals the corner, e.g. a 93x73 image filled with one
    // transparent colour.
    return false;
}

// Reads through QImageReader rather than the QImage constructor; a missing or undecodable path
// gives a null QImage, which callers check or convert.
QImage load(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

// The client's round-portrait routine: mask first, portrait over it in SourceOut.
QImage maskedPortrait(const QImage& portrait, const QString& maskPath, int size)
{
    // The buffer starts uninitialised, so it is cleared before anything is drawn over it.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // Source mode writes the transparent fill as it is instead of blending it over the garbage,
    // leaving every pixel at alpha 0.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(out.rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The mask goes down with normal blending: opaque corners become opaque destination, the inner
    // circle stays transparent.
    p.drawImage(0, 0, QImage(maskPath));
    // SourceOut keeps the source only where the destination is transparent, so the portrait
    // survives inside the circle and the mask's opaque corners are cleared to transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceOut);
    // Expanding keeps the aspect ratio while covering the whole square, so no transparent strip
    // remains at the edges; the 80x80 test portrait is simply scaled to size x size.
    p.drawImage(0, 0, portrait.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    p.end();
    // Returned unpremultiplied so callers can read qAlpha and colours straight from pixel().
    return out.convertToFormat(QImage::Format_ARGB32);
}

// ---- MP3 frame walking (MPEG-1/2/2.5 Layer III)

struct Mp3Info {
    // Set only after the walk has consumed the data exactly; every early return leaves it false
    // with error filled in.
    bool ok = false;
    QString error;
    int frames = 0;
    int sampleRate = 0;
    // Starts true and turns false as soon as any frame's channel mode is not 3.
    bool mono = true;
    // Sum over frames of samples per frame divided by that frame's sample rate.
    double seconds = 0;
};

// Walks frame headers from the start of the data, jumping by each computed frame length, and
// reports the first inconsistency instead of decoding audio.
Mp3Info walkMp3(const QByteArray& data)
{
    Mp3Info info;
    int pos = 0;
    // An ID3v2 tag may stand in front of the first frame.
    if (data.size() >= 10 && data.startsWith("ID3")) {
        // Reads a byte as 0..255 so the shifts below are not affected by a signed char.
        const auto b = [&](int i) { return int(quint8(data[i])); };
        // The four size bytes carry 7 bits each and the 10-byte tag header is added; size bytes
        // 0,0,2,1 give 2<<7 | 1 = 257 and the first frame is sought at byte 267. A size past the
        // end skips the loop and ends as a truncated stream.
        pos = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
    }
    // Indexed by the 4-bit bitrate field, values in kbit/s; the zero entries at 0 and 15 are never
    // used because those indexes are refused below.
    static const int kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    // Indexed by the 2-bit rate field; the MPEG-1 values are divided for the other versions
    // further down, e.g. index 0 under version 0 gives 44100 / 4 = 11025 Hz.
    static const int kRates1[] = {44100, 48000, 32000, 0};
    // Needs all four header bytes; trailing data of one to three bytes leaves pos short of the end
    // and the stream is reported truncated.
    while (pos + 4 <= data.size()) {
        const quint8 h0 = quint8(data[pos]);
        const quint8 h1 = quint8(data[pos + 1]);
        const quint8 h2 = quint8(data[pos + 2]);
        const quint8 h3 = quint8(data[pos + 3]);
        // A frame must start with 0xFF followed by a byte whose top three bits are set.
        if (h0 != 0xFF || (h1 & 0xE0) != 0xE0) {
            // A non-frame is tolerated only as a trailing "TAG" block that ends exactly at the
            // last byte; anywhere else it is an error.
            if (data.mid(pos, 3) == "TAG" && pos + 128 == data.size()) {
                pos = data.size();  // ID3v1 tag at the end
                break;
            }
            info.error = QStringLiteral("no frame sync at byte %1").arg(pos);
            return info;
        }
        const int version = (h1 >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
        const int layer = (h1 >> 1) & 3;    // 1 = Layer III
        const int bitrateIndex = (h2 >> 4) & 15;
        const int rateIndex = (h2 >> 2) & 3;
        const int padding = (h2 >> 1) & 1;
        // Refuses version value 1, any layer other than III, the free and invalid bitrate indexes
        // and the invalid rate index, so the table lookups below never see a zero.
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
            info.error = QStringLiteral("bad frame header at byte %1").arg(pos);
            return info;
        }
        const bool mpeg1 = version == 3;
        const int bitrate = (mpeg1 ? kBitrates1 : kBitrates2)[bitrateIndex] * 1000;
        // Integer division: MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rate.
        int rate = kRates1[rateIndex];
        if (version == 2) {
            rate /= 2;
        } else if (version == 0) {
            rate /= 4;
        }
        const int samples = mpeg1 ? 1152 : 576;
        // Bytes per frame; e.g. MPEG-1 at 128 kbit/s and 44100 Hz: 1152 / 8 = 144, 144 * 128000 /
        // 44100 = 417, plus 1 with padding. The order keeps the product within int.
        const int length = samples / 8 * bitrate / rate + padding;
        // A length below the header size would never move pos forward past the header, so such
        // frames stop the walk.
        if (length < 4) {
            info.error = QStringLiteral("frame too short at byte %1").arg(pos);
            return info;
        }
        // The first frame fixes the stream's sample rate; every later frame must match it.
        if (info.frames == 0) {
            info.sampleRate = rate;
        } else if (rate != info.sampleRate) {
            info.error = QStringLiteral("sample rate changes at byte %1").arg(pos);
            return info;
        }
        // The channel mode sits in the top two bits of the fourth header byte.
        if (((h3 >> 6) & 3) != 3) {
            info.mono = false;
        }
        ++info.frames;
        info.seconds += double(samples) / rate;
        // May step past the end when the last frame is cut short; the loop then stops and the
        // exact-end check fails.
        pos += length;
    }
    // The last frame must end exactly where the data ends.
    info.ok = info.frames > 0 && pos == data.size();
    // Keeps the more specific error of an early return; only a walk that ran out cleanly but did
    // not end exactly gets this message.
    if (!info.ok && info.error.isEmpty()) {
        info.error = QStringLiteral("truncated stream");
    }
    return info;
}

}  // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // Registers both resource sets before any slot opens a ":/" path; QTest runs this slot first.
    void initTestCase()
    {
        morvik_init_resources();
        ferrolet_init_resources();
    }

    void picture_data()
    {
        // Each row carries the path and the size it must decode to; the row name is the path so a
        // failure names the picture.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const Picture& p : kPictures) {
            QTest::newRow(p.path) << QString::fromLatin1(p.path) << QSize(p.width, p.height);
        }
        // Countdown digits 1 to 30, all 38x38; 0 is deliberately absent, see countdownHasNoZero.
        for (int n = 1; n <= 30; ++n) {
            const QString path = QStringLiteral(":/countdown/images/countdown/%1.png").arg(n);
            QTest::newRow(qPrintable(path)) << path << QSize(38, 38);
        }
        // Tip badges 1 to 9 plus the "9+" picture, each 20x20.
        for (const QString& n : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                 QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                 QStringLiteral("9"), QStringLiteral("9+")}) {
            const QString path = QStringLiteral(":/tips/images/tips/%1.png").arg(n);
            QTest::newRow(qPrintable(path)) << path << QSize(20, 20);
        }
        for (const char* t : kWebTitles) {
            const QString path = QStringLiteral(":/web/images/web/%1.png").arg(QLatin1String(t));
            QTest::newRow(qPrintable(path)) << path << QSize(274, 64);
        }
        // Four directions times three states gives twelve 40x40 pad pictures; the claw button adds
        // three 84x84 ones.
        for (const char* name : {"up", "right", "down", "left"}) {
            for (const char* state : {"normal", "press", "disable"}) {
                const QString path = QStringLiteral(":/gameBar/images/gameBar/game_%1_%2.png")
                                         .arg(QLatin1String(name), QLatin1String(state));
                QTest::newRow(qPrintable(path)) << path << QSize(40, 40);
            }
        }
        for (const char* state : {"normal", "press", "disable"}) {
            const QString path = QStringLiteral(":/gameBar/images/gameBar/game_claw_%1.png").arg(QLatin1String(state));
            QTest::newRow(qPrintable(path)) << path << QSize(84, 84);
        }
    }

    void picture()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // Checked before decoding so a missing file reports its path rather than a reader error.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QImageReader reader(path);
        const QImage img = reader.read();
        // The reader's errorString says why decoding failed, e.g. an unknown format.
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.size(), size);
        // Guards against a placeholder of the right size that is a single flat colour or fully
        // transparent.
        QVERIFY2(hasDrawing(img), "a single flat colour");
    }

    // The countdown's last tick asks for "0.png"; no such picture may exist,
    // so the digit area stays empty until the result picture.
    void countdownHasNoZero()
    {
        // Without this, a missing countdown set would make the 0.png check pass trivially.
        QVERIFY(QFile::exists(QStringLiteral(":/countdown/images/countdown/1.png")));
        QVERIFY(!QFile::exists(QStringLiteral(":/countdown/images/countdown/0.png")));
    }

    void statesDiffer_data()
    {
        // Each row is a group of two or three paths whose images must differ pairwise.
        QTest::addColumn<QStringList>("paths");
        for (const auto& group : kStateGroups) {
            QStringList paths;
            for (const char* p : group) {
                // nullptr fills the third slot of two-state groups and is skipped.
                if (p) {
                    paths << QString::fromLatin1(p);
                }
            }
            // The first path names the row.
            QTest::newRow(group[0]) << paths;
        }
        QStringList pad;
        // Five pad buttons, each checked across its normal, press and disable pictures.
        for (const char* name : {"up", "right", "down", "left", "claw"}) {
            pad.clear();
            for (const char* state : {"normal", "press", "disable"}) {
                pad << QStringLiteral(":/gameBar/images/gameBar/game_%1_%2.png").arg(QLatin1String(name), QLatin1String(state));
            }
            QTest::newRow(qPrintable(pad.first())) << pad;
        }
    }

    void statesDiffer()
    {
        QFETCH(QStringList, paths);
        QVector<QImage> images;
        for (const QString& p : paths) {
            // Converting to one format means two images that differ only in storage format are not
            // counted as different; a null image stays null and fails the next check.
            images << load(p).convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!images.last().isNull(), qPrintable(p));
        }
        for (int i = 0; i < images.size(); ++i) {
            // Compares every pair once, so three states give three comparisons.
            for (int j = i + 1; j < images.size(); ++j) {
                QVERIFY2(images[i] != images[j], qPrintable(paths[i] + " looks like " + paths[j]));
            }
        }
    }

    // The four direction buttons must point four different ways.
    void padArrowsDiffer()
    {
        // Raw pixel bytes serve as set keys; identical pictures collapse into one entry.
        QSet<QByteArray> seen;
        for (const char* name : {"up", "right", "down", "left"}) {
            const QImage img = load(QStringLiteral(":/gameBar/images/gameBar/game_%1_normal.png").arg(QLatin1String(name)))
                                   .convertToFormat(QImage::Format_ARGB32);
            // Images of different sizes also give different keys.
            seen.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes())));
        }
        // Four distinct keys means no two arrows share their pixels.
        QCOMPARE(seen.size(), 4);
    }

    // The masks are opaque in the corners and transparent in the inner circle:
    // drawn first, they keep the portrait only inside the circle.
    void masksCutRoundPortraits_data()
    {
        QTest::addColumn<QString>("path");
        // The mask's side length, which is also the portrait size it is used with.
        QTest::addColumn<int>("size");
        QTest::newRow("mask36") << QStringLiteral(":/mw/images/mw/mask36.png") << 36;
        QTest::newRow("mask50") << QStringLiteral(":/mw/images/mw/mask50.png") << 50;
        QTest::newRow("mask62") << QStringLiteral(":/mw/images/mw/mask62.png") << 62;
    }

    void masksCutRoundPortraits()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        const QImage mask = load(path).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(mask.size(), QSize(size, size));
        // Centre index; for the 36 mask c is 18 and (18, 2) lies just below the top of the circle.
        const int c = size / 2;
        QCOMPARE(qAlpha(mask.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(mask.pixel(size - 1, size - 1)), 255);
        QCOMPARE(qAlpha(mask.pixel(c, c)), 0);
        QCOMPARE(qAlpha(mask.pixel(c, 2)), 0);  // just inside the circle's top

        // A uniform colour makes the expected inside colour exact regardless of scaling.
        QImage portrait(80, 80, QImage::Format_ARGB32);
        portrait.fill(QColor(10, 120, 200));
        const QImage round = maskedPortrait(portrait, path, size);
        // Corners come out transparent because SourceOut clears where the mask was opaque.
        QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(round.pixel(size - 1, 0)), 0);
        // Inside the circle the mask is fully transparent, so the portrait colour passes
        // unchanged.
        QCOMPARE(QColor(round.pixel(c, c)), QColor(10, 120, 200));
        // One pixel in from the left edge at mid-height must already show the portrait.
        QCOMPARE(qAlpha(round.pixel(1, c)), 255);  // the circle reaches the edges' middles
    }

    void windowIconHasEverySize()
    {
        const QString path = QStringLiteral(":/mw/images/mw/logo.ico");
        QImageReader reader(path);
        // canRead checks the header before anything is decoded; the format must then name the ico
        // plugin.
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        QCOMPARE(QString::fromLatin1(reader.format()), QStringLiteral("ico"));
        QSet<int> sizes;
        // Every frame in the file is read and each must be square and carry a drawing; duplicate
        // sizes collapse in the set.
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage img = reader.read();
            QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(img.width(), img.height());
            QVERIFY2(hasDrawing(img), qPrintable(QString::number(img.width())));
            sizes.insert(img.width());
        }
        // All seven sizes must be present; extra sizes are allowed.
        for (int s : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(s), qPrintable(QStringLiteral("no %1 px image").arg(s)));
        }
        // QIcon must also load the file, as the window does.
        QVERIFY(!QIcon(path).isNull());
    }

    // The crash dialog drops its pictures at exit; registering again brings them back.
    void crashDialogPicturesFollowRegistration()
    {
        // Unregistering the crash dialog's resources removes its paths at once.
        ferrolet_cleanup_resources();
        QVERIFY(!QFile::exists(QStringLiteral(":/res/crashView.png")));
        // Registered again so later slots see the state initTestCase set up.
        ferrolet_init_resources();
        QVERIFY(QFile::exists(QStringLiteral(":/res/crashView.png")));
    }

    void sound_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("minSeconds");
        QTest::addColumn<double>("maxSeconds");
        for (const char* f : {"play.mp3", "operation.mp3", "succeeded.mp3", "failed.mp3", "switch.mp3", "share.mp3",
                              "exchange.mp3"}) {
            // Short effects must last between 0.05 and 3 seconds.
            QTest::newRow(f) << QString::fromLatin1(f) << 0.05 << 3.0;
        }
        for (const char* f : {"bg0.mp3", "bg1.mp3", "bg2.mp3"}) {
            // Background loops must last between 20 and 40 seconds.
            QTest::newRow(f) << QString::fromLatin1(f) << 20.0 << 40.0;
        }
    }

    void sound()
    {
        QFETCH(QString, file);
        QFETCH(double, minSeconds);
        QFETCH(double, maxSeconds);
        // MORVIK_MEDIADATA_DIR is joined to "/" by literal concatenation, so it must expand to a
        // string literal.
        QFile f(QStringLiteral(MORVIK_MEDIADATA_DIR "/") + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        const QByteArray data = f.readAll();
        // An empty file would otherwise only show up as a generic truncation.
        QVERIFY(!data.isEmpty());
        const Mp3Info info = walkMp3(data);
        QVERIFY2(info.ok, qPrintable(info.error));
        // Stereo or dual-channel frames anywhere in a file fail this check.
        QVERIFY(info.mono);
        // The duration comes from frame headers, so a file with wrong headers fails here even if
        // it plays.
        QVERIFY2(info.seconds >= minSeconds && info.seconds <= maxSeconds,
                 qPrintable(QStringLiteral("%1 s").arg(info.seconds)));
    }

    // The frame walker itself must refuse what is not an MP3 stream.
    void frameWalkerRejectsBadStreams_data()
    {
        QTest::addColumn<QByteArray>("data");
        // No data: the loop never runs, frames stays 0 and the result is a truncated stream.
        QTest::newRow("empty") << QByteArray();
        // Fails at byte 0 because the first byte is not 0xFF.
        QTest::newRow("text") << QByteArray("not an mp3 file at all");
        // The explicit length keeps the embedded zero bytes; it fails on the missing sync at byte
        // 0.
        QTest::newRow("wav header") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
        // a valid 64 kbit/s MPEG-1 mono header whose frame is cut short
        QTest::newRow("truncated") << QByteArray("\xFF\xFB\x50\xC4\x00\x00\x00\x00", 8);
    }

    void frameWalkerRejectsBadStreams()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!walkMp3(data).ok);
    }
};

// Creates the application object QtTest needs for images and icons and runs the slots in
// declaration order; the moc include below is required because the Q_OBJECT class is defined in
// this file.
QTEST_MAIN(ResourcesTest)
#include "tst_resources.moc"
