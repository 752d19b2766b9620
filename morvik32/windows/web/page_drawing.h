#pragma once
// How the pages reach the screen, known before the browser engine starts.
// Shared by the dialog (no engine) and the view library, which must agree:
// pages drawn in software need no GL in the client at all.
#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

namespace web::ui {

// Pages are drawn in software when Qt Quick is told to draw in software, or,
// when it is told nothing, when the engine renders without the GPU. The
// engine reads its switches from the environment when set, else from the
// program's arguments.
inline bool pages_drawn_in_software(const QByteArray& quickBackend, const QByteArray& chromiumFlags,
                                    bool chromiumFlagsSet, const QStringList& arguments)
{
    if (!quickBackend.isEmpty())
        return quickBackend == "software" || quickBackend == "softwarecontext";
    if (chromiumFlagsSet)
        return chromiumFlags.simplified().split(' ').contains("--disable-gpu");
    return arguments.contains(QStringLiteral("--disable-gpu"));
}

inline bool pages_drawn_in_software()
{
    QByteArray backend = qgetenv("QT_QUICK_BACKEND");
    if (backend.isEmpty())
        backend = qgetenv("QMLSCENE_DEVICE");
    return pages_drawn_in_software(backend, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                                   qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"),
                                   QCoreApplication::arguments());
}

} // namespace web::ui
