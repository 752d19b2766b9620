/*
 * Registers a gtest global environment that loads the client's built-in pictures and maps its
 * fonts before any test runs. It also supplies image helpers for widget tests: filled canvases, a
 * picture painted onto a background, exact and tolerant pixel checks over a rectangle, a font
 * builder and an optional PNG dump. The pixel checks walk QRect's inclusive bounds, so the
 * rectangle should lie inside the image.
 */
#include "ui_test_util.h"

#include "mainwindow/startup.h"
#include "morvik_resources.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace uitest {

namespace {

// The program maps the Windows UI font and registers its pictures at start;
// the tests do the same before any painter is made.
class ClientStart : public ::testing::Environment
{
public:
    void SetUp() override
    {
        morvik_init_resources();
        morvik::startup::substituteFonts();
    }
};

// AddGlobalTestEnvironment takes ownership of the environment. Initialising a namespace-scope
// constant with its result performs the registration during static initialisation, before
// RUN_ALL_TESTS runs.
const auto* const kClientStart = ::testing::AddGlobalTestEnvironment(new ClientStart);

} // namespace

QImage canvas(QSize size, const QColor& fill)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage pictureOver(const QImage& picture, const QColor& background, QSize size, const QRect& target)
{
    QImage image = canvas(size, background);
    QPainter painter(&image);
    painter.drawImage(target, picture);
    return image;
}

bool sameRegion(const QImage& a, const QImage& b, const QRect& rect)
{
    // Both crops are converted to plain ARGB32 first because QImage equality also compares
    // formats, so images painted in different formats still match when their colours agree.
    const QImage left = a.copy(rect).convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.copy(rect).convertToFormat(QImage::Format_ARGB32);
    return left == right;
}

bool allPixels(const QImage& image, const QRect& rect, const QColor& colour)
{
    // rgba() includes alpha, so the same RGB at another opacity fails the check.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y).rgba() != colour.rgba())
                return false;
    return true;
}

int countNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Alpha is ignored. With tolerance 8, the pixel (200,100,50) counts for colour
            // (192,108,50) but not for (191,100,50).
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

QFont yahei(int pixelSize, int weight)
{
    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void snapshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("MORVIK_UI_SNAPSHOT_DIR");
    // With the variable unset nothing is written, so ordinary runs leave no files; mkpath also
    // creates missing parent folders.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(dir + "/" + name + ".png");
}

} // namespace uitest
