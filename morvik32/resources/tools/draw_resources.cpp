// Draws every picture of the client's and the crash dialog's resource trees.
//
// We have no designer's files, so the pictures are painted here and the
// output is committed. Run it by hand after a change (target draw_resources):
//
//   QT_QPA_PLATFORM=offscreen draw_resources <morvik32/resources> <ferrolet/resources>
//
// It rewrites the PNG/ICO files and the .qrc lists of both folders. The look:
// claw-machine arcade, dark panels with warm gold trim, cream cards wherever
// the widgets draw dark text over the picture.

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QStringList>
#include <QtMath>

#include <functional>
#include <vector>

namespace {

// ---------------------------------------------------------------- palette
const QColor kDark(0x1e, 0x1f, 0x2b);
// kDark2 over kDark is the top-to-bottom gradient inside every darkPanel. kDark3 over kDark is the
// lighter one used for the logo tile, the title band, the countdown disc and the close button's
// disc.
const QColor kDark2(0x2c, 0x2e, 0x40);
const QColor kDark3(0x3a, 0x3d, 0x55);
// The gold trio: kGoldLight and kGoldDark are the two ends of the rim and trim gradients, and
// kGold is the flat fill of buttons, rings and borders.
const QColor kGold(0xd9, 0xa9, 0x41);
const QColor kGoldLight(0xf2, 0xcd, 0x6b);
const QColor kGoldDark(0xa8, 0x7a, 0x22);
const QColor kCream(0xff, 0xf7, 0xdc);
const QColor kCream2(0xf6, 0xe6, 0xb8);
const QColor kBrown(0x57, 0x2b, 0x10);
const QColor kGrey(0x8d, 0x8d, 0x94);
const QColor kGreyLight(0xb8, 0xb8, 0xbe);
const QColor kRed(0xe2, 0x4b, 0x4b);
const QColor kPink(0xed, 0x73, 0x8f);
const QColor kBlue(0x5c, 0xb4, 0xf0);
const QColor kGreen(0x4f, 0xc2, 0x6a);
const QColor kWhite(0xff, 0xff, 0xff);

// The four looks of a button picture. stateColor turns them into shades of one base colour, except
// Disabled, which becomes flat grey.
enum class State { Normal, Hover, Pressed, Disabled };

// main replaces this with the family name that the loaded font file reports, and stops when the
// file cannot be loaded, so every drawText call uses that family.
QString g_family = QStringLiteral("WenQuanYi Micro Hei");

// ---------------------------------------------------------------- output
struct Output {
    QString root;                         // folder the paths below are relative to
    QMap<QString, QStringList> qrcFiles;  // qrc name -> files (relative to root)
    QMap<QString, QString> qrcPrefix;     // qrc name -> prefix
    QMap<QString, QString> aliases;       // file -> alias (when the path does not mirror)
};

// One Output per command-line folder: the client's pictures go to g_morvik and the crash dialog's
// to g_ferrolet.
Output g_morvik;
Output g_ferrolet;
// Counts each PNG and ICO written, for the summary at the end; the .qrc files are not counted.
int g_written = 0;

void saveImage(Output& out, const QString& qrc, const QString& rel, const QImage& img,
               const QString& alias = QString())
{
    // rel is both the path under root and the entry later listed in the .qrc file.
    const QString path = out.root + QLatin1Char('/') + rel;
    // Creates any missing folders of the path before saving.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The canvases are premultiplied; converting to plain ARGB32 first stores straight alpha
    // values in the PNG.
    QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    if (!argb.save(path, "PNG")) {
        // qFatal ends the run. The .qrc files are written only after all drawing, so they are then
        // left as they were.
        qFatal("cannot write %s", qPrintable(path));
    }
    // A path added twice is listed once, because writeQrcFiles removes duplicates.
    out.qrcFiles[qrc] << rel;
    if (!alias.isEmpty()) {
        // The alias is keyed by rel and looked up when the .qrc entry is written.
        out.aliases[rel] = alias;
    }
    ++g_written;
}

// Writes an ICO with one uncompressed 32-bit entry per image. Qt's reader
// and Windows both take this form at every size, 256 included.
void writeIco(const QString& path, const std::vector<QImage>& images)
{
    // Unlike saveImage, this adds nothing to a .qrc list; callers register the ICO themselves.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    // ICONDIR header: a reserved 0, type 1 for icons, then the number of images.
    s << quint16(0) << quint16(1) << quint16(images.size());
    // Every image is encoded before the directory is written, because each directory entry needs
    // its image's byte size and offset.
    std::vector<QByteArray> blobs;
    for (const QImage& src : images) {
        const QImage img = src.convertToFormat(QImage::Format_ARGB32);
        const int w = img.width();
        const int h = img.height();
        QByteArray blob;
        QDataStream b(&blob, QIODevice::WriteOnly);
        b.setByteOrder(QDataStream::LittleEndian);
        // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
        b << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0)
          << quint32(0) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
        // The colour rows go bottom row first, as bitmaps store them, and each pixel is written as
        // blue, green, red, alpha.
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                b << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                  << quint8(qAlpha(line[x]));
            }
        }
        // The AND mask has one bit per pixel, with rows padded to four bytes: 16 px gives (16 +
        // 31) / 32 * 4 = 4 bytes, and 48 px gives 8.
        const int maskStride = ((w + 31) / 32) * 4;
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x) {
                // A set bit marks a fully transparent pixel; partly transparent pixels keep their
                // look through the alpha byte. Bits run from the high bit down, so x = 9 sets 0x40
                // in byte 1.
                if (qAlpha(line[x]) == 0) {
                    row[x / 8] = char(quint8(row[x / 8]) | (0x80 >> (x % 8)));
                }
            }
            b.writeRawData(row.constData(), row.size());
        }
        blobs.push_back(blob);
    }
    // Image data starts after the 6-byte header and one 16-byte entry per image: with 7 images the
    // first blob sits at 6 + 112 = 118.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // A width or height byte of 0 stands for 256. Then come colour count 0, reserved 0, one
        // plane, 32 bits, the blob size and its running offset.
        s << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0)
          << quint16(1) << quint16(32) << quint32(blobs[i].size()) << offset;
        offset += quint32(blobs[i].size());
    }
    for (const QByteArray& blob : blobs) {
        s.writeRawData(blob.constData(), blob.size());
    }
    // One ICO counts as one written file, however many images it holds.
    ++g_written;
}

void writeQrcFiles(const Output& out)
{
    // Writes one file per qrc name, named after the key, into the Output's root folder.
    for (auto it = out.qrcFiles.constBegin(); it != out.qrcFiles.constEnd(); ++it) {
        QStringList files = it.value();
        // Sorting makes each list independent of the order in which the pictures were drawn.
        files.sort();
        files.removeDuplicates();
        QFile f(out.root + QLatin1Char('/') + it.key() + QStringLiteral(".qrc"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            qFatal("cannot write %s", qPrintable(f.fileName()));
        }
        QString text = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"%1\">\n")
                           .arg(out.qrcPrefix.value(it.key(), QStringLiteral("/")));
        for (const QString& file : files) {
            const QString alias = out.aliases.value(file);
            // A file with an alias is listed under that alias; the others keep their relative path
            // as resource name.
            if (alias.isEmpty()) {
                text += QStringLiteral("    <file>%1</file>\n").arg(file);
            } else {
                text += QStringLiteral("    <file alias=\"%1\">%2</file>\n").arg(alias, file);
            }
        }
        text += QStringLiteral("  </qresource>\n</RCC>\n");
        f.write(text.toUtf8());
    }
}

// ---------------------------------------------------------------- basics
QImage canvas(int w, int h)
{
    // Every picture starts fully transparent, so only the painted parts show.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void setup(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont font(qreal px, bool bold = true)
{
    QFont f(g_family);
    // Rounded to whole pixels, never below 1.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Text centred (or aligned) in a rectangle; an outline keeps it legible on any ground.
void drawText(QPainter& p, const QRectF& r, const QString& text, qreal px, const QColor& fill,
              const QColor& outline = QColor(), qreal outlineWidth = 0, int align = Qt::AlignCenter,
              bool bold = true)
{
    QFont f = font(px, bold);
    QFontMetricsF fm(f);
    // Shrink a text that would not fit its rectangle.
    while (fm.horizontalAdvance(text) > r.width() - 2 && f.pixelSize() > 7) {
        f.setPixelSize(f.pixelSize() - 1);
        fm = QFontMetricsF(f);
    }
    const qreal tw = fm.horizontalAdvance(text);
    qreal x = r.left();
    // AlignHCenter is tested first, so AlignCenter centres. AlignLeft, or no horizontal flag,
    // keeps the left edge.
    if (align & Qt::AlignHCenter) {
        x = r.center().x() - tw / 2;
    } else if (align & Qt::AlignRight) {
        x = r.right() - tw;
    }
    // Vertical centring ignores align: the baseline sits half of (ascent minus descent) below the
    // centre. For example, centre 10, ascent 14 and descent 4 give a baseline at 15.
    const qreal y = r.center().y() + (fm.ascent() - fm.descent()) / 2;
    QPainterPath path;
    // The text becomes one path, so the outline and the fill cover exactly the same shapes.
    path.addText(QPointF(x, y), f, text);
    p.save();
    // The outline is drawn first and the fill over it, so only the outer half of the stroke shows:
    // an outline width of 3 leaves about 1.5 px around the glyphs.
    if (outline.isValid() && outlineWidth > 0) {
        p.setPen(QPen(outline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    p.restore();
}

QColor stateColor(State s, const QColor& base)
{
    switch (s) {
    // lighter(118) raises the brightness by 18 %; darker(125) divides it by 1.25.
    case State::Hover: return base.lighter(118);
    case State::Pressed: return base.darker(125);
    case State::Disabled: return kGrey;
    case State::Normal: break;
    }
    return base;
}

// A dark rounded panel with a gold rim.
void darkPanel(QPainter& p, const QRectF& r, qreal radius, qreal rim = 3)
{
    p.save();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kDark2);
    g.setColorAt(1, kDark);
    p.setPen(Qt::NoPen);
    // Three layers: a kGoldDark rounded rect, then the rim gradient half a pixel inside it so the
    // dark gold stays as an outer edge, then the dark inner panel inset by the rim.
    p.setBrush(kGoldDark);
    p.drawRoundedRect(r, radius, radius);
    const QRectF inner = r.adjusted(rim, rim, -rim, -rim);
    QLinearGradient rimG(r.topLeft(), r.bottomLeft());
    rimG.setColorAt(0, kGoldLight);
    rimG.setColorAt(1, kGoldDark);
    p.setBrush(rimG);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setBrush(g);
    // The inner radius is the outer one less the rim, so the corners stay parallel: 18 and 3 give
    // 15. A rim wider than the radius gives square inner corners.
    p.drawRoundedRect(inner, qMax<qreal>(0, radius - rim), qMax<qreal>(0, radius - rim));
    p.restore();
}

// A cream card with a thin gold border (the widgets draw dark text on it).
void creamCard(QPainter& p, const QRectF& r, qreal radius)
{
    p.save();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kCream);
    g.setColorAt(1, QColor(0xfb, 0xee, 0xc8));
    // A 2 px gold pen around the cream gradient.
    p.setPen(QPen(kGold, 2));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

// Arcade marquee bulbs along a rectangle's edge.
void bulbs(QPainter& p, const QRectF& r, qreal step, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    // Each bulb is a glow disc 2.2 times the radius, fading to transparent, under a solid core.
    // Even and odd indices alternate between two warm colours.
    auto bulb = [&](QPointF c, int i) {
        QRadialGradient g(c, radius * 2.2);
        const QColor on = (i % 2) ? kGoldLight : QColor(0xff, 0xf1, 0xc4);
        g.setColorAt(0, on);
        g.setColorAt(0.45, QColor(on.red(), on.green(), on.blue(), 160));
        g.setColorAt(1, QColor(on.red(), on.green(), on.blue(), 0));
        p.setBrush(g);
        p.drawEllipse(c, radius * 2.2, radius * 2.2);
        p.setBrush(on);
        p.drawEllipse(c, radius, radius);
    };
    int i = 0;
    // There is at least one interval per edge, so even a small rectangle gets a bulb at each end.
    // A width of 414 with step 34 gives 12 intervals and 13 bulbs along the top.
    const int nx = qMax(1, int(r.width() / step));
    const int ny = qMax(1, int(r.height() / step));
    // The top and bottom rows include the corners; the side loop skips k = 0 and k = ny so the
    // corners are not drawn twice.
    for (int k = 0; k <= nx; ++k) {
        const qreal x = r.left() + r.width() * k / nx;
        bulb(QPointF(x, r.top()), i++);
        bulb(QPointF(x, r.bottom()), i++);
    }
    for (int k = 1; k < ny; ++k) {
        const qreal y = r.top() + r.height() * k / ny;
        bulb(QPointF(r.left(), y), i++);
        bulb(QPointF(r.right(), y), i++);
    }
    p.restore();
}

// A gold button face; the disabled state is grey.
void goldButton(QPainter& p, const QRectF& r, State s, qreal radius)
{
    p.save();
    const QColor base = stateColor(s, kGold);
    // The darker edge colour showing below the face gives the button its thickness.
    const QColor edge = base.darker(140);
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawRoundedRect(r, radius, radius);
    // Pressing moves the face down 1.5 px, shrinking the visible bottom edge from 4 px to 2.5 px.
    const qreal sink = (s == State::Pressed) ? 1.5 : 0.0;
    const QRectF face = r.adjusted(1.5, 1.5 + sink, -1.5, -4 + sink);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    // A pressed face gets a flatter gradient: lighter(105) at the top instead of lighter(125).
    g.setColorAt(0, base.lighter(s == State::Pressed ? 105 : 125));
    g.setColorAt(1, base);
    p.setBrush(g);
    p.drawRoundedRect(face, radius - 1, radius - 1);
    // gloss
    if (s != State::Disabled) {
        // The gloss covers the upper half of the face, 4 px in from each side.
        QRectF gloss = face.adjusted(4, 2, -4, -face.height() * 0.5);
        QLinearGradient gg(gloss.topLeft(), gloss.bottomLeft());
        gg.setColorAt(0, QColor(255, 255, 255, s == State::Pressed ? 40 : 90));
        gg.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(gg);
        p.drawRoundedRect(gloss, radius - 3, radius - 3);
    }
    p.restore();
}

QImage textButton(int w, int h, const QString& text, State s, qreal px)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    setup(p);
    // The corner radius is half the height, capped at 14: a height of 51 gives 14, and a height of
    // 20 gives 10.
    goldButton(p, QRectF(0, 0, w, h), s, qMin(h / 2.0, 14.0));
    if (!text.isEmpty()) {
        // The text moves down with the pressed face. Leaving out the bottom 3 px centres it on the
        // face rather than on the face plus its edge. Disabled buttons get near-white text.
        const qreal sink = (s == State::Pressed) ? 1.5 : 0.0;
        drawText(p, QRectF(0, sink, w, h - 3), text, px, s == State::Disabled ? QColor(0xee, 0xee, 0xee) : kDark);
    }
    return img;
}

// Round close button: dark disc, gold ring, gold cross.
QImage closeButton(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    setup(p);
    // A 12 % margin on each side: size 42 gives a disc about 31.9 px wide starting at 5.04.
    const qreal m = size * 0.12;
    const QRectF r(m, m, size - 2 * m, size - 2 * m);
    // The ring and cross widths grow with the size but never fall below 1.5 px.
    p.setPen(QPen(kGold, qMax(1.5, size / 16.0)));
    QRadialGradient g(r.center(), r.width() / 2);
    g.setColorAt(0, kDark3);
    g.setColorAt(1, kDark);
    p.setBrush(g);
    p.drawEllipse(r);
    const qreal c = size / 2.0;
    // The cross arms reach 16 % of the size from the centre in each direction.
    const qreal d = size * 0.16;
    p.setPen(QPen(kGoldLight, qMax(1.5, size / 14.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c - d, c - d), QPointF(c + d, c + d));
    p.drawLine(QPointF(c + d, c - d), QPointF(c - d, c + d));
    return img;
}

// Title ribbon with a gold text (the dialog titles).
QImage titleRibbon(int w, int h, const QString& text)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    setup(p);
    // The body band spans 18 % to 82 % of the height: for 64 px it starts at 11.52 and is 40.96
    // high.
    const qreal bodyTop = h * 0.18;
    const qreal bodyH = h * 0.64;
    // ribbon tails
    p.setPen(Qt::NoPen);
    p.setBrush(kGoldDark);
    for (int side = 0; side < 2; ++side) {
        QPainterPath tail;
        // Tail 0 starts at the left edge and points right; tail 1 mirrors it from the right edge.
        // Each tail is 34 px long, with a notch reaching 12 px in at its outer end.
        const qreal x0 = side == 0 ? 2 : w - 2;
        const qreal dir = side == 0 ? 1 : -1;
        tail.moveTo(x0, bodyTop + bodyH * 0.25);
        tail.lineTo(x0 + dir * 34, bodyTop + bodyH * 0.25);
        tail.lineTo(x0 + dir * 34, bodyTop + bodyH * 1.05);
        tail.lineTo(x0, bodyTop + bodyH * 1.05);
        tail.lineTo(x0 + dir * 12, bodyTop + bodyH * 0.65);
        tail.closeSubpath();
        p.drawPath(tail);
    }
    // The body covers the inner ends of the tails, 22 px in from each side. Its radius is half its
    // height, so its ends are fully round.
    darkPanel(p, QRectF(22, bodyTop, w - 44, bodyH), bodyH / 2, 2.5);
    // stars beside the text
    auto star = [&](QPointF c, qreal r) {
        QPainterPath s;
        for (int i = 0; i < 10; ++i) {
            // Ten points starting at the top, alternating between the full radius and 0.45 of it,
            // make a five-pointed star.
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rr = (i % 2) ? r * 0.45 : r;
            const QPointF pt(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
            if (i == 0) {
                s.moveTo(pt);
            } else {
                s.lineTo(pt);
            }
        }
        s.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kGoldLight);
        p.drawPath(s);
    };
    // Stars 42 px in from each side, on the body's centre line.
    star(QPointF(42, bodyTop + bodyH / 2), 6);
    star(QPointF(w - 42, bodyTop + bodyH / 2), 6);
    if (!text.isEmpty()) {
        // The text keeps 52 px clear on each side, between the stars. Its size is 52 % of the body
        // height, about 21 px for a 64 px ribbon, and drawText shrinks it when it is too wide.
        drawText(p, QRectF(52, bodyTop, w - 104, bodyH), text, bodyH * 0.52, kGoldLight, kDark, 3);
    }
    return img;
}

// Dialog background: a dark frame holding a cream card. topInset leaves room
// for a title ribbon that stands above the frame.
QImage dialogBackground(int w, int h, int topInset, int inset = 12)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    setup(p);
    // The frame starts below topInset, so a ribbon drawn above it can overhang its top edge.
    const QRectF outer(1, topInset + 1, w - 2, h - topInset - 2);
    darkPanel(p, outer, 18, 3);
    // The cream card sits one inset inside the frame, with 8 px more at the top.
    creamCard(p, outer.adjusted(inset, inset + 8, -inset, -inset), 12);
    // corner rivets
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    const qreal r = 3;
    // One gold rivet near each corner of the frame, half an inset in from its edges.
    p.drawEllipse(QPointF(outer.left() + inset / 2.0 + 1, outer.top() + inset / 2.0 + 4), r, r);
    p.drawEllipse(QPointF(outer.right() - inset / 2.0 - 1, outer.top() + inset / 2.0 + 4), r, r);
    p.drawEllipse(QPointF(outer.left() + inset / 2.0 + 1, outer.bottom() - inset / 2.0), r, r);
    p.drawEllipse(QPointF(outer.right() - inset / 2.0 - 1, outer.bottom() - inset / 2.0), r, r);
    return img;
}

// ---------------------------------------------------------------- glyphs
void starShape(QPainter& p, QPointF c, qreal r, const QColor& col);

void coinGlyph(QPainter& p, const QRectF& r)
{
    p.save();
    p.setPen(QPen(kGoldDark, qMax(1.0, r.width() / 14)));
    // The gradient centre is moved up and left, so the coin looks lit from the top left.
    QRadialGradient g(r.center() - QPointF(r.width() * 0.15, r.height() * 0.15), r.width() * 0.7);
    g.setColorAt(0, QColor(0xff, 0xe6, 0x8a));
    g.setColorAt(1, kGold);
    p.setBrush(g);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF in = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
    p.setPen(QPen(kGoldDark, qMax(0.8, r.width() / 18)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(in);
    // a claw-machine "C"
    p.setPen(QPen(kGoldDark.darker(120), qMax(1.0, r.width() / 10), Qt::SolidLine, Qt::RoundCap));
    const QRectF cr = in.adjusted(in.width() * 0.22, in.height() * 0.22, -in.width() * 0.22, -in.height() * 0.22);
    // Qt arcs count sixteenths of a degree, counter-clockwise from three o'clock. Starting at 40
    // degrees and spanning 280 leaves an 80-degree gap centred on the right, which gives a C
    // opening to the right.
    p.drawArc(cr, 40 * 16, 280 * 16);
    p.restore();
}

void couponGlyph(QPainter& p, const QRectF& r)
{
    p.save();
    QPainterPath t;
    const qreal notch = r.height() * 0.18;
    // The ticket body keeps the middle 64 % of the height.
    t.addRoundedRect(r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18), 3, 3);
    QPainterPath holes;
    holes.addEllipse(QPointF(r.left(), r.center().y()), notch, notch);
    holes.addEllipse(QPointF(r.right(), r.center().y()), notch, notch);
    // Circles at the middle of each short side, with a radius of 18 % of the height, cut the
    // half-round notches out of the body.
    t = t.subtracted(holes);
    p.setPen(QPen(kPink.darker(130), 1));
    p.setBrush(kPink);
    p.drawPath(t);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1, Qt::DashLine));
    // A dashed line at 36 % of the width marks the perforation; a white star sits at 66 %.
    p.drawLine(QPointF(r.left() + r.width() * 0.36, r.top() + r.height() * 0.26),
               QPointF(r.left() + r.width() * 0.36, r.bottom() - r.height() * 0.26));
    starShape(p, QPointF(r.left() + r.width() * 0.66, r.center().y()), r.height() * 0.2, kWhite);
    p.restore();
}

void fishballGlyph(QPainter& p, const QRectF& r)
{
    p.save();
    QRadialGradient g(r.center() - QPointF(r.width() * 0.2, r.height() * 0.2), r.width() * 0.75);
    g.setColorAt(0, QColor(0xff, 0xfb, 0xee));
    g.setColorAt(1, QColor(0xf5, 0xb4, 0x54));
    p.setPen(QPen(QColor(0xc9, 0x7a, 0x1c), qMax(1.0, r.width() / 16)));
    p.setBrush(g);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // little fish mark
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x6a, 0x2a));
    const QPointF c = r.center();
    const qreal s = r.width() * 0.18;
    QPainterPath fish;
    // The fish body is an ellipse left of centre and the tail a triangle to its right; both go
    // into one path that is filled once.
    fish.addEllipse(QPointF(c.x() - s * 0.3, c.y()), s * 1.1, s * 0.7);
    QPolygonF tail;
    tail << QPointF(c.x() + s * 0.6, c.y()) << QPointF(c.x() + s * 1.5, c.y() - s * 0.7)
         << QPointF(c.x() + s * 1.5, c.y() + s * 0.7);
    fish.addPolygon(tail);
    p.drawPath(fish);
    p.restore();
}

// The claw: a cable, a hub and three prongs; open or closed around a ball.
void clawGlyph(QPainter& p, const QRectF& r, const QColor& metal, bool holding, const QColor& prize = kPink)
{
    p.save();
    const qreal cx = r.center().x();
    const qreal w = r.width();
    const qreal h = r.height();
    // The line width grows with the width, at least 1.2 px; the cable uses 60 % of it.
    const qreal lw = qMax(1.2, w / 14);
    p.setPen(QPen(metal.darker(130), lw * 0.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.top() + h * 0.28));
    p.setPen(QPen(metal.darker(140), 1));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(cx - w * 0.2, r.top() + h * 0.26, w * 0.4, h * 0.16), 3, 3);
    // The ball is drawn before the prongs, so the prongs overlap it.
    if (holding) {
        QRadialGradient g(QPointF(cx - w * 0.08, r.top() + h * 0.68), w * 0.3);
        g.setColorAt(0, prize.lighter(140));
        g.setColorAt(1, prize);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(cx, r.top() + h * 0.72), w * 0.22, w * 0.22);
    }
    p.setPen(QPen(metal, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal y0 = r.top() + h * 0.42;
    // Holding pulls the prongs in: the bulge goes from 0.4 to 0.26 of the width, and the tips from
    // 0.3 to 0.1 of the width from the centre.
    const qreal spread = holding ? 0.26 : 0.4;
    QPainterPath left;
    left.moveTo(cx - w * 0.12, y0);
    left.quadTo(cx - w * spread - w * 0.08, r.top() + h * 0.62, cx - w * (holding ? 0.1 : 0.3), r.top() + h * 0.92);
    QPainterPath right;
    right.moveTo(cx + w * 0.12, y0);
    right.quadTo(cx + w * spread + w * 0.08, r.top() + h * 0.62, cx + w * (holding ? 0.1 : 0.3), r.top() + h * 0.92);
    p.drawPath(left);
    p.drawPath(right);
    // When holding, the middle prong stops at half the height, above the ball centred at 0.72.
    p.drawLine(QPointF(cx, y0), QPointF(cx, r.top() + h * (holding ? 0.5 : 0.86)));
    p.restore();
}

// A teddy bear: the stand-in prize.
void bearGlyph(QPainter& p, const QRectF& r, const QColor& fur = QColor(0xc8, 0x8a, 0x4e))
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    // The head centre lies at 36 % of the height; the ears, muzzle, eyes and cheeks are all placed
    // from it.
    const QPointF c(r.center().x(), r.top() + h * 0.36);
    p.setPen(QPen(fur.darker(150), qMax(1.0, w / 60)));
    p.setBrush(fur);
    // body
    p.drawEllipse(QPointF(r.center().x(), r.top() + h * 0.74), w * 0.3, h * 0.24);
    // arms and feet
    p.drawEllipse(QPointF(r.center().x() - w * 0.3, r.top() + h * 0.66), w * 0.1, h * 0.08);
    p.drawEllipse(QPointF(r.center().x() + w * 0.3, r.top() + h * 0.66), w * 0.1, h * 0.08);
    p.drawEllipse(QPointF(r.center().x() - w * 0.18, r.top() + h * 0.93), w * 0.12, h * 0.06);
    p.drawEllipse(QPointF(r.center().x() + w * 0.18, r.top() + h * 0.93), w * 0.12, h * 0.06);
    // ears
    p.drawEllipse(QPointF(c.x() - w * 0.22, c.y() - h * 0.2), w * 0.1, w * 0.1);
    // The head is drawn right after the ears, so it covers their lower halves.
    p.drawEllipse(QPointF(c.x() + w * 0.22, c.y() - h * 0.2), w * 0.1, w * 0.1);
    // head
    p.drawEllipse(c, w * 0.28, h * 0.24);
    p.setPen(Qt::NoPen);
    // Lighter fur for the muzzle, belly and inner ears, drawn without an outline over the parts
    // already painted.
    p.setBrush(fur.lighter(140));
    p.drawEllipse(QPointF(c.x(), c.y() + h * 0.07), w * 0.12, h * 0.08);
    p.drawEllipse(QPointF(r.center().x(), r.top() + h * 0.76), w * 0.17, h * 0.14);
    p.drawEllipse(QPointF(c.x() - w * 0.22, c.y() - h * 0.2), w * 0.05, w * 0.05);
    p.drawEllipse(QPointF(c.x() + w * 0.22, c.y() - h * 0.2), w * 0.05, w * 0.05);
    p.setBrush(kDark);
    p.drawEllipse(QPointF(c.x() - w * 0.1, c.y() - h * 0.03), w * 0.03, w * 0.03);
    p.drawEllipse(QPointF(c.x() + w * 0.1, c.y() - h * 0.03), w * 0.03, w * 0.03);
    p.drawEllipse(QPointF(c.x(), c.y() + h * 0.05), w * 0.035, w * 0.025);
    p.setBrush(kPink);
    p.drawEllipse(QPointF(c.x() - w * 0.17, c.y() + h * 0.06), w * 0.035, w * 0.02);
    p.drawEllipse(QPointF(c.x() + w * 0.17, c.y() + h * 0.06), w * 0.035, w * 0.02);
    p.restore();
}

// Head-and-shoulders silhouette for the default portraits.
void silhouette(QPainter& p, const QRectF& r, const QColor& bg, const QColor& fg, bool round)
{
    p.save();
    QPainterPath clip;
    if (round) {
        clip.addEllipse(r);
    } else {
        clip.addRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
    }
    // Everything below is clipped to a circle or a rounded square, which keeps the oversized
    // shoulders inside the picture.
    p.setClipPath(clip);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, bg.lighter(112));
    g.setColorAt(1, bg);
    p.fillRect(r, g);
    p.setPen(Qt::NoPen);
    p.setBrush(fg);
    const qreal w = r.width();
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.4), w * 0.2, w * 0.2);
    // The shoulders are a large circle centred below the bottom edge, so only its top arc shows.
    p.drawEllipse(QPointF(r.center().x(), r.bottom() + w * 0.12), w * 0.42, w * 0.42);
    p.restore();
}

void arrowGlyph(QPainter& p, const QRectF& r, int dir, const QColor& c)
{
    // dir: 0 up, 1 right, 2 down, 3 left
    p.save();
    // The arrow is built pointing up around the centre and turned 90 degrees per step, so dir 1
    // points right, 2 down and 3 left.
    p.translate(r.center());
    p.rotate(90 * dir);
    // The path reaches 0.7 of the half width upward and 0.65 downward, so it stays inside r.
    const qreal s = r.width() / 2;
    QPainterPath a;
    a.moveTo(0, -s * 0.7);
    a.lineTo(s * 0.65, s * 0.15);
    a.lineTo(s * 0.25, s * 0.15);
    a.lineTo(s * 0.25, s * 0.65);
    a.lineTo(-s * 0.25, s * 0.65);
    a.lineTo(-s * 0.25, s * 0.15);
    a.lineTo(-s * 0.65, s * 0.15);
    a.closeSubpath();
    p.setPen(QPen(c.darker(150), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(a);
    p.restore();
}

void starShape(QPainter& p, QPointF c, qreal r, const QColor& col)
{
    QPainterPath s;
    for (int i = 0; i < 10; ++i) {
        // The same ten-point star as in titleRibbon, but it saves and restores the painter, so any
        // glyph can call it.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal rr = (i % 2) ? r * 0.45 : r;
        const QPointF pt(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
        if (i == 0) {
            s.moveTo(pt);
        } else {
            s.lineTo(pt);
        }
    }
    s.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawPath(s);
    p.restore();
}

// ---------------------------------------------------------------- the logo
QImage logoImage(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    setup(p);
    const qreal s = size;
    // A 3 % margin, a gold tile, then a dark tile inset by the rim.
    const QRectF r(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kDark3);
    g.setColorAt(1, kDark);
    p.setBrush(g);
    // The rim is 6 % of the size but at least 1 px: size 16 gives 1, and 256 gives 15.36.
    const qreal rim = qMax(1.0, s * 0.06);
    p.drawRoundedRect(r.adjusted(rim, rim, -rim, -rim), s * 0.18, s * 0.18);
    // Up to 20 px only a larger claw is drawn; above that, two balls sit under a smaller claw.
    if (size <= 20) {
        clawGlyph(p, QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.8), kGoldLight, true);
    } else {
        // glass pile of balls and the claw above
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(s * 0.3, s * 0.78), s * 0.1, s * 0.1);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(s * 0.7, s * 0.78), s * 0.1, s * 0.1);
        clawGlyph(p, QRectF(s * 0.25, s * 0.1, s * 0.5, s * 0.72), kGoldLight, true);
    }
    return img;
}

// ---------------------------------------------------------------- toolbar icons
using IconFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

void trophyIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal w = r.width();
    const qreal h = r.height();
    // The handles are half arcs on both sides: the left one spans 90 to 270 degrees, the right one
    // -90 to 90.
    p.drawArc(QRectF(r.left(), r.top() + h * 0.1, w * 0.3, h * 0.32), 90 * 16, 180 * 16);
    p.drawArc(QRectF(r.right() - w * 0.3, r.top() + h * 0.1, w * 0.3, h * 0.32), -90 * 16, 180 * 16);
    QPainterPath cup;
    cup.moveTo(r.left() + w * 0.18, r.top() + h * 0.05);
    cup.lineTo(r.right() - w * 0.18, r.top() + h * 0.05);
    cup.quadTo(r.right() - w * 0.2, r.top() + h * 0.62, r.center().x(), r.top() + h * 0.64);
    cup.quadTo(r.left() + w * 0.2, r.top() + h * 0.62, r.left() + w * 0.18, r.top() + h * 0.05);
    p.setBrush(c);
    p.drawPath(cup);
    p.drawLine(QPointF(r.center().x(), r.top() + h * 0.64), QPointF(r.center().x(), r.top() + h * 0.82));
    p.drawRoundedRect(QRectF(r.left() + w * 0.28, r.top() + h * 0.82, w * 0.44, h * 0.14), 2, 2);
    // The star on the cup is always kDark, whatever colour the trophy is given.
    starShape(p, QPointF(r.center().x(), r.top() + h * 0.28), w * 0.12, kDark);
    p.restore();
}

void bearIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const qreal w = r.width();
    const QPointF cc(r.center().x(), r.center().y() + w * 0.06);
    // The two ears are drawn before the face, which overlaps them.
    p.drawEllipse(QPointF(cc.x() - w * 0.3, cc.y() - w * 0.3), w * 0.15, w * 0.15);
    p.drawEllipse(QPointF(cc.x() + w * 0.3, cc.y() - w * 0.3), w * 0.15, w * 0.15);
    p.drawEllipse(cc, w * 0.4, w * 0.36);
    p.setBrush(kDark);
    p.drawEllipse(QPointF(cc.x() - w * 0.14, cc.y() - w * 0.06), w * 0.05, w * 0.05);
    p.drawEllipse(QPointF(cc.x() + w * 0.14, cc.y() - w * 0.06), w * 0.05, w * 0.05);
    p.drawEllipse(QPointF(cc.x(), cc.y() + w * 0.1), w * 0.07, w * 0.05);
    p.setPen(QPen(kDark, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(cc.x() - w * 0.1, cc.y() + w * 0.06, w * 0.2, w * 0.14), 200 * 16, 140 * 16);
    p.restore();
}

void clipboardIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left() + w * 0.14, r.top() + h * 0.08, w * 0.72, h * 0.9), 4, 4);
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.2, w * 0.56, h * 0.7), 2, 2);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left() + w * 0.34, r.top(), w * 0.32, h * 0.16), 3, 3);
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Three rows 18 % of the height apart, each a check mark with a line to its right.
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + h * (0.36 + i * 0.18);
        p.drawLine(QPointF(r.left() + w * 0.3, y), QPointF(r.left() + w * 0.36, y + h * 0.05));
        p.drawLine(QPointF(r.left() + w * 0.36, y + h * 0.05), QPointF(r.left() + w * 0.44, y - h * 0.04));
        p.drawLine(QPointF(r.left() + w * 0.5, y), QPointF(r.left() + w * 0.7, y));
    }
    p.restore();
}

void bagIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left() + w * 0.3, r.top(), w * 0.4, h * 0.45), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath bag;
    bag.moveTo(r.left() + w * 0.12, r.top() + h * 0.25);
    bag.lineTo(r.right() - w * 0.12, r.top() + h * 0.25);
    bag.lineTo(r.right() - w * 0.04, r.bottom() - h * 0.02);
    bag.lineTo(r.left() + w * 0.04, r.bottom() - h * 0.02);
    bag.closeSubpath();
    p.drawPath(bag);
    // The currency sign is kDark text over the bag, at 45 % of the height.
    drawText(p, QRectF(r.left(), r.top() + h * 0.3, w, h * 0.66), QStringLiteral("¥"), h * 0.45, kDark);
    p.restore();
}

void envelopeIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    const QRectF e(r.left(), r.top() + h * 0.16, w, h * 0.68);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(e, 4, 4);
    p.setPen(QPen(kDark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath flap;
    flap.moveTo(e.left() + 3, e.top() + 3);
    flap.lineTo(e.center().x(), e.top() + e.height() * 0.55);
    flap.lineTo(e.right() - 3, e.top() + 3);
    p.drawPath(flap);
    p.restore();
}

void headsetIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left() + w * 0.1, r.top() + h * 0.04, w * 0.8, h * 0.8), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left() + w * 0.04, r.top() + h * 0.42, w * 0.2, h * 0.36), 4, 4);
    p.drawRoundedRect(QRectF(r.right() - w * 0.24, r.top() + h * 0.42, w * 0.2, h * 0.36), 4, 4);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left() + w * 0.3, r.top() + h * 0.5, w * 0.56, h * 0.42), 270 * 16, 90 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r.center().x() + w * 0.02, r.top() + h * 0.92), w * 0.08, h * 0.06);
    p.restore();
}

void giftIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left() + w * 0.06, r.top() + h * 0.3, w * 0.88, h * 0.2), 2, 2);
    p.drawRoundedRect(QRectF(r.left() + w * 0.12, r.top() + h * 0.52, w * 0.76, h * 0.44), 2, 2);
    p.setBrush(kDark);
    p.drawRect(QRectF(r.center().x() - w * 0.06, r.top() + h * 0.3, w * 0.12, h * 0.66));
    p.setPen(QPen(c, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(r.left() + w * 0.22, r.top() + h * 0.06, w * 0.26, h * 0.22));
    p.drawEllipse(QRectF(r.right() - w * 0.48, r.top() + h * 0.06, w * 0.26, h * 0.22));
    p.restore();
}

void phoneIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QRectF body(r.left() + w * 0.22, r.top(), w * 0.56, h);
    p.drawRoundedRect(body, 4, 4);
    // the screen takes the colour opposite to the body, so it shows on light and dark grounds
    const QColor screen = c.lightness() < 128 ? kGoldLight : kDark;
    p.setBrush(screen);
    p.drawRect(body.adjusted(w * 0.06, h * 0.12, -w * 0.06, -h * 0.18));
    p.setBrush(screen);
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - h * 0.09), w * 0.05, w * 0.05);
    // The arrow points down (dir 2) in the body colour, so it shows against the screen.
    arrowGlyph(p, QRectF(body.center().x() - w * 0.2, r.top() + h * 0.24, w * 0.4, w * 0.4), 2, c);
    p.restore();
}

void gearIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.save();
    p.translate(r.center());
    const qreal R = r.width() / 2;
    QPainterPath g;
    const int teeth = 8;
    // Sixteen steps of pi/8 alternate between radius R and 0.74 R. Joining each step's end points,
    // with straight moves in and out between them, makes eight square teeth.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = i * M_PI / teeth;
        const qreal a1 = (i + 1) * M_PI / teeth;
        const qreal rr = (i % 2) ? R * 0.74 : R;
        const QPointF p0(rr * qCos(a0), rr * qSin(a0));
        const QPointF p1(rr * qCos(a1), rr * qSin(a1));
        if (i == 0) {
            g.moveTo(p0);
        } else {
            g.lineTo(p0);
        }
        g.lineTo(p1);
    }
    g.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), R * 0.34, R * 0.34);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The hole is subtracted from the path, so the ground shows through it.
    p.drawPath(g.subtracted(hole));
    p.restore();
}

// Toolbar button of the title bar: icon above a label, on the dark title.
QImage toolbarButton(int w, int h, const IconFn& icon, const QString& label, bool hover)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    setup(p);
    // Hover brightens the icon and label and adds a soft glow with a faint ring.
    const QColor c = hover ? QColor(0xff, 0xe0, 0x8c) : kGold;
    if (hover) {
        QRadialGradient g(QPointF(w / 2.0, h * 0.4), w * 0.55);
        g.setColorAt(0, QColor(0xf2, 0xcd, 0x6b, 90));
        g.setColorAt(1, QColor(0xf2, 0xcd, 0x6b, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(3, 3, w - 6, h - 6), 12, 12);
        p.setPen(QPen(QColor(0xf2, 0xcd, 0x6b, 150), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(4, 4, w - 8, h - 8), 12, 12);
    }
    // The 32 px icon is centred horizontally, 9 px from the top, and lifts 1 px on hover. The
    // label sits in a 20 px band ending 7 px above the bottom.
    const qreal is = 32;
    icon(p, QRectF((w - is) / 2, 9 + (hover ? -1 : 0), is, is), c);
    drawText(p, QRectF(0, h - 27, w, 20), label, 14, hover ? kWhite : kCream, kDark, 2.5);
    return img;
}

// ---------------------------------------------------------------- mw
void drawMainWindow()
{
    // All main-window pictures go under d in the client's folder and are listed in mw.qrc.
    Output& o = g_morvik;
    const QString d = QStringLiteral("mw/images/mw/");
    const QString q = QStringLiteral("mw");

    // Window and tray icons.
    saveImage(o, q, d + "logo.png", logoImage(64));
    {
        std::vector<QImage> sizes;
        // Seven sizes: the 16 px one uses logoImage's claw-only design, the rest the full one.
        for (int s : {16, 24, 32, 48, 64, 128, 256}) {
            sizes.push_back(logoImage(s));
        }
        // writeIco does not register its file, so the ICO is added to the list by hand.
        writeIco(o.root + "/" + d + "logo.ico", sizes);
        o.qrcFiles[q] << d + "logo.ico";
    }

    // Title band across the top of the window (the window's corners are round).
    {
        // The picture is 100 px high, but the band only fills the top 96 px.
        QImage img = canvas(1146, 100);
        QPainter p(&img);
        setup(p);
        QPainterPath band;
        // A rounded rect 120 px high, cut at 96, leaves only the two top corners round.
        band.addRoundedRect(QRectF(0, 0, 1146, 120), 15, 15);
        QPainterPath cut;
        cut.addRect(QRectF(0, 0, 1146, 96));
        band = band.intersected(cut);
        QLinearGradient g(0, 0, 0, 96);
        g.setColorAt(0, kDark3);
        g.setColorAt(1, kDark);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(band);
        // faint diagonal stripes
        p.setClipPath(band);
        p.setPen(QPen(QColor(255, 255, 255, 10), 10));
        // The stripes are 38 px apart and clipped to the band. Starting at -100 and running to
        // 1250 covers the slanted ends at both sides.
        for (int x = -100; x < 1250; x += 38) {
            p.drawLine(x, 0, x + 100, 100);
        }
        p.setClipping(false);
        QLinearGradient trim(0, 0, 1146, 0);
        trim.setColorAt(0, kGoldDark);
        trim.setColorAt(0.5, kGoldLight);
        trim.setColorAt(1, kGoldDark);
        p.setBrush(trim);
        // The trim at y 94 overlaps the band's last 2 px and reaches 2 px below it.
        p.drawRect(QRectF(0, 94, 1146, 4));
        // marquee bulbs on the trim
        for (int x = 20; x < 1146; x += 40) {
            QRadialGradient b(QPointF(x, 96), 5);
            b.setColorAt(0, QColor(0xff, 0xf4, 0xc8));
            b.setColorAt(1, QColor(0xff, 0xf4, 0xc8, 0));
            p.setBrush(b);
            p.drawEllipse(QPointF(x, 96), 5, 5);
        }
        saveImage(o, q, d + "titleBackground.png", img);
    }

    // Title buttons, 93 x 73, a normal and a hover picture each.
    struct Tb {
        const char* name;
        IconFn icon;
        QString label;
    };
    // Each entry gives a file stem, its icon and its label; the loop writes a normal and a _hover
    // picture for each.
    const std::vector<Tb> buttons = {
        {"captured", trophyIcon, QStringLiteral("战利品")},
        {"toy_manage", bearIcon, QStringLiteral("娃娃管理")},
        {"mission", clipboardIcon, QStringLiteral("任务")},
        {"market", bagIcon, QStringLiteral("商城")},
        {"message", envelopeIcon, QStringLiteral("消息")},
        {"service", headsetIcon, QStringLiteral("客服")},
        {"invite_code", giftIcon, QStringLiteral("邀请码")},
    };
    for (const Tb& b : buttons) {
        saveImage(o, q, d + b.name + ".png", toolbarButton(93, 73, b.icon, b.label, false));
        saveImage(o, q, d + b.name + "_hover.png", toolbarButton(93, 73, b.icon, b.label, true));
    }

    // Download-the-app button, 120 x 57.
    for (bool hover : {false, true}) {
        QImage img = canvas(120, 57);
        QPainter p(&img);
        setup(p);
        // The face is inset in the 120 x 57 picture, and the phone sits left of the label.
        goldButton(p, QRectF(2, 6, 116, 46), hover ? State::Hover : State::Normal, 14);
        phoneIcon(p, QRectF(10, 14, 24, 30), kDark);
        drawText(p, QRectF(36, 8, 80, 40), QStringLiteral("下载App"), 15, kDark);
        // Hover adds a star at the top right corner.
        if (hover) {
            starShape(p, QPointF(112, 8), 6, kGoldLight);
        }
        saveImage(o, q, d + (hover ? "download_icon_hover.png" : "download_icon.png"), img);
    }

    // Settings gear 39 x 42, minimise and close 12 x 12.
    {
        QImage img = canvas(39, 42);
        QPainter p(&img);
        setup(p);
        gearIcon(p, QRectF(5, 7, 29, 29), kGold);
        saveImage(o, q, d + "settingsbtn.png", img);
    }
    {
        QImage img = canvas(12, 12);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldLight, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 6), QPointF(10, 6));
        saveImage(o, q, d + "minimize.png", img);
    }
    {
        QImage img = canvas(12, 12);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldLight, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 2), QPointF(10, 10));
        p.drawLine(QPointF(10, 2), QPointF(2, 10));
        saveImage(o, q, d + "closebtn.png", img);
    }
    // App name, 69 x 14.
    {
        QImage img = canvas(69, 14);
        QPainter p(&img);
        setup(p);
        // An invalid QColor means no outline.
        drawText(p, QRectF(0, 0, 69, 14), QStringLiteral("Quillora"), 13, kGoldLight, QColor(), 0, Qt::AlignCenter);
        saveImage(o, q, d + "logolbl.png", img);
    }
    // Coin and fishball strip 167 x 28 (numbers are drawn by the labels).
    {
        QImage img = canvas(167, 28);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldDark, 1.5));
        p.setBrush(QColor(0, 0, 0, 120));
        // The capsule covers 140 of the 167 px; the divider at x 79 separates the coin half from
        // the fishball half.
        p.drawRoundedRect(QRectF(1, 2, 140, 23), 11.5, 11.5);
        p.setPen(QPen(QColor(0xd9, 0xa9, 0x41, 120), 1));
        p.drawLine(QPointF(79, 6), QPointF(79, 21));
        coinGlyph(p, QRectF(4, 4, 20, 20));
        fishballGlyph(p, QRectF(83, 5, 18, 18));
        saveImage(o, q, d + "coinLabel.png", img);
    }
    // Recharge "+" 25 x 25.
    {
        QImage img = canvas(25, 25);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldDark, 1.5));
        p.setBrush(kGold);
        p.drawEllipse(QRectF(1.5, 1.5, 22, 22));
        p.setPen(QPen(kDark, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 7), QPointF(12.5, 18));
        p.drawLine(QPointF(7, 12.5), QPointF(18, 12.5));
        saveImage(o, q, d + "recharge.png", img);
    }
    // Log-in button 35 x 19.
    {
        QImage img = canvas(35, 19);
        QPainter p(&img);
        setup(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kGold);
        p.drawRoundedRect(QRectF(0.5, 0.5, 34, 18), 9, 9);
        drawText(p, QRectF(0, 0, 35, 19), QStringLiteral("登录"), 12, kDark);
        saveImage(o, q, d + "singin_up.png", img);
    }

    // The big panels.
    {
        // Video area frame 440 x 730: the video sits at (27, 74, 390, 525).
        QImage img = canvas(440, 730);
        QPainter p(&img);
        setup(p);
        darkPanel(p, QRectF(4, 12, 432, 714), 22, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0c, 0x0c, 0x12));
        // The near-black inner area starts 24 px from the top, below the panel's gold rim.
        p.drawRoundedRect(QRectF(22, 24, 396, 702 - 24), 10, 10);
        // The bulbs run along a line between the gold rim and the inner area.
        bulbs(p, QRectF(13, 19, 414, 698), 34, 2.6);
        drawText(p, QRectF(0, 0, 440, 12), QString(), 10, kGold);
        saveImage(o, q, d + "cameraArea.png", img);
    }
    {
        QImage img = canvas(293, 581);
        QPainter p(&img);
        setup(p);
        darkPanel(p, QRectF(1, 1, 291, 579), 16, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xfe, 0xfa));
        // The light page starts 46 px down, leaving a dark strip above it.
        p.drawRoundedRect(QRectF(10, 46, 270, 523), 6, 6);
        saveImage(o, q, d + "tabView.png", img);
    }
    {
        QImage img = canvas(292, 132);
        QPainter p(&img);
        setup(p);
        darkPanel(p, QRectF(1, 1, 290, 130), 14, 3);
        bulbs(p, QRectF(5, 5, 282, 122), 28, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0c, 0x0c, 0x12));
        // A dark screen inside the ring of bulbs.
        p.drawRoundedRect(QRectF(9, 8, 272, 112), 4, 4);
        saveImage(o, q, d + "banner_bg.png", img);
    }

    // Tabs of the prize and record pages, 134 x 37.
    auto tab = [&](const QString& text, bool selected) {
        QImage img = canvas(134, 37);
        QPainter p(&img);
        setup(p);
        QPainterPath t;
        // A 46 px rounded rect cut at 37 leaves only the top corners round, so the tab meets the
        // page below with a straight edge.
        t.addRoundedRect(QRectF(0.5, 0.5, 133, 46), 8, 8);
        QPainterPath cut;
        cut.addRect(QRectF(0, 0, 134, 37));
        t = t.intersected(cut);
        p.setPen(Qt::NoPen);
        // Selected tabs get a light face matching the page, a gold bar on top and bold brown 15 px
        // text. Unselected tabs get a dark face and regular gold 14 px text.
        if (selected) {
            p.setBrush(QColor(0xff, 0xfe, 0xfa));
            p.drawPath(t);
            p.setBrush(kGold);
            p.drawRoundedRect(QRectF(12, 0, 110, 4), 2, 2);
            drawText(p, QRectF(0, 3, 134, 34), text, 15, kBrown);
        } else {
            p.setBrush(kDark3);
            p.drawPath(t);
            drawText(p, QRectF(0, 3, 134, 34), text, 14, kGold, QColor(), 0, Qt::AlignCenter, false);
        }
        return img;
    };
    saveImage(o, q, d + "toydetail_selected.png", tab(QStringLiteral("娃娃详情"), true));
    saveImage(o, q, d + "toydetail_default.png", tab(QStringLiteral("娃娃详情"), false));
    saveImage(o, q, d + "capturehistory_selected.png", tab(QStringLiteral("抓中记录"), true));
    saveImage(o, q, d + "capturehistory_default.png", tab(QStringLiteral("抓中记录"), false));

    // Default portraits.
    auto portrait = [&](int size, bool round, const QColor& bg) {
        QImage img = canvas(size, size);
        QPainter p(&img);
        setup(p);
        silhouette(p, QRectF(0, 0, size, size), bg, kCream, round);
        return img;
    };
    // Three square portrait sizes share one blue ground.
    saveImage(o, q, d + "defaultportrait.png", portrait(52, false, QColor(0x7d, 0x9c, 0xc4)));
    saveImage(o, q, d + "defaultminportrait.png", portrait(36, false, QColor(0x7d, 0x9c, 0xc4)));
    saveImage(o, q, d + "defaultmaxportrait.png", portrait(62, false, QColor(0x7d, 0x9c, 0xc4)));
    {
        // Logged out: a round grey face with a gold rim and a question mark.
        QImage img = canvas(50, 50);
        QPainter p(&img);
        setup(p);
        // A round grey silhouette, ringed in gold, with the question mark in the lower right
        // quarter.
        silhouette(p, QRectF(1, 1, 48, 48), QColor(0x6b, 0x6d, 0x7a), QColor(0xc9, 0xca, 0xd2), true);
        p.setPen(QPen(kGold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1, 1, 48, 48));
        drawText(p, QRectF(28, 28, 20, 20), QStringLiteral("?"), 15, kGoldLight, kDark, 2.5);
        saveImage(o, q, d + "potrait_unlogin.png", img);
    }

    // Round-portrait masks: opaque corners, a transparent inner circle. The
    // portrait is drawn over the mask in SourceOut mode, so it survives only
    // where the mask is transparent.
    for (int size : {36, 50, 62}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        // This is not a canvas: it starts opaque white, and the Clear mode then empties the
        // circle.
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(0, 0, size, size));
        p.end();
        saveImage(o, q, d + QStringLiteral("mask%1.png").arg(size), img);
    }

    // Play-record row marks.
    {
        QImage img = canvas(40, 17);
        QPainter p(&img);
        setup(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kPink);
        p.drawRoundedRect(QRectF(0.5, 0.5, 39, 16), 8, 8);
        drawText(p, QRectF(0, 0, 40, 17), QStringLiteral("抓中"), 11, kWhite);
        saveImage(o, q, d + "capture_success.png", img);
    }
    {
        QImage img = canvas(23, 18);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldDark, 1));
        p.setBrush(kGold);
        p.drawRoundedRect(QRectF(0.5, 0.5, 22, 17), 4, 4);
        QPolygonF tri;
        tri << QPointF(9, 4.5) << QPointF(16, 9) << QPointF(9, 13.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawPolygon(tri);
        saveImage(o, q, d + "capture_record.png", img);
    }

    // Default banner 270 x 110.
    {
        QImage img = canvas(270, 110);
        QPainter p(&img);
        setup(p);
        QLinearGradient g(0, 0, 270, 110);
        g.setColorAt(0, QColor(0x3b, 0x2a, 0x5c));
        g.setColorAt(1, kDark);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, 270, 110), 4, 4);
        for (int i = 0; i < 14; ++i) {
            // Stars at (15 + 53 i mod 250, 10 + 37 i mod 90): i = 5 gives (30, 15). The radii
            // cycle through 2, 3 and 4.
            starShape(p, QPointF(15 + (i * 53) % 250, 10 + (i * 37) % 90), 2 + (i % 3), QColor(0xf2, 0xcd, 0x6b, 120));
        }
        // The open claw hangs at the top right, above the bear.
        clawGlyph(p, QRectF(196, 0, 52, 70), kGoldLight, false);
        bearGlyph(p, QRectF(192, 58, 60, 50));
        drawText(p, QRectF(14, 18, 180, 34), QStringLiteral("Quillora"), 26, kGoldLight, kDark, 3, Qt::AlignLeft | Qt::AlignVCenter);
        drawText(p, QRectF(14, 56, 180, 24), QStringLiteral("在线抓娃娃 · 抓中包邮到家"), 14, kCream, QColor(), 0,
                 Qt::AlignLeft | Qt::AlignVCenter);
        saveImage(o, q, d + "default_banner.png", img);
    }

    // Gift popup: frame 192 x 162, caption 150 x 36, built-in code 58 x 58.
    {
        QImage img = canvas(192, 162);
        QPainter p(&img);
        setup(p);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2, 10, 188, 150), 14, 14);
        QPolygonF tip;
        tip << QPointF(84, 11) << QPointF(96, 0) << QPointF(108, 11);
        bubble.addPolygon(tip);
        // simplified() merges the tip and the body into one outline, so the border does not run
        // across the joint.
        bubble = bubble.simplified();
        p.setPen(QPen(kGold, 3));
        p.setBrush(kDark);
        p.drawPath(bubble);
        // The frame of the download code: the popup shows its 58 x 58
        // picture at (69, 77), that is (39, 67) here, 9 px inside the frame.
        p.setPen(QPen(kGold, 1.5));
        p.setBrush(kCream);
        p.drawRoundedRect(QRectF(30, 58, 76, 76), 8, 8);
        saveImage(o, q, d + "download_background.png", img);
    }
    {
        QImage img = canvas(150, 36);
        QPainter p(&img);
        setup(p);
        // The caption lies 9 px left of the popup's bubble: the text keeps
        // clear of the bubble's border, centred over the code.
        drawText(p, QRectF(14, 0, 122, 36), QStringLiteral("扫码下载App 领好礼"), 13, kGoldLight, kDark, 2.5);
        saveImage(o, q, d + "download_app.png", img);
    }
    {
        // A code-like pattern with three finder squares (it stands for the download code).
        QImage img = canvas(58, 58);
        QPainter p(&img);
        p.fillRect(img.rect(), kWhite);
        // A 25 x 25 grid inside a 2 px margin: each cell is (58 - 4) / 25 = 2.16 px.
        const int n = 25;
        const qreal m = 2.0;
        const qreal cell = (58 - 2 * m) / n;
        // A fixed seed gives the same pattern on every run.
        QRandomGenerator rng(20180305);
        auto finder = [&](int cx, int cy) {
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 7; ++x) {
                    const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                    const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                    if (ring || core) {
                        p.fillRect(QRectF(m + (cx + x) * cell, m + (cy + y) * cell, cell, cell), kDark);
                    }
                }
            }
        };
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // The three 8 x 8 corner zones (a 7-cell finder plus a blank separator) stay out
                // of the random fill; every other cell turns dark about 48 % of the time.
                const bool inFinder = (x < 8 && y < 8) || (x >= n - 8 && y < 8) || (x < 8 && y >= n - 8);
                if (!inFinder && rng.bounded(100) < 48) {
                    p.fillRect(QRectF(m + x * cell, m + y * cell, cell, cell), kDark);
                }
            }
        }
        // The finders are drawn last, on the corners left empty.
        finder(0, 0);
        finder(n - 7, 0);
        finder(0, n - 7);
        // app mark in the middle
        p.setRenderHint(QPainter::Antialiasing);
        // A 28 px logo scaled into the 14 px square at the centre, from 22 to 36.
        p.drawImage(QRectF(22, 22, 14, 14), logoImage(28));
        saveImage(o, q, d + "download_ulk.png", img);
    }

    // Icon toast 44 x 44: a check in a ring (the toast itself is dark).
    {
        QImage img = canvas(44, 44);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGoldLight, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 38, 38));
        p.setPen(QPen(kWhite, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath ck;
        ck.moveTo(12, 22);
        ck.lineTo(19, 29);
        ck.lineTo(32, 15);
        p.drawPath(ck);
        saveImage(o, q, d + "toast.png", img);
    }

    // Camera switch over the video, 47 x 48.
    {
        QImage img = canvas(47, 48);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGold, 2));
        p.setBrush(QColor(0x1e, 0x1f, 0x2b, 190));
        p.drawEllipse(QRectF(2, 2.5, 43, 43));
        // camera body
        p.setPen(Qt::NoPen);
        p.setBrush(kGoldLight);
        p.drawRoundedRect(QRectF(12, 17, 23, 16), 3, 3);
        p.drawRect(QRectF(19, 14, 9, 4));
        p.setBrush(kDark);
        p.drawEllipse(QPointF(23.5, 25), 5, 5);
        p.setBrush(kGoldLight);
        p.drawEllipse(QPointF(23.5, 25), 2.4, 2.4);
        // turning arrows
        p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Two 60-degree arcs on opposite sides of the lens, starting at 200 and 20 degrees, get
        // arrowheads at their ends below.
        p.drawArc(QRectF(8, 8.5, 31, 31), 200 * 16, 60 * 16);
        p.drawArc(QRectF(8, 8.5, 31, 31), 20 * 16, 60 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        QPolygonF a1;
        a1 << QPointF(36, 11) << QPointF(40, 19) << QPointF(32, 18);
        QPolygonF a2;
        a2 << QPointF(11, 37) << QPointF(7, 29) << QPointF(15, 30);
        p.drawPolygon(a1);
        p.drawPolygon(a2);
        saveImage(o, q, d + "changevisualangle.png", img);
    }

    // Network grade dots, 10 x 10.
    const std::vector<std::pair<const char*, QColor>> grades = {
        {"status_best.png", kGreen}, {"status_general.png", QColor(0xf2, 0xc1, 0x2e)}, {"status_bad.png", kRed}};
    // Each grade dot is a radial gradient from a lighter centre at (4, 4), up and left of the
    // dot's middle.
    for (const auto& g : grades) {
        QImage img = canvas(10, 10);
        QPainter p(&img);
        setup(p);
        QRadialGradient rg(QPointF(4, 4), 6);
        rg.setColorAt(0, g.second.lighter(140));
        rg.setColorAt(1, g.second);
        p.setPen(QPen(g.second.darker(150), 1));
        p.setBrush(rg);
        p.drawEllipse(QRectF(1, 1, 8, 8));
        saveImage(o, q, d + g.first, img);
    }

    // Banner page dots, 16 x 16.
    for (bool selected : {true, false}) {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(selected ? kGoldDark : QColor(0, 0, 0, 90), 1));
        p.setBrush(selected ? kGoldLight : QColor(255, 255, 255, 170));
        // The selected dot has radius 5 in gold; the other has radius 4 in translucent white.
        p.drawEllipse(QPointF(8, 8), selected ? 5 : 4, selected ? 5 : 4);
        saveImage(o, q, d + (selected ? "selectBtnSle.png" : "selectBtnDef.png"), img);
    }
}

// ---------------------------------------------------------------- room list
void drawRoomList()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("catcherlistview/images/catcherlistview/");
    const QString q = QStringLiteral("catcherlistview");
    {
        QImage img = canvas(376, 706);
        QPainter p(&img);
        setup(p);
        // The same dark panel, bulbs and light inner page as the other big frames, at 376 x 706.
        darkPanel(p, QRectF(2, 2, 372, 702), 20, 4);
        bulbs(p, QRectF(11, 11, 354, 684), 34, 2.4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xfb, 0xea));
        p.drawRoundedRect(QRectF(20, 19, 338, 664), 8, 8);
        saveImage(o, q, d + "viewBG.png", img);
    }
    {
        // Card picture before the room's own has arrived (also the prize picture rows).
        QImage img = canvas(200, 200);
        QPainter p(&img);
        setup(p);
        // A radial cream ground, centred a little above the middle.
        QRadialGradient g(QPointF(100, 90), 130);
        g.setColorAt(0, QColor(0xff, 0xf7, 0xdc));
        g.setColorAt(1, QColor(0xf3, 0xd9, 0x8f));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, 200, 200), 16, 16);
        bearGlyph(p, QRectF(38, 34, 124, 140));
        p.setBrush(QColor(0, 0, 0, 40));
        // A translucent shadow ellipse below the bear.
        p.drawEllipse(QPointF(100, 182), 62, 8);
        drawText(p, QRectF(0, 4, 200, 28), QStringLiteral("Quillora"), 16, kGoldDark);
        saveImage(o, q, d + "default.png", img);
    }
    {
        QImage img = canvas(14, 14);
        QPainter p(&img);
        setup(p);
        coinGlyph(p, QRectF(0, 0, 14, 14));
        saveImage(o, q, d + "coin.png", img);
    }
    {
        // Selection frame of a 162 x 164 card cell.
        QImage img = canvas(162, 164);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGold, 3));
        p.setBrush(QColor(0xd9, 0xa9, 0x41, 28));
        // A gold border with a faint gold fill, a thin light inner line and a star at the top
        // right.
        p.drawRoundedRect(QRectF(2, 2, 158, 160), 10, 10);
        p.setPen(QPen(kGoldLight, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 5, 152, 154), 8, 8);
        starShape(p, QPointF(150, 13), 7, kGold);
        saveImage(o, q, d + "selectBG.png", img);
    }
    // Two 14 px status marks, each a white disc with a core in its own colour.
    for (const auto& s : {std::make_pair("freestatus.png", QColor(133, 215, 252)),
                          std::make_pair("busystatus.png", QColor(237, 115, 143))}) {
        QImage img = canvas(14, 14);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(s.second.darker(130), 1));
        p.setBrush(kWhite);
        p.drawEllipse(QRectF(1, 1, 12, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(s.second);
        p.drawEllipse(QRectF(3.5, 3.5, 7, 7));
        saveImage(o, q, d + s.first, img);
    }
}

// ---------------------------------------------------------------- countdown
void drawCountdown()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("countdown/images/countdown/");
    const QString q = QStringLiteral("countdown");
    {
        QImage img = canvas(38, 38);
        QPainter p(&img);
        setup(p);
        QRadialGradient g(QPointF(19, 16), 22);
        g.setColorAt(0, kDark3);
        g.setColorAt(1, kDark);
        p.setPen(Qt::NoPen);
        // A translucent dark disc, then a gradient disc 2.5 px inside it, then a faint ring as the
        // track.
        p.setBrush(QColor(0x1e, 0x1f, 0x2b, 220));
        p.drawEllipse(QRectF(0, 0, 38, 38));
        p.setBrush(g);
        p.drawEllipse(QRectF(2.5, 2.5, 33, 33));
        // the track under the draining ring
        p.setPen(QPen(QColor(255, 255, 255, 40), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1, 1, 36, 36));
        saveImage(o, q, d + "background.png", img);
    }
    // No picture for 0: the last tick asks for "0.png" and shows nothing.
    for (int n = 1; n <= 30; ++n) {
        QImage img = canvas(38, 38);
        QPainter p(&img);
        setup(p);
        // From 10 down the numbers get a pinkish fill. One digit is drawn at 22 px and two at 19
        // px, so 10 is both tinted and smaller.
        const QColor fill = n <= 10 ? QColor(0xff, 0xd2, 0xc0) : QColor(0xfe, 0xfe, 0xfe);
        drawText(p, QRectF(0, 0, 38, 38), QString::number(n), n < 10 ? 22 : 19, fill, kDark, 3);
        saveImage(o, q, d + QStringLiteral("%1.png").arg(n), img);
    }
    {
        QImage img = canvas(38, 38);
        QPainter p(&img);
        setup(p);
        // The result picture is the closed claw holding a ball.
        clawGlyph(p, QRectF(9, 5, 20, 28), kGoldLight, true);
        saveImage(o, q, d + "result.png", img);
    }
}

// ---------------------------------------------------------------- game bar
QImage padButton(int size, int dir, State s)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    setup(p);
    const QRectF r(1.5, 1.5, size - 3, size - 3);
    const bool pressed = s == State::Pressed;
    const bool disabled = s == State::Disabled;
    // The gradient centre is moved up by 12 % of the size, so the button looks lit from above.
    QRadialGradient g(r.center() - QPointF(0, size * 0.12), size * 0.7);
    // Disabled buttons get flat greys, pressed ones a dark centre, and normal ones a kDark3
    // centre.
    g.setColorAt(0, disabled ? QColor(0x6e, 0x6e, 0x76) : (pressed ? kDark : kDark3));
    g.setColorAt(1, disabled ? QColor(0x50, 0x50, 0x58) : kDark);
    p.setPen(QPen(disabled ? kGreyLight : (pressed ? kGoldLight : kGold), 2));
    p.setBrush(g);
    p.drawEllipse(r);
    const QColor arrow = disabled ? kGreyLight : (pressed ? kWhite : kGoldLight);
    // The arrow is 56 % of the size, centred, and moved 1 px down when pressed.
    const qreal a = size * 0.56;
    arrowGlyph(p, QRectF((size - a) / 2, (size - a) / 2 + (pressed ? 1 : 0), a, a), dir, arrow);
    return img;
}

QImage clawButton(int size, State s)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    setup(p);
    const QRectF r(2, 2, size - 4, size - 4);
    const QColor base = stateColor(s, kGold);
    p.setPen(Qt::NoPen);
    // The darker base shows as the rim and the bottom edge below the face.
    p.setBrush(base.darker(150));
    p.drawEllipse(r);
    // Pressing sinks the face, claw and label by 2 px.
    const qreal sink = s == State::Pressed ? 2 : 0;
    QRadialGradient g(r.center() - QPointF(size * 0.1, size * 0.14), size * 0.6);
    g.setColorAt(0, base.lighter(135));
    g.setColorAt(1, base);
    p.setBrush(g);
    // The face leaves 5 px of the base at the bottom, or 3 px when pressed.
    p.drawEllipse(r.adjusted(2, 2 + sink, -2, -5 + sink));
    clawGlyph(p, QRectF(size * 0.3, size * 0.12 + sink, size * 0.4, size * 0.42),
              s == State::Disabled ? QColor(0xee, 0xee, 0xee) : kDark, false);
    // The character sits below the claw, at 54 % of the size; its font is 26 % of the size, about
    // 22 px for 84.
    drawText(p, QRectF(0, size * 0.54 + sink, size, size * 0.3), QStringLiteral("抓"), size * 0.26,
             s == State::Disabled ? QColor(0xee, 0xee, 0xee) : kDark);
    return img;
}

void drawGameBar()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("gameBar/images/gameBar/");
    const QString q = QStringLiteral("gameBar");

    // Player's result backgrounds 350 x 306; the labels sit at y 201 and the
    // two text buttons at (25, 233, 140, 60) and (172, 233, 156, 60).
    for (bool success : {true, false}) {
        QImage img = canvas(350, 306);
        QPainter p(&img);
        setup(p);
        // The panel starts 14 px down, so the ribbon can stand above its top edge.
        darkPanel(p, QRectF(2, 14, 346, 290), 22, 4);
        creamCard(p, QRectF(16, 56, 318, 236), 14);
        // ribbon at the top
        QImage ribbon = titleRibbon(274, 64, success ? QStringLiteral("恭喜抓中！") : QStringLiteral("差一点点！"));
        // The 274 px ribbon at x 38 is centred on the 350 px picture: (350 - 274) / 2 = 38.
        p.drawImage(QPointF(38, 0), ribbon);
        if (success) {
            for (int i = 0; i < 9; ++i) {
                // Nine stars 34 px apart, alternating between two heights, with radii cycling 4,
                // 5, 6.
                starShape(p, QPointF(40 + i * 34, 74 + (i % 2) * 10), 4 + (i % 3), QColor(0xf2, 0xb8, 0x3a, 200));
            }
            bearGlyph(p, QRectF(128, 92, 94, 100));
            // A success puts the open gold claw above the bear.
            clawGlyph(p, QRectF(140, 58, 70, 60), kGoldDark, false);
        } else {
            // A miss shows a grey claw, with the bear left to its lower right.
            clawGlyph(p, QRectF(140, 70, 70, 76), kGrey, false);
            bearGlyph(p, QRectF(196, 126, 60, 66), QColor(0xc8, 0x8a, 0x4e));
            drawText(p, QRectF(60, 150, 130, 30), QStringLiteral("再来一次吧~"), 16, kGoldDark);
        }
        // info strip behind "用时 n 秒 获得奖励 n"
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf6, 0xe0, 0xa4));
        // The rounded strip behind the result line sits just above the two buttons.
        p.drawRoundedRect(QRectF(70, 197, 214, 28), 14, 14);
        goldButton(p, QRectF(25, 237, 140, 50), State::Normal, 16);
        goldButton(p, QRectF(172, 237, 156, 50), State::Normal, 16);
        saveImage(o, q, d + (success ? "claw_success.png" : "claw_fail.png"), img);
    }
    // Onlookers' badge 121 x 121 and caption 158 x 22 (shown without a background).
    for (bool success : {true, false}) {
        QImage img = canvas(121, 121);
        QPainter p(&img);
        setup(p);
        // The badge ring is gold for a success and grey for a miss.
        p.setPen(QPen(success ? kGold : kGrey, 4));
        QRadialGradient g(QPointF(60, 52), 70);
        g.setColorAt(0, kDark3);
        g.setColorAt(1, kDark);
        p.setBrush(g);
        p.drawEllipse(QRectF(4, 4, 113, 113));
        if (success) {
            clawGlyph(p, QRectF(34, 12, 53, 50), kGoldLight, false);
            bearGlyph(p, QRectF(36, 46, 50, 60));
            starShape(p, QPointF(26, 40), 6, kGoldLight);
            starShape(p, QPointF(96, 34), 5, kGoldLight);
        } else {
            clawGlyph(p, QRectF(30, 14, 61, 74), kGreyLight, false);
            drawText(p, QRectF(0, 84, 121, 26), QStringLiteral("..."), 20, kGreyLight);
        }
        saveImage(o, q, d + (success ? "claw_success_icon.png" : "claw_fail_icon.png"), img);

        // The caption has its own canvas and painter lp, separate from the badge.
        QImage label = canvas(158, 22);
        QPainter lp(&label);
        setup(lp);
        lp.setPen(QPen(success ? kGold : kGrey, 1.5));
        lp.setBrush(QColor(0x1e, 0x1f, 0x2b, 220));
        lp.drawRoundedRect(QRectF(1, 1, 156, 20), 10, 10);
        drawText(lp, QRectF(0, 0, 158, 22), success ? QStringLiteral("TA抓中娃娃啦！") : QStringLiteral("TA差一点就抓中了"),
                 13, success ? kGoldLight : kCream);
        saveImage(o, q, d + (success ? "claw_success_label.png" : "claw_fail_label.png"), label);
    }
    {
        QImage img = canvas(17, 17);
        QPainter p(&img);
        setup(p);
        fishballGlyph(p, QRectF(0, 0, 17, 17));
        saveImage(o, q, d + "fishball.png", img);
    }
    {
        QImage img = canvas(24, 24);
        QPainter p(&img);
        setup(p);
        coinGlyph(p, QRectF(1, 1, 22, 22));
        saveImage(o, q, d + "coin.png", img);
    }
    {
        QImage img = canvas(24, 24);
        QPainter p(&img);
        setup(p);
        couponGlyph(p, QRectF(1, 1, 22, 22));
        saveImage(o, q, d + "coupon.png", img);
    }
    // Start label 140 x 56 (a background image: it is drawn at its own size).
    saveImage(o, q, d + "game_start_normal.png", textButton(140, 56, QStringLiteral("开始游戏"), State::Normal, 20));
    saveImage(o, q, d + "game_start_press.png", textButton(140, 56, QStringLiteral("开始游戏"), State::Pressed, 20));
    saveImage(o, q, d + "game_start_disable.png", textButton(140, 56, QStringLiteral("开始游戏"), State::Disabled, 20));
    // Control pad: four arrows 40 x 40, the claw 84 x 84.
    const char* dirs[] = {"up", "right", "down", "left"};
    // i follows arrowGlyph's dir order, so the up, right, down and left file names match their
    // arrows.
    for (int i = 0; i < 4; ++i) {
        saveImage(o, q, d + QStringLiteral("game_%1_normal.png").arg(dirs[i]), padButton(40, i, State::Normal));
        saveImage(o, q, d + QStringLiteral("game_%1_press.png").arg(dirs[i]), padButton(40, i, State::Pressed));
        saveImage(o, q, d + QStringLiteral("game_%1_disable.png").arg(dirs[i]), padButton(40, i, State::Disabled));
    }
    saveImage(o, q, d + "game_claw_normal.png", clawButton(84, State::Normal));
    saveImage(o, q, d + "game_claw_press.png", clawButton(84, State::Pressed));
    saveImage(o, q, d + "game_claw_disable.png", clawButton(84, State::Disabled));
    // Hot-word menu, stretched over the menu: a cream bubble pointing down.
    {
        QImage img = canvas(140, 180);
        QPainter p(&img);
        setup(p);
        QPainterPath bubble;
        // The tip at the bottom middle points down from the bubble.
        bubble.addRoundedRect(QRectF(2, 2, 136, 166), 10, 10);
        QPolygonF tip;
        tip << QPointF(60, 167) << QPointF(70, 178) << QPointF(80, 167);
        bubble.addPolygon(tip);
        bubble = bubble.simplified();
        p.setPen(QPen(kGold, 2));
        p.setBrush(kCream);
        p.drawPath(bubble);
        saveImage(o, q, d + "popmenu.png", img);
    }
}

// ---------------------------------------------------------------- user card
void drawUserCard()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("usercard/images/usercard/");
    const QString q = QStringLiteral("usercard");
    {
        QImage img = canvas(350, 273);
        QPainter p(&img);
        setup(p);
        darkPanel(p, QRectF(1, 1, 348, 271), 18, 3);
        // dark header behind the portrait, cream below
        // the portrait sits at (145, 19) in the dark header, the nickname at y 88 on the cream
        creamCard(p, QRectF(12, 85, 326, 177), 12);
        p.setPen(QPen(kGold, 2));
        p.setBrush(Qt::NoBrush);
        // A 62 px portrait at (145, 19) has its centre at (176, 50); the ring of radius 33.5 lies
        // just outside it.
        p.drawEllipse(QPointF(176, 50), 33.5, 33.5);
        saveImage(o, q, d + "background.png", img);
    }
    for (bool own : {false, true}) {
        QImage img = canvas(316, 63);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGold, 1.5));
        // The own-card version gets a lighter fill.
        p.setBrush(own ? QColor(0xfb, 0xe9, 0xb4) : QColor(0xf6, 0xdf, 0x9e));
        p.drawRoundedRect(QRectF(1, 1, 314, 61), 10, 10);
        trophyIcon(p, QRectF(20, 16, 28, 30), QColor(0xd9, 0xa9, 0x41, 170));
        trophyIcon(p, QRectF(268, 16, 28, 30), QColor(0xd9, 0xa9, 0x41, 170));
        saveImage(o, q, d + (own ? "midbackground2.png" : "midbackground.png"), img);
    }
    for (bool male : {true, false}) {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        setup(p);
        const QColor c = male ? kBlue : kPink;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(0, 0, 16, 16));
        p.setPen(QPen(kWhite, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        if (male) {
            // The male mark is a ring with an arrow to the top right; the female mark is a ring
            // with a cross below.
            p.drawEllipse(QPointF(6.5, 9.5), 3.2, 3.2);
            p.drawLine(QPointF(8.8, 7.2), QPointF(12, 4));
            p.drawLine(QPointF(9, 4), QPointF(12, 4));
            p.drawLine(QPointF(12, 4), QPointF(12, 7));
        } else {
            p.drawEllipse(QPointF(8, 6.2), 3.2, 3.2);
            p.drawLine(QPointF(8, 9.4), QPointF(8, 14));
            p.drawLine(QPointF(5.8, 12), QPointF(10.2, 12));
        }
        saveImage(o, q, d + (male ? "gender_male.png" : "gender_female.png"), img);
    }
    saveImage(o, q, d + "close.png", closeButton(42));
}

// ---------------------------------------------------------------- dialogs
void drawDialogs()
{
    Output& o = g_morvik;
    // Confirmation box 420 x 293.
    {
        const QString d = QStringLiteral("confirmdialog/images/confirmdialog/");
        const QString q = QStringLiteral("confirmdialog");
        // topInset 24 leaves room for the ribbon above the frame.
        saveImage(o, q, d + "mainView.png", dialogBackground(420, 293, 24));
        saveImage(o, q, d + "confirmTitle.png", titleRibbon(274, 64, QStringLiteral("温馨提示")));
        // A button face without text: with an empty string, textButton skips drawText.
        saveImage(o, q, d + "btn.png", textButton(137, 51, QString(), State::Normal, 14));
    }
    // Settings and about 548 x 375.
    {
        const QString d = QStringLiteral("setting/images/setting/");
        const QString q = QStringLiteral("setting");
        // With topInset 0, the frame fills the whole picture.
        saveImage(o, q, d + "background.png", dialogBackground(526, 345, 0));
        saveImage(o, q, d + "title.png", titleRibbon(269, 65, QStringLiteral("设置")));
        saveImage(o, q, d + "close.png", closeButton(42));
        // The labels are right-aligned, 28 px high, bold brown 17 px text.
        auto label = [&](int w, const QString& text) {
            QImage img = canvas(w, 28);
            QPainter p(&img);
            setup(p);
            drawText(p, QRectF(0, 0, w, 28), text, 17, kBrown, QColor(), 0, Qt::AlignRight | Qt::AlignVCenter);
            return img;
        };
        saveImage(o, q, d + "bosskeys.png", label(138, QStringLiteral("老板键 F4")));
        saveImage(o, q, d + "backgroundvolume.png", label(74, QStringLiteral("背景音乐")));
        saveImage(o, q, d + "operatevolume.png", label(74, QStringLiteral("操作音效")));
        saveImage(o, q, d + "interfacezoom.png", label(99, QStringLiteral("界面缩放")));
        for (bool on : {true, false}) {
            QImage img = canvas(105, 46);
            QPainter p(&img);
            setup(p);
            // On: a gold track, the label on the left and the knob at x 83. Off: a grey track, the
            // label on the right and the knob at x 22.
            const QRectF track(8, 9, 89, 28);
            p.setPen(QPen(on ? kGoldDark : QColor(0x9a, 0x9a, 0xa2), 1.5));
            p.setBrush(on ? kGold : QColor(0xc9, 0xc9, 0xcf));
            p.drawRoundedRect(track, 14, 14);
            drawText(p, on ? QRectF(14, 9, 44, 28) : QRectF(48, 9, 44, 28), on ? QStringLiteral("开") : QStringLiteral("关"), 14,
                     on ? kDark : QColor(0x5a, 0x5a, 0x62));
            const QPointF knob(on ? 83 : 22, 23);
            QRadialGradient g(knob - QPointF(3, 3), 14);
            g.setColorAt(0, kWhite);
            g.setColorAt(1, QColor(0xe8, 0xe8, 0xea));
            p.setPen(QPen(QColor(0, 0, 0, 60), 1));
            p.setBrush(g);
            p.drawEllipse(knob, 12, 12);
            saveImage(o, q, d + (on ? "on.png" : "off.png"), img);
        }
        const QString a = QStringLiteral("aboutus/images/aboutus/");
        saveImage(o, QStringLiteral("aboutus"), a + "title.png", titleRibbon(269, 65, QStringLiteral("关于我们")));
        // The same logo as the program icon, at 107 px.
        saveImage(o, QStringLiteral("aboutus"), a + "ulkicon.png", logoImage(107));
    }
    // No network 652 x 443.
    {
        const QString d = QStringLiteral("nonetwork/images/nonetwork/");
        const QString q = QStringLiteral("nonetwork");
        saveImage(o, q, d + "background.png", dialogBackground(642, 400, 0));
        saveImage(o, q, d + "close.png", closeButton(42));
        saveImage(o, q, d + "title.png", titleRibbon(269, 65, QStringLiteral("网络异常")));
        QImage img = canvas(121, 110);
        QPainter p(&img);
        setup(p);
        // an unplugged cable under a sad cloud of "404"
        drawText(p, QRectF(0, 2, 121, 44), QStringLiteral("404"), 40, kGold, kDark, 3);
        // Two grey cables curve in from the bottom corners to plugs that do not meet; red strokes
        // mark the gap.
        p.setPen(QPen(kGrey, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable1;
        cable1.moveTo(4, 96);
        cable1.cubicTo(20, 96, 24, 70, 46, 74);
        p.drawPath(cable1);
        QPainterPath cable2;
        cable2.moveTo(117, 96);
        cable2.cubicTo(100, 96, 98, 70, 76, 74);
        p.drawPath(cable2);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark3);
        p.drawRoundedRect(QRectF(44, 66, 12, 16), 2, 2);
        p.drawRoundedRect(QRectF(66, 66, 12, 16), 2, 2);
        p.setBrush(kGold);
        p.drawRect(QRectF(56, 70, 5, 3));
        p.drawRect(QRectF(56, 76, 5, 3));
        p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(60, 52), QPointF(62, 60));
        p.drawLine(QPointF(52, 56), QPointF(56, 62));
        p.drawLine(QPointF(70, 56), QPointF(66, 62));
        saveImage(o, q, d + "404.png", img);
    }
    // Update notice 527 x 352.
    {
        const QString d = QStringLiteral("updatedialog/images/updatedialog/");
        const QString q = QStringLiteral("updatedialog");
        saveImage(o, q, d + "mainview.png", dialogBackground(527, 352, 24));
        saveImage(o, q, d + "title.png", titleRibbon(274, 64, QStringLiteral("发现新版本")));
        // Update now is a gold text button; update later is a cream button with a gold border, of
        // the same size.
        saveImage(o, q, d + "updatenow.png", textButton(147, 63, QStringLiteral("立即更新"), State::Normal, 18));
        {
            QImage img = canvas(147, 63);
            QPainter p(&img);
            setup(p);
            p.setPen(QPen(kGold, 2.5));
            p.setBrush(kCream);
            p.drawRoundedRect(QRectF(2, 2, 143, 55), 14, 14);
            drawText(p, QRectF(0, 2, 147, 55), QStringLiteral("稍后更新"), 18, kGoldDark);
            saveImage(o, q, d + "updatelater.png", img);
        }
        saveImage(o, q, d + "close.png", closeButton(38));
    }
    // System messages 644 x 446.
    {
        const QString d = QStringLiteral("systemMsg/images/systemmsg/");
        const QString q = QStringLiteral("systemMsg");
        QImage bg = dialogBackground(644, 446, 20);
        {
            // The ribbon is baked in at x 185, which centres 274 px on 644: (644 - 274) / 2 = 185.
            QPainter p(&bg);
            setup(p);
            // no title widget here: the ribbon belongs to the background
            p.drawImage(QPointF(185, 0), titleRibbon(274, 64, QStringLiteral("消息中心")));
            // sidebar behind the tab button
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xf3, 0xde, 0xa6));
            // The light sidebar fills the left column of the card.
            p.drawRoundedRect(QRectF(22, 80, 118, 346), 10, 10);
        }
        saveImage(o, q, d + "background.png", bg);
        {
            QImage img = canvas(480, 344);
            QPainter p(&img);
            setup(p);
            p.setPen(QPen(kGold, 1.5));
            p.setBrush(kWhite);
            p.drawRoundedRect(QRectF(1, 1, 478, 342), 10, 10);
            saveImage(o, q, d + "ls_bg.png", img);
        }
        saveImage(o, q, d + "closebtn.png", closeButton(42));
        {
            QImage img = canvas(116, 60);
            QPainter p(&img);
            setup(p);
            p.setPen(QPen(kGold, 2));
            p.setBrush(kCream);
            p.drawRoundedRect(QRectF(2, 4, 112, 48), 10, 10);
            p.setPen(Qt::NoPen);
            p.setBrush(kGold);
            p.drawRoundedRect(QRectF(2, 12, 6, 32), 3, 3);
            QPolygonF tip;
            // A small gold tip points right, off the button's edge.
            tip << QPointF(114, 20) << QPointF(114, 36) << QPointF(116, 28);
            p.drawPolygon(tip);
            saveImage(o, q, d + "msgbtn.png", img);
        }
    }
}

// ---------------------------------------------------------------- web dialog
void drawWeb()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("web/images/web/");
    const QString q = QStringLiteral("web");
    saveImage(o, q, d + "close.png", closeButton(42));
    // border and spoilborder share one background; the second adds bulbs around its frame.
    saveImage(o, q, d + "border.png", dialogBackground(655, 446, 22, 10));
    {
        QImage img = dialogBackground(655, 446, 22, 10);
        QPainter p(&img);
        setup(p);
        bulbs(p, QRectF(6, 29, 643, 411), 40, 2);
        saveImage(o, q, d + "spoilborder.png", img);
    }
    {
        // Trophy shelves behind the spoils page.
        QImage img = canvas(602, 380);
        QPainter p(&img);
        setup(p);
        QLinearGradient g(0, 0, 0, 380);
        g.setColorAt(0, QColor(0xff, 0xf4, 0xcf));
        g.setColorAt(1, QColor(0xf6, 0xdc, 0x98));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, 602, 380), 10, 10);
        // Shelves at y 120, 240 and 360, each an 8 px board with a 3 px darker lip below.
        for (int y : {120, 240, 360}) {
            p.setBrush(QColor(0xc9, 0x95, 0x48));
            p.drawRect(QRectF(10, y, 582, 8));
            p.setBrush(QColor(0xa8, 0x7a, 0x22));
            p.drawRect(QRectF(10, y + 8, 582, 3));
        }
        for (int i = 0; i < 5; ++i) {
            // Faint trophies, at alpha 70, stand on the first shelf, 120 px apart.
            trophyIcon(p, QRectF(40 + i * 120, 80, 30, 36), QColor(0xd9, 0xa9, 0x41, 70));
        }
        saveImage(o, q, d + "spoilsbg.png", img);
    }
    {
        QImage img = canvas(644, 623);
        QPainter p(&img);
        setup(p);
        darkPanel(p, QRectF(1, 1, 642, 621), 20, 3);
        bulbs(p, QRectF(10, 10, 624, 603), 44, 2.2);
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        // A white square area above the caption, inside the bulbs.
        p.drawRoundedRect(QRectF(48, 30, 550, 545), 10, 10);
        drawText(p, QRectF(0, 580, 644, 30), QStringLiteral("打开手机扫一扫，登录 Quillora"), 15, kGoldLight);
        saveImage(o, q, d + "login_bg.png", img);
    }
    // Title pictures of the pages, 274 x 64 each; none_title carries no words.
    const std::vector<std::pair<const char*, QString>> titles = {
        {"none_title", QString()},
        {"my_spoils", QStringLiteral("我的战利品")},
        {"wawa_manage", QStringLiteral("娃娃管理")},
        {"task", QStringLiteral("每日任务")},
        {"invite", QStringLiteral("邀请好友")},
        {"fish_ball_market", QStringLiteral("鱼丸商城")},
        {"personal_center", QStringLiteral("个人中心")},
        {"share_goload", QStringLiteral("分享有礼")},
        {"download", QStringLiteral("下载App")},
        {"recharse", QStringLiteral("充值")},
        {"presignin", QStringLiteral("每日签到")},
        {"othersspoils", QStringLiteral("TA的战利品")},
        {"service", QStringLiteral("客服中心")},
        {"share_success_title", QStringLiteral("炫耀一下")},
        {"share_fail_title", QStringLiteral("求助好友")},
        {"doll_detail", QStringLiteral("娃娃详情")},
        {"game_record", QStringLiteral("游戏记录")},
        {"complain", QStringLiteral("投诉")},
        {"report_title", QStringLiteral("举报")},
    };
    for (const auto& t : titles) {
        QImage img = titleRibbon(274, 64, t.second);
        // Only the wordless title gets the holding claw, centred on the ribbon: 122 + 15 = 137 =
        // 274 / 2.
        if (t.second.isEmpty()) {
            QPainter p(&img);
            setup(p);
            clawGlyph(p, QRectF(122, 12, 30, 40), kGoldLight, true);
        }
        saveImage(o, q, d + t.first + ".png", img);
    }
}

// ---------------------------------------------------------------- badges
void drawTips()
{
    Output& o = g_morvik;
    const QString d = QStringLiteral("tips/images/tips/");
    const QString q = QStringLiteral("tips");
    QStringList names;
    for (int n = 1; n <= 9; ++n) {
        names << QString::number(n);
    }
    // Badges 1 to 9, then 9+.
    names << QStringLiteral("9+");
    for (const QString& n : names) {
        QImage img = canvas(20, 20);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kWhite, 1.5));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(1, 1, 18, 18));
        // 9+ has two characters, so it gets 10 px instead of 12.
        drawText(p, QRectF(0, 0, 20, 20), n, n.size() > 1 ? 10 : 12, kWhite);
        saveImage(o, q, d + n + ".png", img);
    }
}

// ---------------------------------------------------------------- crash dialog
void drawCrashDialog()
{
    Output& o = g_ferrolet;
    const QString q = QStringLiteral("ferrolet");
    // With the /res prefix and the aliases below, these pictures are addressed as :/res/ plus
    // their bare name, although the files lie under images/.
    o.qrcPrefix[q] = QStringLiteral("/res");
    {
        // 330 x 192, drawn at its own size (a background image).
        QImage img = canvas(330, 192);
        QPainter p(&img);
        setup(p);
        p.setPen(QPen(kGold, 3));
        p.setBrush(kCream);
        p.drawRoundedRect(QRectF(1.5, 1.5, 327, 189), 16, 16);
        QPainterPath head;
        // A header 80 px high, cut at 64, keeps only the top corners round, above the gold line at
        // 62.
        head.addRoundedRect(QRectF(1.5, 1.5, 327, 80), 16, 16);
        QPainterPath cut;
        cut.addRect(QRectF(0, 0, 330, 64));
        head = head.intersected(cut);
        p.setPen(Qt::NoPen);
        QLinearGradient g(0, 0, 0, 64);
        g.setColorAt(0, kDark3);
        g.setColorAt(1, kDark);
        p.setBrush(g);
        p.drawPath(head);
        p.setBrush(kGold);
        // The gold line separates the dark header from the cream body.
        p.drawRect(QRectF(1.5, 62, 327, 2.5));
        // a dropped claw on each side of the title
        clawGlyph(p, QRectF(40, 12, 30, 44), kGreyLight, false);
        clawGlyph(p, QRectF(262, 12, 30, 44), kGreyLight, false);
        saveImage(o, q, QStringLiteral("images/crashView.png"), img, QStringLiteral("crashView.png"));
    }
    {
        QImage img = canvas(52, 27);
        QPainter p(&img);
        setup(p);
        drawText(p, QRectF(0, 0, 52, 27), QStringLiteral("哎呀"), 19, kGoldLight, kDark, 2.5);
        saveImage(o, q, QStringLiteral("images/crashWord.png"), img, QStringLiteral("crashWord.png"));
    }
    saveImage(o, q, QStringLiteral("images/closeBtn.png"), closeButton(42), QStringLiteral("closeBtn.png"));
    saveImage(o, q, QStringLiteral("images/OKBtn.png"), textButton(114, 38, QStringLiteral("我知道啦"), State::Normal, 14),
              QStringLiteral("OKBtn.png"));
    // Program icon: ten sizes, for the Windows resource script, and the
    // same file as the dialog's window icon elsewhere.
    std::vector<QImage> sizes;
    // Ten sizes: the 16 and 20 px ones use logoImage's claw-only design.
    for (int s : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        sizes.push_back(logoImage(s));
    }
    // The ICO lies in the root itself and is registered by hand, as writeIco registers nothing.
    writeIco(o.root + QStringLiteral("/ferrolet.ico"), sizes);
    o.qrcFiles[q] << QStringLiteral("ferrolet.ico");
}

}  // namespace

int main(int argc, char** argv)
{
    // A QGuiApplication is needed for the font database and for painting text.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The arguments include the program name, so exactly two folders are accepted. A usage error
    // exits with 2; a missing font exits with 1.
    if (args.size() != 3) {
        qCritical("usage: draw_resources <morvik32/resources folder> <ferrolet/resources folder>");
        return 2;
    }
    // The font is loaded from a fixed system path. The family name that the file reports, not the
    // default, is then used for all text, and nothing is drawn without it.
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
        g_family = QFontDatabase::applicationFontFamilies(id).first();
    } else {
        qWarning("WenQuanYi Micro Hei not found; the Chinese labels need it (fonts-wqy-microhei)");
        return 1;
    }
    // Absolute roots; every output path is a root plus a relative path.
    g_morvik.root = QDir(args.at(1)).absolutePath();
    g_ferrolet.root = QDir(args.at(2)).absolutePath();

    // All drawing comes first, because writeQrcFiles reads the lists that saveImage and the ICO
    // steps fill. A fatal error while drawing therefore leaves the old .qrc files untouched.
    drawMainWindow();
    drawRoomList();
    drawCountdown();
    drawGameBar();
    drawUserCard();
    drawDialogs();
    drawWeb();
    drawTips();
    drawCrashDialog();

    writeQrcFiles(g_morvik);
    writeQrcFiles(g_ferrolet);
    // The count covers PNG and ICO files only.
    qInfo("draw_resources: %d files written", g_written);
    return 0;
}
