#include "view.h"

#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace web::ui {

view::view(QWidget* parent) : QWebEngineView(parent)
{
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
