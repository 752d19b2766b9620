#include "view_loader.h"

#include "page_drawing.h"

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
bool g_prepared = false;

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

void name_share_context(QOpenGLContext* context)
{
    g_shareContext = context;
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(drop_share_context);
}

void make_share_context()
{
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        qWarning() << "web view: no shared GL context; pages draw in software";
        delete context;
        return;
    }
    name_share_context(context);
}

// Once, before the engine's library is mapped (its loading checks for a
// share context).
void prepare_engine()
{
    if (g_prepared)
        return;
    g_prepared = true;
    if (QOpenGLContext::globalShareContext())
        return;
    if (!pages_drawn_in_software()) {
        make_share_context();
        return;
    }
    // Pages drawn in software need no GL in this process, but the engine
    // still asks the X connection for a GLX configuration, which loads the
    // GL driver (tens of ms and MB) for nothing. The connection picks its GL
    // integration once, when first asked: asked now with none chosen, it
    // never loads one. Only for that moment, so that no program started
    // later inherits the choice; one the user made is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    // The engine's library only checks that a share context is named; an
    // uncreated one loads nothing and nothing draws with it.
    name_share_context(new QOpenGLContext);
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
        prepare_engine();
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
