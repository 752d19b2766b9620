#pragma once
// What the web dialog needs from its page view. The Qt WebEngine view that
// implements it lives in a library of its own (libmorvik_webview.so), loaded
// when the first page opens, so that starting the client never loads the
// browser engine.
#include <QString>
#include <QUrl>

class QObject;
class QWidget;

namespace web::ui {

class view_port
{
public:
    virtual ~view_port() = default;

    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // The address the view shows or is loading.
    virtual QUrl url() const = 0;
    virtual void set_transparent() = 0;
    // Publishes the object on a QWebChannel owned by the page.
    virtual void attach(QObject* object, const QString& name) = 0;
    // Every dialog starts without cookies and keeps none on disk.
    virtual void reset_cookies() = 0;
};

// The entry of the view library: a new view_port whose widget has the parent.
using create_view_fn = view_port* (*)(QWidget* parent);
inline constexpr const char* kViewLibrary = "libmorvik_webview.so";
inline constexpr const char* kViewEntry = "morvik_web_create_view";

} // namespace web::ui
