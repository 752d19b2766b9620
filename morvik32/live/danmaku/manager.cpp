/*
 * Drives one bullet-comment service connection through a run-time library whose entries are bound
 * lazily. The state word is read and changed under mutex_, and the library reports back through
 * barrage_callback on its own thread. The usual order is init(), then login() (a log-out and a
 * fresh log-in), then join_room(). Failures in re_link and re_close arm Qt timers that call them
 * again.
 */
#include "danmaku/manager.h"

#include "foundation/paths.h"

#include <QDebug>
#include <QFile>

#include <map>
#include <stdexcept>

namespace danmaku {

namespace {

// This is the fallback for each int-returning entry; it is non-zero, so a missing library or entry
// makes every "!= 0" check below a failure.
constexpr int kFailed = static_cast<int>(0x80000000u);

// One handle per library file for the whole process, never unloaded: the
// library's own thread may still be running when a manager goes away.
QLibrary& library_for(const QString& path)
{
    static std::mutex mutex;
    static auto* libraries = new std::map<QString, QLibrary*>();
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts a null slot for a new path, which is filled just below; neither the map
    // nor the handles are ever freed.
    QLibrary*& library = (*libraries)[path];
    if (!library)
        library = new QLibrary(path);
    return *library;
}

QString library_path(const manager_options& options)
{
    return options.library_path.isEmpty() ? default_library_path() : options.library_path;
}

} // namespace

QString default_library_path()
{
    const std::string dir = util::path::exe_dir();
    // Without the program folder there is no safe place to load from.
    if (dir.empty())
        return QString();
    return QString::fromStdString(dir) + QStringLiteral("/libbarrage.so");
}

int room_id_override(int room_id)
{
    // QFile opens close-on-exec: a program started meanwhile gets nothing.
    QFile file(QStringLiteral("__backdoor_uid__.txt"));
    // The file is opened by relative name, so it is looked for in the working folder; without it
    // the room passes through unchanged.
    if (!file.open(QIODevice::ReadOnly))
        return room_id;
    // The first line whole, or nothing: a line cut short would give another
    // number than the one written (blanks before it are allowed).
    constexpr qint64 kMaxLine = 4096;
    const QByteArray first = file.readLine(kMaxLine + 2); // the line and its newline
    // No newline with bytes still left means the line outran the read limit, so the requested room
    // stands.
    if (!first.endsWith('\n') && !file.atEnd())
        return room_id;
    const std::string line = first.trimmed().toStdString();
    if (line.empty())
        return room_id;
    try {
        // std::stoi skips leading blanks and stops at the first non-digit, so "42 x" gives 42; no
        // digits, or a number outside int's range, throws and keeps the requested room.
        const int forced = std::stoi(line);
        qWarning().noquote() << QStringLiteral("__backdoor_uid__.txt overrides the bullet-comment room %1 with %2")
                                    .arg(room_id)
                                    .arg(forced);
        return forced;
    } catch (const std::exception&) {
        return room_id;
    }
}

manager* manager::instance()
{
    static manager the_manager;
    return &the_manager;
}

// Every entry calls library_for with the same path, so all of them share one handle, and nothing
// is loaded until an entry is first called; the gift lookups fall back to nullptr.
manager::manager(manager_options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      barrage_init_(library_for(library_path(options_)), "barrage_init", kFailed),
      barrage_set_callback_(library_for(library_path(options_)), "barrage_set_callback", kFailed),
      barrage_login_(library_for(library_path(options_)), "barrage_login", kFailed),
      barrage_logout_(library_for(library_path(options_)), "barrage_logout", kFailed),
      barrage_join_room_(library_for(library_path(options_)), "barrage_join_room", kFailed),
      barrage_leave_room_(library_for(library_path(options_)), "barrage_leave_room", kFailed),
      barrage_send_msg_(library_for(library_path(options_)), "barrage_send_msg", kFailed),
      barrage_get_gift_name_(library_for(library_path(options_)), "barrage_get_gift_name", nullptr),
      barrage_get_gift_image_url_(library_for(library_path(options_)), "barrage_get_gift_image_url", nullptr)
{
    const auto created = now();
    for (auto& slot : combo_slots_)
        slot.time = created;
}

manager::~manager()
{
    // The library must not call back into a manager that is going away; it
    // promises no callback once this returns.
    if (callback_registered_)
        barrage_set_callback_(nullptr, nullptr);
}

int manager::current_state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

int manager::current_room_id() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return room_id_;
}

void manager::set_state(int value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = value;
}

std::chrono::steady_clock::time_point manager::now() const
{
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

bool manager::init()
{
    // Once init has succeeded, later calls return at once, so the timer connections below are
    // never made twice.
    if (current_state() & initialised)
        return true;
    if (barrage_init_() != 0)
        return false;
    if (barrage_set_callback_(&barrage_callback, this) != 0)
        return false;
    // Remembered so that the destructor unregisters only a callback that was actually set.
    callback_registered_ = true;

    connect(this, &manager::signal_operator_timer, this, &manager::slot_operator_timer);
    relink_timer_.setInterval(options_.relink_interval_ms);
    connect(&relink_timer_, &QTimer::timeout, this, &manager::slot_timeout_timer_re_link);
    close_retry_timer_.setInterval(options_.close_retry_interval_ms);
    connect(&close_retry_timer_, &QTimer::timeout, this, &manager::slot_timeout_timer_re_close);
    set_state(kInitialised);
    return true;
}

void manager::login(const login_info& info)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        login_ = info;
    }
    re_link(false);
}

bool manager::re_link(bool reconnecting)
{
    if (!(current_state() & initialised))
        return false;
    post_status_notice(reconnecting ? 1 : 0);
    link_flag_.exchange(relink_allowed);
    // Timers are switched through a signal so that, when re_link runs on another thread, the start
    // or stop is queued to the manager's thread, as QTimer requires.
    emit signal_operator_timer(&close_retry_timer_, false);
    emit signal_operator_timer(&relink_timer_, false);
    if (logout()) {
        set_state(kInitialised);
        if (do_login())
            return true;
    }
    // A failed log-out or log-in arms the relink timer, which calls re_link(true) every
    // relink_interval_ms until the flag reads linked.
    emit signal_operator_timer(&relink_timer_, true);
    return false;
}

bool manager::do_login()
{
    int before = 0;
    int uid = 0;
    std::string credential1;
    std::string credential2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(state_ & initialised))
            return false;
        // A log-in already under way or done counts as success, so a second one is not started.
        if (state_ & (logging_in | logged_in))
            return true;
        // Marked before the call: the library may report the result on its
        // thread before the call has even returned here.
        before = state_;
        state_ = kLoggingIn;
        uid = login_.uid;
        credential1 = login_.credential1;
        credential2 = login_.credential2;
    }
    if (barrage_login_(uid, credential1.c_str(), credential2.c_str()) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Rolled back only while the state is still kLoggingIn; a callback that has already moved
        // it keeps its change.
        if (state_ == kLoggingIn)
            state_ = before;
        return false;
    }
    return true;
}

bool manager::logout()
{
    const int now_state = current_state();
    if (!(now_state & initialised))
        return false;
    if (now_state & logged_out)
        return true;
    return barrage_logout_() == 0;
}

bool manager::join_room(int room)
{
    bool leave_first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if ((state_ & (initialised | logged_in)) != (initialised | logged_in))
            return false;
        if (state_ & in_room) {
            if (room_id_ == room)
                return true;
            // When switching rooms, the old room is left first, with the mutex released because
            // leave_room locks it too.
            room_id_ = 0;
            leave_first = true;
        }
    }
    if (leave_first)
        leave_room();

    const int target = room_id_override(room);
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again because the state may have changed while the lock was free.
        if ((state_ & (initialised | logged_in)) != (initialised | logged_in))
            return false;
        // As with the log-in: the join result may arrive before the call returns.
        before = state_;
        state_ = kJoining;
    }
    if (barrage_join_room_(target) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == kJoining)
            state_ = before;
        return false;
    }
    return true;
}

bool manager::leave_room()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if ((state_ & (initialised | logged_in)) != (initialised | logged_in))
            return false;
        if (state_ & no_room)
            return true;
    }
    if (barrage_leave_room_() != 0)
        return false;
    // After a successful leave, the state word is set to kLoggedIn outright.
    set_state(kLoggedIn);
    return true;
}

void manager::send_msg(const std::string& text)
{
    if (!text.empty())
        barrage_send_msg_(text.c_str());
}

bool manager::re_close(bool)
{
    if (!(current_state() & initialised))
        return false;
    // linked makes the next relink tick stop its timer, so no reconnect follows a close.
    link_flag_.exchange(linked);
    emit signal_operator_timer(&relink_timer_, false);
    if (logout()) {
        set_state(kInitialised);
        return true;
    }
    // A failed log-out arms the close-retry timer, which calls re_close again every
    // close_retry_interval_ms.
    emit signal_operator_timer(&close_retry_timer_, true);
    return false;
}

void manager::suspend_events()
{
    // Only the flag changes; the relink tick still reconnects, since it stops only for linked.
    link_flag_.exchange(events_dropped);
}

void manager::resume_events()
{
    link_flag_.exchange(relink_allowed);
}

void manager::slot_operator_timer(QTimer* timer, bool t_operator)
{
    if (!timer)
        return;
    if (t_operator)
        timer->start();
    else
        timer->stop();
}

void manager::slot_timeout_timer_re_link()
{
    if (link_flag_.load() == linked) {
        relink_timer_.stop();
        return;
    }
    re_link(true);
}

void manager::slot_timeout_timer_re_close()
{
    re_close(false);
}

void barrage_callback(int event, void* data, void* user)
{
    // user is the this pointer registered in init(), and dispatch runs on whatever thread the
    // library calls from.
    if (user)
        static_cast<manager*>(user)->dispatch(event, data);
}

} // namespace danmaku
