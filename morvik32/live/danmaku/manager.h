#pragma once
// The one connection of the client to the bullet-comment service, over the
// run-time library "libbarrage" (libbarrage.so beside the executable).
#include "danmaku/danmaku_type.h"
#include "danmaku/dll_function.h"
#include "danmaku/login_info.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace danmaku {

// Test seams: where the library lives, the timer intervals and the clock of
// the gift-combo window. The defaults are what the program uses.
struct manager_options
{
    QString library_path; // empty: libbarrage.so in the executable's folder
    int relink_interval_ms = 22000;
    int close_retry_interval_ms = 66000;
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The library's file by absolute path, so no other folder can plant one.
QString default_library_path();

// The room id after the debug override "__backdoor_uid__.txt" in the working
// directory; the given id when the file is missing or holds no number.
int room_id_override(int room_id);

class manager : public QObject
{
    Q_OBJECT
public:
    enum state : int {
        not_initialised = 0x1,
        initialised = 0x2,
        disconnected = 0x4,
        connected = 0x10,
        logged_out = 0x20,
        logging_in = 0x40,
        logged_in = 0x80,
        no_room = 0x100,
        joining_room = 0x200,
        in_room = 0x400,
    };
    // The only values the state word takes.
    static constexpr int kConstructed = not_initialised | disconnected | logged_out | no_room;   // 293
    static constexpr int kInitialised = initialised | disconnected | logged_out | no_room;       // 294
    static constexpr int kConnected = initialised | connected | logged_out | no_room;            // 306
    static constexpr int kLoggingIn = initialised | connected | logging_in | no_room;           // 338
    static constexpr int kLoggedIn = initialised | connected | logged_in | no_room;             // 402
    static constexpr int kJoining = initialised | connected | logged_in | joining_room;         // 658
    static constexpr int kInRoom = initialised | connected | logged_in | in_room;               // 1170

    enum link_flag : std::uint8_t {
        relink_allowed = 0,
        events_dropped = 1,
        linked = 2,
    };

    static manager* instance();

    explicit manager(manager_options options = {}, QObject* parent = nullptr);
    ~manager() override;

    bool init();
    void login(const login_info& info);
    bool re_link(bool reconnecting);
    bool do_login();
    bool logout();
    bool join_room(int room);
    bool leave_room();
    void send_msg(const std::string& text);
    bool re_close(bool unused);
    void suspend_events();
    void resume_events();

    // The library's event, as the callback hands it over.
    void dispatch(int event, void* data);

    int current_state() const;
    int current_link_flag() const { return link_flag_.load(); }
    int current_room_id() const;
    bool relink_timer_active() const { return relink_timer_.isActive(); }
    bool close_retry_timer_active() const { return close_retry_timer_.isActive(); }

signals:
    void signal_message_danmaku(QVariantList danmaku);
    void signal_message_room_info(int audience, int starlight);
    void signal_message_webview(QString url);
    void signal_roomdata_notify(int roomid, int uid, QString nickname, QString portrait, int state);
    void signal_barragecontent(QString);
    void signal_joinroomresult(int roomid);
    void signal_operator_timer(QTimer* timer, bool t_operator);
    void signal_clasresult_notify(bool result, int uid);

public slots:
    void slot_operator_timer(QTimer* timer, bool t_operator);
    void slot_timeout_timer_re_link();
    void slot_timeout_timer_re_close();

private:
    struct combo_record
    {
        std::chrono::steady_clock::time_point time;
        bool empty = true;
        int keys[5] = {0, 0, 0, 0, 0};
    };

    static bool combo_test(combo_record& first, combo_record& second, const combo_record& record);

    void set_state(int value);
    std::chrono::steady_clock::time_point now() const;
    void post_status_notice(int which);
    void post_local_message(Type::DanmakuType kind, int a, int b, const QString& name, const QString& text);

    // Event handlers, run on the library's thread; each ignores a null payload.
    void on_connected(void* data);
    void on_disconnected(void* data);
    void on_login_result(void* data);
    void on_join_room_result(void* data);
    void on_barragecontent(void* data);
    void on_message_danmaku(void* data);
    void on_message_webview(void* data);
    void on_message_ignored(void* data);
    void on_message_manager(void* data);
    void on_message_unused(void* data);
    void on_message_followed(void* data);
    void on_message_shared(void* data);
    void on_social_notice(void* data, Type::DanmakuType type, const QString& text);
    void on_message_room_info(void* data);
    void on_clasresult_notify(void* data);
    void on_roomdata_notify(void* data);

    using handler = void (manager::*)(void*);
    static const std::map<int, handler> event_table_;

    manager_options options_;
    // login_, room_id_ and state_ are written on the GUI thread (login,
    // join_room, operations) and on the library's thread (events): all three
    // are guarded by mutex_. Only the library's thread touches the combo slots.
    login_info login_;
    combo_record combo_slots_[4];
    int room_id_ = 0;
    mutable std::mutex mutex_;
    int state_ = kConstructed;
    std::atomic<std::uint8_t> link_flag_{relink_allowed};
    QTimer relink_timer_;
    QTimer close_retry_timer_;
    bool callback_registered_ = false;

    dll_function<int> barrage_init_;
    dll_function<int, void (*)(int, void*, void*), void*> barrage_set_callback_;
    dll_function<int, int, const char*, const char*> barrage_login_;
    dll_function<int> barrage_logout_;
    dll_function<int, int> barrage_join_room_;
    dll_function<int> barrage_leave_room_;
    dll_function<int, const char*> barrage_send_msg_;
    dll_function<const char*, int> barrage_get_gift_name_;
    dll_function<const char*, int> barrage_get_gift_image_url_;
};

// The plain callback handed to the library; `user` is the manager.
void barrage_callback(int event, void* data, void* user);

} // namespace danmaku
