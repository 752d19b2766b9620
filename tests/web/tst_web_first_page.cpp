// The first web page of a run, as in the client: the browser engine comes
// from its library only then, and is set up as Qt asks for an engine loaded
// late (a share context named before the engine), with no GL driver before.
// Run twice: with the engine's GPU off, where no GL driver is ever loaded,
// and with it on, where the shared GL context comes with the first page.
#include "wait_for.h"
#include "windows/web/page_drawing.h"
#include "windows/web/view_loader.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool glDriverMapped()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libGLX_mesa") || text.contains("libLLVM");
}

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

} // namespace

TEST(WebFirstPage, TheEngineIsSetUpAsQtAsksOnlyWhenTheFirstPageOpens)
{
    const bool software = web::ui::pages_drawn_in_software();
    ASSERT_FALSE(web::ui::view_library_loaded());
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(glDriverMapped());

    logLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logLines() << text; });
    // As the web dialog does: the page's window is made after this.
    if (!software)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    QWidget pageWindow;
    pageWindow.resize(400, 300);
    std::unique_ptr<web::ui::view_port> view(web::ui::make_view(&pageWindow));
    QSignalSpy loaded(view->widget(), SIGNAL(loadFinished(bool)));
    view->widget()->resize(400, 300);
    pageWindow.show();
    view->load(QUrl("data:text/html,<body style='background:%23ff0000'></body>"));
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }, 30000));
    EXPECT_TRUE(loaded.first().at(0).toBool());
    // The page reaches the screen.
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage shot = pageWindow.screen()->grabWindow(pageWindow.winId()).toImage();
            return shot.pixelColor(200, 150) == QColor(255, 0, 0);
        },
        15000));
    qInstallMessageHandler(previous);

    ASSERT_TRUE(web::ui::view_library_loaded());
    ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_EQ(QOpenGLContext::globalShareContext()->isValid(), !software);
    EXPECT_EQ(glDriverMapped(), !software);
    EXPECT_EQ(QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets), software);
    for (const QString& line : logLines()) {
        // What Qt prints when the engine comes from a library loaded late
        // without a shared context, or when the attribute is set too late.
        EXPECT_FALSE(line.contains("initialized from a plugin")) << line.toStdString();
        EXPECT_FALSE(line.contains("used before QtWebEngine::initialize")) << line.toStdString();
        EXPECT_FALSE(line.contains("must be set before")) << line.toStdString();
    }
    view.reset();
}

int main(int argc, char** argv)
{
    // As the client starts: raster windows, nothing shared before the app.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
