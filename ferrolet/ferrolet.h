#pragma once
// The crash dialog program's start-up pieces.
#include <QString>

#include <optional>
#include <string>

// Proves a start by the client; also the name of the single-instance lock.
extern const char* const crashDialogToken;

// True for the first copy, which then holds the lock until it exits; a lock
// that cannot be made at all also counts as the first copy.
bool isSingleInstance();
// True when argv[1] is the crash-dialog token, whatever its letter case.
bool isLaunchedByMainProgram(int argc, char** argv);
// Lets the window follow the desktop's scaling; before the application exists.
void setProcessDpiUnaware();
// Edits the compatibility-layer value of this executable, where the system
// keeps one (Windows); elsewhere there is no such value and nothing happens.
void fixAppCompatDpiLayer();
// The layer-flag rule: a value holding "HIGHDPIAWARE" (else "GDIDPISCALING
// DPIUNAWARE"), compared in ASCII upper case, gets its first such flag
// replaced by "DPIUNAWARE"; every other flag stays. Nothing: no change due.
std::optional<QString> fixedLayerValue(const QString& value);
// Starts `exePath` with one argument, without waiting. True when it started.
bool startProcess(const std::string& exePath, const std::string& args);
