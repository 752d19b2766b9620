// The first web page of a run, as in the client: the browser engine comes
// from its library only then, and is set up as Qt asks for an engine loaded
// late (a shared GL context before the engine), with no GL driver before.
#include "wait_for.h"
#include "windows/web/view_loader.h"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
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
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    std::unique_ptr<web::ui::view_port> view(web::ui::make_view(&window));
    view->widget()->resize(400, 300);
    view->widget()->show();
    view->load(QUrl("data:text/html,<p>hello</p>"));
    waitFor([] { return false; }, 1500);
    qInstallMessageHandler(previous);

    ASSERT_TRUE(web::ui::view_library_loaded());
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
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
