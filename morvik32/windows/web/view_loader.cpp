#include "view_loader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QOpenGLContext>

// Qt's own set-up of WebEngine makes the process-wide shared GL context
// through this (QtGui exports it; QtWebEngine calls it the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace web::ui {
namespace {

std::function<view_port*(QWidget*)>& factory()
{
    static std::function<view_port*(QWidget*)> f;
    return f;
}

create_view_fn g_entry = nullptr;
bool g_tried = false;

// WebEngine shares GL contexts with the widgets through the global share
// context, which Qt makes at start when AA_ShareOpenGLContexts is set: that
// would load the GL driver before any page. It is made here instead, before
// the engine's library is loaded, as QtWebEngine::initialize() would.
QOpenGLContext* g_shareContext = nullptr;

// At the application's end, while the platform that made it still exists.
void drop_share_context()
{
    qt_gl_set_global_share_context(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

void make_share_context()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        qWarning() << "web view: no shared GL context; pages draw in software";
        delete context;
        return;
    }
    g_shareContext = context;
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(drop_share_context);
}

} // namespace

void set_view_factory(std::function<view_port*(QWidget*)> f)
{
    factory() = std::move(f);
}

bool view_library_loaded()
{
    return g_entry != nullptr;
}

view_port* make_view(QWidget* parent)
{
    if (factory())
        return factory()(parent);
    if (!g_tried) {
        g_tried = true;
        make_share_context();
        // By absolute path from the program's folder, never the search path.
        QLibrary library(QCoreApplication::applicationDirPath() + "/" + kViewLibrary);
        if (library.load())
            g_entry = reinterpret_cast<create_view_fn>(library.resolve(kViewEntry));
        if (!g_entry)
            qWarning().noquote() << "web view library not loaded:" << library.errorString();
    }
    if (g_entry) {
        if (view_port* v = g_entry(parent))
            return v;
    }
    return new blank_view(parent);
}

} // namespace web::ui
