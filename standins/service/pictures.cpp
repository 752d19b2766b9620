#include "pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdlib>
#include <future>

namespace standin {
namespace {

QColor rgb(unsigned v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

std::string to_png(const QImage& img)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return data.toStdString();
}

QFont ui_font(int px, bool bold)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void eyes_and_mouth(QPainter& p, const QPointF& c, qreal r, bool light)
{
    const QColor ink = light ? QColor(250, 250, 250) : QColor(40, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(c.x() - r * 0.35, c.y() - r * 0.05), r * 0.11, r * 0.13);
    p.drawEllipse(QPointF(c.x() + r * 0.35, c.y() - r * 0.05), r * 0.11, r * 0.13);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x() - r * 0.32, c.y() - r * 0.1), r * 0.04, r * 0.04);
    p.drawEllipse(QPointF(c.x() + r * 0.38, c.y() - r * 0.1), r * 0.04, r * 0.04);
    QPen pen(ink, qMax<qreal>(1.5, r * 0.05), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r * 0.18, c.y() + r * 0.08, r * 0.36, r * 0.25), 200 * 16, 140 * 16);
}

void cheeks(QPainter& p, const QPointF& c, qreal r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    QColor col = colour;
    col.setAlpha(170);
    p.setBrush(col);
    p.drawEllipse(QPointF(c.x() - r * 0.6, c.y() + r * 0.2), r * 0.14, r * 0.1);
    p.drawEllipse(QPointF(c.x() + r * 0.6, c.y() + r * 0.2), r * 0.14, r * 0.1);
}

// A plush toy sitting in the middle of the area.
void draw_doll(QPainter& p, const QRectF& area, const Doll& d)
{
    const QColor body = rgb(d.body);
    const QColor accent = rgb(d.accent);
    const QColor outline = body.darker(150);
    const qreal s = qMin(area.width(), area.height());
    const QPointF centre = area.center();
    const qreal r = s * 0.24; // head radius
    const QPointF head(centre.x(), centre.y() - s * 0.1);
    const QPointF torso(centre.x(), centre.y() + s * 0.22);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(outline, qMax<qreal>(1.0, s * 0.008)));

    // Shadow under the toy.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QPointF(centre.x(), centre.y() + s * 0.42), s * 0.3, s * 0.05);
    p.restore();

    // Ears or top features first, so the head covers their base.
    switch (d.shape) {
    case DollShape::Bear:
    case DollShape::Totoro:
        p.setBrush(body);
        p.drawEllipse(QPointF(head.x() - r * 0.8, head.y() - r * 0.8), r * 0.33, r * (d.shape == DollShape::Totoro ? 0.5 : 0.33));
        p.drawEllipse(QPointF(head.x() + r * 0.8, head.y() - r * 0.8), r * 0.33, r * (d.shape == DollShape::Totoro ? 0.5 : 0.33));
        break;
    case DollShape::Rabbit:
        p.setBrush(body);
        p.drawEllipse(QRectF(head.x() - r * 0.6, head.y() - r * 2.1, r * 0.45, r * 1.5));
        p.drawEllipse(QRectF(head.x() + r * 0.15, head.y() - r * 2.1, r * 0.45, r * 1.5));
        p.setBrush(accent.lighter(105));
        p.drawEllipse(QRectF(head.x() - r * 0.5, head.y() - r * 1.9, r * 0.25, r * 1.1));
        p.drawEllipse(QRectF(head.x() + r * 0.25, head.y() - r * 1.9, r * 0.25, r * 1.1));
        break;
    case DollShape::Cat:
    case DollShape::Mouse: {
        const qreal tall = d.shape == DollShape::Mouse ? 1.9 : 1.3;
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath ear;
            ear.moveTo(head.x() + side * r * 0.25, head.y() - r * 0.8);
            ear.lineTo(head.x() + side * r * 0.95, head.y() - r * tall);
            ear.lineTo(head.x() + side * r * 0.9, head.y() - r * 0.2);
            ear.closeSubpath();
            p.setBrush(body);
            p.drawPath(ear);
            if (d.shape == DollShape::Mouse) {
                QPainterPath tip;
                tip.moveTo(head.x() + side * r * 0.75, head.y() - r * (tall - 0.45));
                tip.lineTo(head.x() + side * r * 0.95, head.y() - r * tall);
                tip.lineTo(head.x() + side * r * 0.93, head.y() - r * (tall - 0.5));
                tip.closeSubpath();
                p.setBrush(accent);
                p.drawPath(tip);
            }
        }
        break;
    }
    default:
        break;
    }

    // Body with two arms and feet.
    p.setBrush(body);
    if (d.shape == DollShape::Sponge) {
        p.drawRoundedRect(QRectF(torso.x() - s * 0.2, torso.y() - s * 0.1, s * 0.4, s * 0.26), s * 0.03, s * 0.03);
        p.setBrush(accent);
        p.drawRect(QRectF(torso.x() - s * 0.2, torso.y() + s * 0.08, s * 0.4, s * 0.08));
    } else {
        p.drawEllipse(torso, s * 0.22, s * 0.2);
        p.drawEllipse(QPointF(torso.x() - s * 0.22, torso.y() - s * 0.02), s * 0.07, s * 0.11);
        p.drawEllipse(QPointF(torso.x() + s * 0.22, torso.y() - s * 0.02), s * 0.07, s * 0.11);
        const QColor feet = d.shape == DollShape::Duck || d.shape == DollShape::Penguin ? accent : body;
        p.setBrush(feet);
        p.drawEllipse(QPointF(torso.x() - s * 0.11, torso.y() + s * 0.18), s * 0.08, s * 0.05);
        p.drawEllipse(QPointF(torso.x() + s * 0.11, torso.y() + s * 0.18), s * 0.08, s * 0.05);
        // Belly patch.
        QColor belly = (d.shape == DollShape::Penguin || d.shape == DollShape::Totoro) ? QColor(245, 242, 232) : body.lighter(118);
        if (d.shape == DollShape::Bear && d.accent == 0xD8322E) // the red shirt of the honey bear
            belly = accent;
        p.setBrush(belly);
        p.drawEllipse(torso, s * 0.13, s * 0.12);
    }

    // Head.
    p.setBrush(body);
    if (d.shape == DollShape::Sponge) {
        QRectF sq(head.x() - r * 1.1, head.y() - r, r * 2.2, r * 2.0);
        p.drawRoundedRect(sq, r * 0.15, r * 0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(body.darker(118));
        for (int i = 0; i < 6; ++i)
            p.drawEllipse(QPointF(sq.left() + sq.width() * (0.15 + 0.14 * i), sq.top() + sq.height() * ((i % 2) ? 0.82 : 0.15)), r * 0.08, r * 0.06);
    } else {
        p.drawEllipse(head, r * (d.shape == DollShape::Totoro ? 1.05 : 1.0), r * 0.92);
    }
    if (d.shape == DollShape::Cat && d.body == 0x2E9BE6) { // white face of the blue cat
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(QPointF(head.x(), head.y() + r * 0.15), r * 0.78, r * 0.68);
    }
    if (d.shape == DollShape::Bear) { // muzzle
        p.setPen(Qt::NoPen);
        p.setBrush(d.body == 0x262626 ? QColor(250, 250, 250) : body.lighter(130));
        p.drawEllipse(QPointF(head.x(), head.y() + r * 0.3), r * 0.35, r * 0.25);
        p.setBrush(QColor(40, 30, 30));
        p.drawEllipse(QPointF(head.x(), head.y() + r * 0.2), r * 0.1, r * 0.07);
    }
    if (d.shape == DollShape::Duck || d.shape == DollShape::Penguin) { // beak
        p.setPen(Qt::NoPen);
        if (d.shape == DollShape::Penguin) {
            p.setBrush(QColor(245, 242, 232));
            p.drawEllipse(QPointF(head.x(), head.y() + r * 0.1), r * 0.75, r * 0.65);
        }
        p.setBrush(accent);
        p.drawEllipse(QPointF(head.x(), head.y() + r * 0.35), r * 0.3, r * 0.14);
    }
    eyes_and_mouth(p, head, r, false);
    if (d.shape == DollShape::Mouse || d.shape == DollShape::Bear)
        cheeks(p, head, r, d.shape == DollShape::Mouse ? QColor(230, 50, 40) : accent);
    else
        cheeks(p, head, r, QColor(255, 120, 140));
    if (d.shape == DollShape::Cat && d.body == 0xFAFAFA) { // bow
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        const QPointF bow(head.x() + r * 0.6, head.y() - r * 0.65);
        p.drawEllipse(QPointF(bow.x() - r * 0.2, bow.y()), r * 0.22, r * 0.15);
        p.drawEllipse(QPointF(bow.x() + r * 0.2, bow.y()), r * 0.22, r * 0.15);
        p.setBrush(QColor(255, 220, 60));
        p.drawEllipse(bow, r * 0.08, r * 0.08);
    }
}

QImage doll_card(const Doll& d, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient bg(QPointF(w / 2.0, h / 2.5), qMax(w, h) * 0.75);
    bg.setColorAt(0, QColor(255, 252, 240));
    bg.setColorAt(1, rgb(d.body).lighter(140));
    p.fillRect(img.rect(), bg);
    draw_doll(p, QRectF(0, 0, w, h), d);
    p.end();
    return img;
}

QImage detail_picture(const Doll& d, int which)
{
    const int w = 560, h = 400;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(255, 250, 235));
    bg.setColorAt(1, rgb(d.body).lighter(150));
    p.fillRect(img.rect(), bg);
    if (which == 1) {
        draw_doll(p, QRectF(150, 20, 260, 300), d);
        p.setPen(QColor(130, 90, 48));
        p.setFont(ui_font(30, true));
        p.drawText(QRectF(0, 320, w, 50), Qt::AlignCenter, QString::fromStdString(d.name));
    } else {
        draw_doll(p, QRectF(30, 60, 240, 280), d);
        p.setPen(QColor(130, 90, 48));
        p.setFont(ui_font(22, false));
        const QString lines = QStringLiteral("尺寸：%1\n品牌：%2\n适龄：%3\n填充：%4\n材质：%5")
                                  .arg(QString::fromStdString(d.size), QString::fromStdString(d.brand),
                                       QString::fromStdString(d.suitAge), QString::fromStdString(d.filler),
                                       QString::fromStdString(d.material));
        p.drawText(QRectF(300, 80, 240, 240), Qt::AlignLeft | Qt::AlignVCenter, lines);
    }
    p.end();
    return img;
}

QImage banner_picture(int n, const Doll& d)
{
    const int w = 540, h = 220;
    static const unsigned colours[][2] = {{0xFF8A65, 0xFFD54F}, {0x64B5F6, 0xB39DDB}, {0x81C784, 0xFFF176}};
    static const char* titles[] = {"新人首充送100金币", "周末抓娃娃 双倍鱼丸", "邀请好友 一起来抓"};
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, rgb(colours[(n - 1) % 3][0]));
    bg.setColorAt(1, rgb(colours[(n - 1) % 3][1]));
    p.fillRect(img.rect(), bg);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    for (int i = 0; i < 7; ++i)
        p.drawEllipse(QPointF(40 + i * 70, 30 + (i % 3) * 60), 12 + (i % 4) * 5, 12 + (i % 4) * 5);
    draw_doll(p, QRectF(330, 10, 200, 200), d);
    p.setPen(Qt::white);
    p.setFont(ui_font(32, true));
    p.drawText(QRectF(24, 40, 320, 140), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QString::fromUtf8(titles[(n - 1) % 3]));
    p.end();
    return img;
}

// A square code picture for the download-the-app popup.
QImage download_code()
{
    const int cells = 29, cell = 4, w = cells * cell;
    QImage img(w, w, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    unsigned seed = 17121915u;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) & 1)
                p.fillRect(x * cell, y * cell, cell, cell, Qt::black);
        }
    auto finder = [&](int cx, int cy) {
        p.fillRect(cx * cell, cy * cell, 7 * cell, 7 * cell, Qt::black);
        p.fillRect((cx + 1) * cell, (cy + 1) * cell, 5 * cell, 5 * cell, Qt::white);
        p.fillRect((cx + 2) * cell, (cy + 2) * cell, 3 * cell, 3 * cell, Qt::black);
    };
    finder(0, 0);
    finder(cells - 7, 0);
    finder(0, cells - 7);
    p.end();
    return img;
}

QImage portrait_picture(int uid)
{
    const int s = 120;
    static const unsigned palette[] = {0x4FA3E0, 0xF48FB1, 0xFFB74D, 0xBA68C8, 0x4DB6AC, 0xFF8A65, 0x90A4AE, 0xA1887F, 0x7986CB, 0xAED581};
    const QColor base = rgb(palette[static_cast<unsigned>(uid) % 10]);
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), base.lighter(150));
    p.setPen(Qt::NoPen);
    // Shoulders and a face with hair; hair colour and style vary with the uid.
    p.setBrush(base);
    p.drawEllipse(QPointF(s / 2.0, s * 1.05), s * 0.45, s * 0.32);
    const QColor hair = (uid % 3 == 0) ? QColor(60, 40, 30) : (uid % 3 == 1 ? QColor(30, 30, 30) : QColor(120, 70, 40));
    p.setBrush(hair);
    p.drawEllipse(QPointF(s / 2.0, s * 0.42), s * 0.3, s * 0.3);
    if (uid % 2 == 0)
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.4, s * 0.6, s * 0.42), s * 0.12, s * 0.12);
    p.setBrush(QColor(255, 224, 196));
    p.drawEllipse(QPointF(s / 2.0, s * 0.5), s * 0.23, s * 0.25);
    eyes_and_mouth(p, QPointF(s / 2.0, s * 0.5), s * 0.23, false);
    p.end();
    return img;
}

// A GIF of one 1 x 1 frame on a canvas of side x side.
std::string gif_on_canvas(int side)
{
    std::string bytes = "GIF89a";
    auto word = [&](int v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
    };
    word(side);
    word(side);
    bytes += std::string("\x80\x00\x00", 3);               // a two-colour table follows
    bytes += std::string("\xff\x00\x00\x00\x00\xff", 6);   // red, blue
    bytes += ',';
    word(0);
    word(0);
    word(1);
    word(1);
    bytes += '\0';
    bytes += std::string("\x02\x02\x44\x01\x00", 5);       // codes: clear, 0, end
    bytes += ';';
    return bytes;
}

// An icon file whose one entry says 16 x 16 and holds `png`.
std::string icon_holding(const std::string& png)
{
    std::string bytes;
    auto put = [&](unsigned v, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0, 2);
    put(1, 2); // icon
    put(1, 2); // one entry
    put(16, 1);
    put(16, 1);
    put(0, 2);
    put(1, 2);
    put(32, 2);
    put(static_cast<unsigned>(png.size()), 4);
    put(22, 4);
    return bytes + png;
}

} // namespace

bool PictureStore::form_from_name(const std::string& name, DollForm* form)
{
    if (name == "png")
        *form = DollForm::Png;
    else if (name == "gif_canvas")
        *form = DollForm::GifCanvas;
    else if (name == "icon")
        *form = DollForm::Icon;
    else
        return false;
    return true;
}

void PictureStore::replace_dolls(const std::vector<Doll>& dolls, int side, DollForm form)
{
    // Big pictures take a while to draw: one thread per doll.
    std::vector<std::future<std::string>> drawn;
    for (const Doll& d : dolls)
        drawn.push_back(std::async(std::launch::async, [&d, side, form] {
            if (form == DollForm::GifCanvas)
                return gif_on_canvas(side);
            const std::string png = to_png(doll_card(d, side, side));
            return form == DollForm::Icon ? icon_holding(png) : png;
        }));
    std::map<std::string, std::string> replaced;
    for (size_t i = 0; i < dolls.size(); ++i)
        replaced["doll/" + std::to_string(dolls[i].id) + ".png"] = drawn[i].get();
    std::lock_guard<std::mutex> lock(mutex_);
    replaced_ = std::move(replaced);
}

void PictureStore::restore_dolls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    replaced_.clear();
}

const char* PictureStore::broken_bytes()
{
    return "<html><body>this is not a picture</body></html>";
}

void PictureStore::draw(const std::vector<Doll>& dolls)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Doll& d : dolls) {
        const std::string id = std::to_string(d.id);
        images_["doll/" + id + ".png"] = to_png(doll_card(d, 300, 300));
        images_["doll/" + id + "_icon.png"] = to_png(doll_card(d, 96, 96));
        images_["detail/" + id + "_1.png"] = to_png(detail_picture(d, 1));
        images_["detail/" + id + "_2.png"] = to_png(detail_picture(d, 2));
    }
    for (int n = 1; n <= 3 && !dolls.empty(); ++n)
        images_["banner/" + std::to_string(n) + ".png"] = to_png(banner_picture(n, dolls[(n * 4 - 1) % dolls.size()]));
    images_["morvik"] = to_png(download_code());
    images_["broken.png"] = broken_bytes();
}

bool PictureStore::image(const std::string& name, std::string* bytes) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = replaced_.find(name);
    if (it != replaced_.end()) {
        *bytes = it->second;
        return true;
    }
    it = images_.find(name);
    if (it == images_.end())
        return false;
    *bytes = it->second;
    return true;
}

bool PictureStore::avatar(const std::string& name, std::string* bytes)
{
    // "portrait/<uid>.png" with a positive decimal uid.
    static const std::string prefix = "portrait/";
    static const std::string suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int uid = std::atoi(digits.c_str());
    if (uid <= 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = avatars_.find(name);
    if (it == avatars_.end())
        it = avatars_.emplace(name, to_png(portrait_picture(uid))).first;
    *bytes = it->second;
    return true;
}

} // namespace standin
