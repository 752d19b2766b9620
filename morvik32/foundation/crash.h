#pragma once
// Crash capture and the crash callback chain.
//
// The client installs the handler over its dumps folder at start-up. On a
// crash the handler writes a dump record (format in platform/linux/crash_linux.cpp)
// and starts the crash reporter program beside the client; the reporter runs
// the callback below in a healthy process: two upload tries, one log line,
// then the crash dialog `ferrolet` with the crash-dialog token.
#include <QString>

#include <memory>

namespace korrin::crash {

// Proves to `ferrolet` that the client started it; also its instance name.
extern const char16_t crashDialogToken[];
QString crash_dialog_token();

// File name of the crash reporter program, beside the client.
inline constexpr const char* kReporterName = "morvik32-crashreporter";
// File name of the crash dialog program, beside the reporter.
inline constexpr const char* kDialogName = "ferrolet";

class Handler
{
public:
    class Callback
    {
    public:
        virtual bool on_minidump(const QString& dump_dir, const QString& dump_id, bool succeeded) = 0;
        virtual ~Callback() = default;
    };

    static Handler& instance();

    // Makes the folder (0700) when missing, prepares everything a crash
    // needs and puts the signal and terminate handlers in force. False when
    // the folder is a file, cannot be made, or is not the user's own and
    // closed to others (see refusal()); an earlier handler then stays.
    bool install(const QString& dump_dir, Callback* callback);

    // The callback given to the last successful install (the reporter's).
    Callback* callback() const { return callback_; }
    // Why the last install refused its folder (for the log); empty otherwise.
    QString refusal() const { return refusal_; }

    // Delivers a written dump (folder and id as zero-terminated UTF-16) to
    // the callback given as context; true without one.
    static bool minidump_callback(const char16_t* dump_dir, const char16_t* dump_id, void* context, bool succeeded);

private:
    Handler() = default;
    // At normal exit the handlers in force before the install come back.
    ~Handler();
    Callback* callback_ = nullptr;
    QString refusal_;
};

class reporter
{
public:
    static reporter& instance();
    // Installs the handler over `dump_dir` with this reporter's callback.
    bool init(const QString& dump_dir);
    Handler::Callback* callback() const { return callback_.get(); }

private:
    reporter();
    ~reporter();
    std::unique_ptr<Handler::Callback> callback_;
};

// One upload of `<dump_dir>/<dump_id>.dmp`; true when it succeeded.
bool report_dump(const QString& dump_dir, const QString& dump_id);
// The version tag that travels with the report.
QString platform_name();
// Starts `exe` with the one argument, without waiting. True when started.
bool start_process(const QString& exe, const QString& argument);

} // namespace korrin::crash
