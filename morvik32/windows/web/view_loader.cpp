#include "view_loader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>

namespace web::ui {
namespace {

std::function<view_port*(QWidget*)>& factory()
{
    static std::function<view_port*(QWidget*)> f;
    return f;
}

create_view_fn g_entry = nullptr;
bool g_tried = false;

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
