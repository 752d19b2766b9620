// What the library reports through its callback, on the library's thread.
#include "danmaku/barrage_payloads.h"
#include "danmaku/manager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace danmaku {

namespace {

// A gift with this id is shown as Type::Seed and tracked in combo slots 0 and 1. Every other gift
// id uses slots 2 and 3, so the two kinds never combine.
constexpr int kSeedGift = 101;
// Two sends with equal keys at most 15000 ms apart, in either order, count as a combo.
constexpr long long kComboWindowMs = 15000;
// Placed in both number fields of each locally posted status notice.
constexpr int kNoticeNumber = 0x7FFFFFFF;

// A null pointer or a length below 1 counts as absent. Handlers drop an event whose required text
// is absent.
bool present(const barrage_text& text)
{
    return text.data != nullptr && text.length >= 1;
}

// Exactly `length` bytes: the library's texts need not end in a zero byte.
QString text_of(const barrage_text& text)
{
    return present(text) ? QString::fromUtf8(text.data, text.length) : QString();
}

// Room data texts end at their first zero byte, but never run past their
// length: the library's texts need not carry a zero byte at all.
QString zero_terminated(const barrage_text& text)
{
    if (!present(text))
        return QString();
    // For example, data "ab\0c" with length 4 gives "ab". Without a zero byte, all 4 bytes are
    // used.
    const void* zero = std::memchr(text.data, '\0', static_cast<std::size_t>(text.length));
    const int length = zero ? static_cast<int>(static_cast<const char*>(zero) - text.data) : text.length;
    return QString::fromUtf8(text.data, length);
}

// Indices 0 to 3 select the four connection notices, and on_disconnected uses 3. Any other index
// gives an empty text.
QString status_text(int which)
{
    switch (which) {
    case 0: return QStringLiteral("弹幕正在连接 ...");
    case 1: return QStringLiteral("弹幕正在重连 ...");
    case 2: return QStringLiteral("弹幕已经连接 ...");
    case 3: return QStringLiteral("弹幕已经断开 ...");
    default: return QString();
    }
}

// Codes outside the six listed give an empty text, and on_message_manager still posts the notice
// with it.
QString manager_code_text(int code)
{
    switch (code) {
    case -4: return QStringLiteral("管理员被解除");
    case -2: return QStringLiteral("禁言已经被解除");
    case -1: return QStringLiteral("禁入已经被解除");
    case 1: return QStringLiteral("被踢出直播间");
    case 2: return QStringLiteral("被禁言");
    case 4: return QStringLiteral("成为了管理员");
    default: return QString();
    }
}

} // namespace

// Events missing from this table are ignored by dispatch. Each handler casts the raw payload to
// its own struct.
const std::map<int, manager::handler> manager::event_table_ = {
    {BARRAGE_EVENT_CONNECTED, &manager::on_connected},
    {BARRAGE_EVENT_DISCONNECTED, &manager::on_disconnected},
    {BARRAGE_EVENT_LOGIN_RESULT, &manager::on_login_result},
    {BARRAGE_EVENT_JOIN_RESULT, &manager::on_join_room_result},
    {BARRAGE_EVENT_CHAT, &manager::on_barragecontent},
    {BARRAGE_EVENT_GIFT, &manager::on_message_danmaku},
    {BARRAGE_EVENT_WEBVIEW, &manager::on_message_webview},
    {BARRAGE_EVENT_IGNORED, &manager::on_message_ignored},
    {BARRAGE_EVENT_MANAGER, &manager::on_message_manager},
    {BARRAGE_EVENT_UNUSED, &manager::on_message_unused},
    {BARRAGE_EVENT_FOLLOWED, &manager::on_message_followed},
    {BARRAGE_EVENT_SHARED, &manager::on_message_shared},
    {BARRAGE_EVENT_ROOM_COUNTS, &manager::on_message_room_info},
    {BARRAGE_EVENT_CLAW_RESULT, &manager::on_clasresult_notify},
    {BARRAGE_EVENT_ROOM_DATA, &manager::on_roomdata_notify},
};

// While the link flag is events_dropped, every event is discarded before lookup, including
// connects and disconnects, so the state word stays unchanged.
void manager::dispatch(int event, void* data)
{
    if (link_flag_.load() == events_dropped)
        return;
    const auto it = event_table_.find(event);
    if (it == event_table_.end())
        return;
    (this->*(it->second))(data);
}

void manager::post_status_notice(int which)
{
    // Shown as a Status line through the same signal that carries gifts, with a fixed name.
    post_local_message(Type::Status, kNoticeNumber, kNoticeNumber, QStringLiteral("Quenvo"), status_text(which));
}

void manager::post_local_message(Type::DanmakuType kind, int a, int b, const QString& name, const QString& text)
{
    // Local messages are five entries long: the kind as an int, the two numbers, the name and the
    // text.
    emit signal_message_danmaku(QVariantList{static_cast<int>(kind), a, b, name, text});
}

void manager::on_connected(void*)
{
    set_state(kConnected);
}

void manager::on_disconnected(void*)
{
    // Falls back to kInitialised, not kConstructed, because the library stays initialised.
    set_state(kInitialised);
    post_status_notice(3);
    // Runs on the library's thread, so the relink timer is handed to the GUI side by signal
    // instead of being started here.
    emit signal_operator_timer(&relink_timer_, true);
}

void manager::on_login_result(void* data)
{
    // Here `data` carries the result itself.
    const int result = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    // The result code is carried in the pointer value itself, and 0 is success. On failure the
    // state word is left as it was and a relink is requested.
    if (result == 0) {
        set_state(kLoggedIn);
        // Marks the link as up once the log-in has succeeded.
        link_flag_.exchange(linked);
    } else {
        emit signal_operator_timer(&relink_timer_, true);
    }
}

void manager::on_join_room_result(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_join_result*>(data);
    // A failed join requests a relink and leaves the room id and state untouched.
    if (payload->error != 0) {
        emit signal_operator_timer(&relink_timer_, true);
        return;
    }
    // State and room id are set under one lock, as the header requires for both.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = kInRoom;
    room_id_ = payload->room_id;
}

void manager::on_barragecontent(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_chat_line*>(data);
    if (!present(payload->nickname) || !present(payload->message))
        return;
    {
        // The user's own lines are shown when sent, not echoed.
        std::lock_guard<std::mutex> lock(mutex_);
        // login_ is read under the mutex because login() writes it on the GUI thread.
        if (payload->sender_uid == login_.uid)
            return;
    }
    // Emitted as a single "nickname:message" string.
    emit signal_barragecontent(text_of(payload->nickname) + QStringLiteral(":") + text_of(payload->message));
}

// Two slots per gift kind. For example, gift A at 0 s goes to an empty first slot and returns
// false. A again at 5 s matches first and returns true. Gift B at 6 s fills the empty second slot.
// Gift C at 7 s finds both slots filled and overwrites first.
bool manager::combo_test(combo_record& first, combo_record& second, const combo_record& record)
{
    auto matches = [&record](const combo_record& slot) {
        // The difference is truncated to whole milliseconds, and llabs below makes the order of
        // the two times irrelevant.
        const long long ms =
            std::chrono::duration_cast<std::chrono::nanoseconds>(record.time - slot.time).count() / 1000000;
        if (std::llabs(ms) > kComboWindowMs)
            return false;
        for (int i = 0; i < 5; ++i)
            if (slot.keys[i] != record.keys[i])
                return false;
        return true;
    };
    if (matches(first)) {
        first = record;
        return true;
    }
    if (matches(second)) {
        second = record;
        return true;
    }
    if (!first.empty && second.empty)
        second = record;
    else
        first = record;
    return false;
}

void manager::on_message_danmaku(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_gift*>(data);
    if (!present(payload->nickname))
        return;
    const char* name = barrage_get_gift_name_(payload->gift_id);
    const char* image = barrage_get_gift_image_url_(payload->gift_id);
    // A gift that the library cannot name or picture is dropped before the combo slots change.
    if (!name || !image)
        return;
    const bool seed = payload->gift_id == kSeedGift;

    combo_record record;
    record.time = now();
    record.empty = false;
    record.keys[0] = payload->combo_key1;
    record.keys[1] = payload->combo_key2;
    record.keys[2] = payload->combo_key3;
    // Putting the gift id among the keys means different gifts never match.
    record.keys[3] = payload->gift_id;
    record.keys[4] = payload->combo_key5;
    const bool combo = seed ? combo_test(combo_slots_[0], combo_slots_[1], record)
                            : combo_test(combo_slots_[2], combo_slots_[3], record);

    // Eleven entries, with the combo flag at index 6, after combo_key3 and item_d.
    emit signal_message_danmaku(QVariantList{
        static_cast<int>(seed ? Type::Seed : Type::Gift), payload->item_a, payload->item_b,
        text_of(payload->nickname), payload->combo_key3, payload->item_d, combo, payload->combo_key5,
        payload->item_e, QString::fromUtf8(name), QString::fromUtf8(image)});
}

void manager::on_message_webview(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_webview*>(data);
    // A missing or empty url emits nothing.
    if (present(payload->url))
        emit signal_message_webview(text_of(payload->url));
}

void manager::on_message_ignored(void* data)
{
    if (!data)
        return;
    (void)text_of(static_cast<const barrage_ignored*>(data)->text);
}

void manager::on_message_manager(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_manager_notice*>(data);
    if (!present(payload->nickname))
        return;
    // Posted even when manager_code_text returns an empty text.
    post_local_message(Type::Manager, payload->a, payload->b, text_of(payload->nickname),
                       manager_code_text(payload->code));
}

void manager::on_message_unused(void*)
{
}

void manager::on_message_followed(void* data)
{
    on_social_notice(data, Type::Followed, QStringLiteral("关注了主播"));
}

void manager::on_message_shared(void* data)
{
    on_social_notice(data, Type::Shared, QStringLiteral("分享了直播间"));
}

// Shared by follow and share notices. Only the type and fixed text differ between them.
void manager::on_social_notice(void* data, Type::DanmakuType type, const QString& text)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_social_notice*>(data);
    (void)text_of(payload->extra);
    if (!present(payload->nickname))
        return;
    post_local_message(type, payload->a, payload->b, text_of(payload->nickname), text);
}

void manager::on_message_room_info(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_room_counts*>(data);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emits only on a change. For example, a second report of the same audience and starlight
        // emits nothing, because the last counts are cached in login_.
        if (payload->audience == login_.audience && payload->starlight == login_.starlight)
            return;
        login_.audience = payload->audience;
        login_.starlight = payload->starlight;
    }
    emit signal_message_room_info(payload->audience, payload->starlight);
}

void manager::on_clasresult_notify(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_claw_result*>(data);
    // Result 1 reports false and 2 reports true. Any other value emits nothing.
    if (payload->result == 1)
        emit signal_clasresult_notify(false, payload->uid);
    else if (payload->result == 2)
        emit signal_clasresult_notify(true, payload->uid);
}

void manager::on_roomdata_notify(void* data)
{
    if (!data)
        return;
    const auto* payload = static_cast<const barrage_room_data*>(data);
    // Both texts stop at their first zero byte, unlike the chat and gift texts.
    emit signal_roomdata_notify(payload->room_id, payload->uid, zero_terminated(payload->nickname),
                                zero_terminated(payload->portrait), payload->state);
}

} // namespace danmaku
