#pragma once
// The steps of the client's start-up that run before and around the
// application object.
#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <functional>

namespace morvik::startup {

inline constexpr const char* kMicroClientName = "morvik-micro";
inline constexpr const char* kMicroClientTitle = "Quillora微端";
inline constexpr int kMicroClientMessage = 1025;
inline constexpr const char* kInstanceName = "win-app-{8D8A2616-B4D3-46E6-B706-EEF96BEA48A8}";
inline constexpr int kExitAnotherInstance = 1;
// No private folder for the instance lock could be had at all.
inline constexpr int kExitCannotStart = 2;

// Tells the companion micro-client we start; pauses 100 ms when it heard us.
bool notifyMicroClient();
// True when another instance already runs (then this one must leave).
bool takeInstanceMutex(const char* name);
// After takeInstanceMutex: true when no lock could be made at all (which is
// never taken for another instance).
bool instanceLockFailed();
// Says on stderr and in the log why the client cannot start; the exit code.
int refuseToStart();
// Logs why the lock sits outside the usual folder, if it does.
void logInstanceLockNote();
void restoreRunningInstance(const char* name);
// Starts answering restore requests of later instances.
void listenForRestore(const char* name, std::function<void()> on_restore);

// One-time question whether to follow the system's screen scaling.
// `ask` shows the question and returns true for OK (injectable for tests).
void askScreenScaling(const std::function<bool()>& ask = {});
void applyScreenScaling();

bool installCrashHandler();
// Logs why crash records cannot be written, when the handler refused its
// folder (the log is not set up yet when it is installed).
void logCrashHandlerNote();

// Removes log files created more than `max_days` whole days before `now`.
// `created` reads an entry's creation time (birth time, else last change).
int pruneLogs(const QString& dir, const QDateTime& now, int max_days = 10,
              const std::function<QDateTime(const QFileInfo&)>& created = {});
// Appends the "New instance" banner to today's log file.
bool writeStartBanner(const QString& file);
void logBuildInfo();

// Maps the Windows UI font onto an installed CJK font.
void substituteFonts();

} // namespace morvik::startup
