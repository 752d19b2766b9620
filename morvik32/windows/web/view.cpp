#include "view.h"

#include "page_drawing.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace web::ui {
namespace {

// Without the GPU the engine hands over finished bitmaps; putting them on
// screen through GL (a software GL where there is no GPU) costs a context,
// shader builds and a GL composition of the window on the GUI thread before
// the first page shows. Qt Quick's software renderer paints the same pixels.
// Must be chosen before the engine and the first view start; a backend the
// user chose is kept.
void choose_scene_renderer()
{
    static bool chosen = false;
    if (chosen)
        return;
    chosen = true;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE")
        || !QQuickWindow::sceneGraphBackend().isEmpty())
        return;
    if (pages_drawn_in_software())
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

} // namespace

view::view(QWidget* parent) : QWebEngineView(parent)
{
    choose_scene_renderer();
    profile_ = new QWebEngineProfile(this);
    setPage(new QWebEnginePage(profile_, this));
    connect(this, &QWebEngineView::loadStarted, this, &view::on_load_started);
    connect(this, &QWebEngineView::loadProgress, this, &view::on_load_progress);
    connect(this, &QWebEngineView::loadFinished, this, &view::on_load_finished);
}

view::~view()
{
    // A profile must outlive its pages.
    delete page();
    delete profile_;
}

void view::load(const QUrl& url)
{
    QWebEngineView::load(url);
}

QUrl view::url() const
{
    return page()->url();
}

void view::set_transparent()
{
    page()->setBackgroundColor(Qt::transparent);
}

void view::attach(QObject* object, const QString& name)
{
    auto* channel = new QWebChannel(page());
    channel->registerObject(name, object);
    page()->setWebChannel(channel);
}

void view::reset_cookies()
{
    profile_->cookieStore()->deleteAllCookies();
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
}

void view::on_load_started() {}

void view::on_load_progress(int) {}

void view::on_load_finished(bool) {}

} // namespace web::ui

extern "C" Q_DECL_EXPORT web::ui::view_port* morvik_web_create_view(QWidget* parent)
{
    return new web::ui::view(parent);
}
