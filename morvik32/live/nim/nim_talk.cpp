/*
 * Builds the message texts sent to the IM library, reads the library's JSON back into messages,
 * acks, recall notices and broadcasts, and adapts its C callbacks to std::function holders.
 * Standing callbacks live in file-scope holder pointers: each Reg call replaces one, and
 * ReleaseCallbacks deletes them all. One-shot callbacks (recall) are allocated per call and
 * deleted by their adapter. Every adapter runs its body inside Guard and reads through the
 * type-checked json:: helpers, so malformed text reaches the callback as default values instead of
 * throwing. A message is built in four steps: NewMessage fills the common fields, a type step adds
 * body or attach, MessageOptions::ToJsonValue adds the settings, and the result is written
 * compactly.
 */
#include "nim_talk.h"

#include "nim_c_api.h"
#include "nim_global.h"
#include "nim_holder.h"
#include "nim_json.h"
#include "nim_sdk_instance.h"

#include <memory>

namespace nim {
namespace {

using internal::Entry;
using internal::Guard;
using internal::HolderOf;

// The msg_type numbers written by the Create functions and compared by the attach parsers; numbers
// missing from the sequence have no constant here.
enum MessageType : unsigned {
    kText = 0,
    kImage = 1,
    kAudio = 2,
    kVideo = 3,
    kLocation = 4,
    kFile = 6,
    kTip = 10,
    kRobot = 11,
};

// The standing holders, owned by this file: a null pointer means no callback, and each pointer is
// also the user data the library hands back to its adapter.
Talk::ReceiveMsgCallback* g_receive_cb = nullptr;
Talk::ReceiveMsgsCallback* g_receive_msgs_cb = nullptr;
Talk::SendMsgAckCallback* g_ack_cb = nullptr;
Talk::TeamNotificationFilter* g_filter_cb = nullptr;
Talk::RecallMsgsCallback* g_recall_cb = nullptr;
Talk::ReceiveBroadcastMsgCallback* g_broadcast_cb = nullptr;
Talk::ReceiveBroadcastMsgsCallback* g_broadcast_msgs_cb = nullptr;

void WriteTriState(Json::Value& message, const char* key, TriState value)
{
    // An unset option writes no key, and ReadTriState leaves the field untouched when the key is
    // absent, so kTriStateNotSet survives a write and read round trip.
    if (value != kTriStateNotSet)
        message[key] = static_cast<int>(value);
}

void WriteBoolTriState(Json::Value& message, const char* key, TriState value)
{
    if (value != kTriStateNotSet)
        message[key] = value == kTriStateTrue ? 1 : 0;
}

void WriteJsonText(Json::Value& message, const char* key, const Json::Value& value)
{
    // The value travels as JSON text nested in a string member; null, {} and [] add no key, while
    // a scalar such as 5 becomes "5\n".
    if (value.isNull() || ((value.isArray() || value.isObject()) && value.empty()))
        return;
    message[key] = GetJsonStringWithNoStyled(value);
}

void ReadTriState(const Json::Value& message, const char* key, TriState& value)
{
    const Json::Value& member = json::member(message, key);
    // A key that is absent or null keeps the previous state; a member that is not a number
    // converts as 0 through to_int.
    if (!member.isNull())
        value = static_cast<TriState>(json::to_int(member));
}

void ReadBoolTriState(const Json::Value& message, const char* key, TriState& value)
{
    const Json::Value& member = json::member(message, key);
    if (!member.isNull())
        value = json::to_int(member) == 1 ? kTriStateTrue : kTriStateFalse;
}

void ReadJsonText(const Json::Value& message, const char* key, Json::Value& value)
{
    const std::string text = json::to_string(json::member(message, key));
    // A missing, non-string or empty member, or a text that fails to parse, keeps the previous
    // value; e.g. "{\"a\":1}" becomes an object holding a = 1.
    if (text.empty())
        return;
    Json::Value parsed;
    if (ParseJsonValue(text, parsed))
        value = parsed;
}

void ReadMessageContent(const Json::Value& content, IMMessage& message)
{
    using namespace json;
    // Every field is overwritten, so when content is missing or not an object all of them become 0
    // or "". Time and server id are read as unsigned 64-bit, so a negative number in either reads
    // as 0.
    message.receiver_type_ = to_uint(member(content, "to_type"));
    message.receiver_accid_ = to_string(member(content, "to_accid"));
    message.sender_accid_ = to_string(member(content, "from_id"));
    message.timetag_ = static_cast<int64_t>(to_uint64(member(content, "time")));
    message.content_ = to_string(member(content, "msg_body"));
    message.type_ = to_uint(member(content, "msg_type"));
    message.attach_ = to_string(member(content, "msg_attach"));
    message.client_msg_id_ = to_string(member(content, "client_msg_id"));
    message.local_res_path_ = to_string(member(content, "local_res_path"));
    message.local_talk_id_ = to_string(member(content, "talk_id"));
    message.local_res_id_ = to_string(member(content, "res_id"));
    message.status_ = to_uint(member(content, "log_status"));
    message.sub_status_ = to_uint(member(content, "log_sub_status"));
    message.readonly_sender_client_type_ = to_uint(member(content, "from_client_type"));
    message.readonly_sender_device_id_ = to_string(member(content, "from_device_id"));
    message.readonly_sender_nickname_ = to_string(member(content, "from_nick"));
    message.readonly_server_id_ = static_cast<int64_t>(to_uint64(member(content, "server_msg_id")));
    message.msg_setting_.ParseMessageSetting(content);
}

// Single message: a text that is not an object still reaches the callback,
// as a message with its defaults.
void CallbackReceiveMessage(const char* content, const char*, const void* user_data)
{
    Guard("receive", [&] {
        // The holder belongs to g_receive_cb and is not deleted here; it stays valid until a later
        // Reg call or ReleaseCallbacks.
        const auto* cb = HolderOf<Talk::ReceiveMsgCallback>(user_data);
        if (!cb || !*cb)
            return;
        IMMessage message;
        ParseReceiveMessage(PCharToString(content), message);
        (*cb)(message);
    });
}

void CallbackReceiveMessages(const char* content, const char*, const void* user_data)
{
    Guard("receive batch", [&] {
        const auto* cb = HolderOf<Talk::ReceiveMsgsCallback>(user_data);
        if (!cb || !*cb)
            return;
        std::list<IMMessage> messages;
        Json::Value values;
        // A text that is not an array delivers an empty list; an array element that is not an
        // object is still pushed, as a message with its defaults.
        if (ParseJsonValue(PCharToString(content), values) && values.isArray()) {
            for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
                IMMessage message;
                ParseReceiveMessage(values[i], message);
                messages.push_back(message);
            }
        }
        (*cb)(messages);
    });
}

void CallbackAck(const char* json_params, const void* user_data)
{
    Guard("send ack", [&] {
        const auto* cb = HolderOf<Talk::SendMsgAckCallback>(user_data);
        if (!cb || !*cb)
            return;
        SendMessageAck ack;
        Json::Value values;
        // When the text is not an object the ack keeps its defaults, so rescode_ is 0; a
        // fractional msg_timetag is truncated toward zero by to_int64.
        if (ParseJsonValue(PCharToString(json_params), values) && values.isObject()) {
            ack.talk_id_ = json::to_string(json::member(values, "talk_id"));
            ack.msg_id_ = json::to_string(json::member(values, "msg_id"));
            ack.msg_timetag_ = json::to_int64(json::member(values, "msg_timetag"));
            ack.rescode_ = json::to_int(json::member(values, "rescode"));
        }
        (*cb)(ack);
    });
}

void CallbackProgress(int64_t uploaded, int64_t total, const char*, const void* user_data)
{
    // The holder comes from SendMsg and is left alive here because progress may be reported more
    // than once.
    Guard("send progress", [&] {
        const auto* cb = HolderOf<Talk::FileUpPrgCallback>(user_data);
        if (cb && *cb)
            (*cb)(uploaded, total);
    });
}

bool CallbackFilter(const char* content, const char*, const void* user_data)
{
    // Stays false when no filter is registered or when the filter throws, since Guard swallows the
    // exception and the assignment never happens.
    bool result = false;
    Guard("notification filter", [&] {
        const auto* cb = HolderOf<Talk::TeamNotificationFilter>(user_data);
        if (!cb || !*cb)
            return;
        IMMessage message;
        ParseReceiveMessage(PCharToString(content), message);
        result = (*cb)(message);
    });
    return result;
}

std::list<RecallMsgNotify> ReadRecallNotifies(const char* notify_list)
{
    std::list<RecallMsgNotify> notifies;
    Json::Value values;
    // Unparsable or non-array text gives an empty list; each element is read even when it is not
    // an object and then yields a notice with default fields.
    if (!ParseJsonValue(PCharToString(notify_list), values) || !values.isArray())
        return notifies;
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
        using namespace json;
        const Json::Value& item = values[i];
        RecallMsgNotify notify;
        // "msg_time" is the recalled message's time and "time" the notice's own.
        notify.msg_timetag_ = to_int64(member(item, "msg_time"));
        notify.notify_timetag_ = to_int64(member(item, "time"));
        notify.session_type_ = to_uint(member(item, "to_type"));
        notify.from_id_ = to_string(member(item, "from_id"));
        notify.to_id_ = to_string(member(item, "to_id"));
        notify.msg_id_ = to_string(member(item, "msg_id"));
        notify.notify_ = to_string(member(item, "notify"));
        notify.notify_feature_ = to_uint(member(item, "feature"));
        notify.msg_exist_ = to_bool(member(item, "msg_exist"));
        notify.from_nick_ = to_string(member(item, "from_nick"));
        notifies.push_back(notify);
    }
    return notifies;
}

void CallbackRecall(int rescode, const char* notify_list, const char*, const void* user_data)
{
    // Used for the standing registration: the holder is owned by g_recall_cb and survives the
    // call.
    Guard("recall", [&] {
        const auto* cb = HolderOf<Talk::RecallMsgsCallback>(user_data);
        if (cb && *cb)
            (*cb)(rescode, ReadRecallNotifies(notify_list));
    });
}

void CallbackRecallOnce(int rescode, const char* notify_list, const char*, const void* user_data)
{
    Guard("recall", [&] {
        // Used by RecallMsg: the one-shot holder is adopted and deleted after this single call,
        // even when the callback throws.
        std::unique_ptr<const Talk::RecallMsgsCallback> cb(HolderOf<Talk::RecallMsgsCallback>(user_data));
        if (cb && *cb)
            (*cb)(rescode, ReadRecallNotifies(notify_list));
    });
}

BroadcastMessage ReadBroadcast(const Json::Value& item)
{
    // An item that is not an object yields a broadcast with time 0 and empty texts.
    BroadcastMessage message;
    message.time_ = json::to_int64(json::member(item, "time"));
    message.from_id_ = json::to_string(json::member(item, "from_accid"));
    message.body_ = json::to_string(json::member(item, "body"));
    return message;
}

void CallbackBroadcast(const char* content, const char*, const void* user_data)
{
    Guard("broadcast", [&] {
        const auto* cb = HolderOf<Talk::ReceiveBroadcastMsgCallback>(user_data);
        if (!cb || !*cb)
            return;
        Json::Value values;
        // The parse result is not checked: on failure values stays null, so the callback still
        // gets a broadcast with default fields.
        ParseJsonValue(PCharToString(content), values);
        (*cb)(ReadBroadcast(values));
    });
}

void CallbackBroadcasts(const char* content, const char*, const void* user_data)
{
    Guard("broadcast batch", [&] {
        const auto* cb = HolderOf<Talk::ReceiveBroadcastMsgsCallback>(user_data);
        if (!cb || !*cb)
            return;
        std::list<BroadcastMessage> messages;
        Json::Value values;
        // A text that is not an array delivers an empty list.
        if (ParseJsonValue(PCharToString(content), values) && values.isArray()) {
            for (Json::ArrayIndex i = 0; i < values.size(); ++i)
                messages.push_back(ReadBroadcast(values[i]));
        }
        (*cb)(messages);
    });
}

// Copies a text the library handed over and gives its buffer back.
std::string TakeLibraryText(char* text)
{
    std::string copy = PCharToString(text);
    // The copy is taken before the buffer is given back; a null text is not passed to FreeBuf and
    // reads as "".
    if (text)
        Global::FreeBuf(text);
    return copy;
}

Json::Value NewMessage(unsigned type, const std::string& receiver_id, unsigned session_type,
                       const std::string& client_msg_id, int64_t timetag)
{
    Json::Value message;
    message["msg_type"] = type;
    // receiver_id fills both talk_id and to_accid; the timetag goes through Json::Int64 so all 64
    // bits are stored.
    message["talk_id"] = receiver_id;
    message["to_type"] = session_type;
    message["to_accid"] = receiver_id;
    message["client_msg_id"] = client_msg_id;
    message["time"] = Json::Int64(timetag);
    return message;
}

std::string FileMessage(unsigned type, const std::string& receiver_id, unsigned session_type,
                        const std::string& client_msg_id, const IMFile& file, const std::string& file_path,
                        const MessageOptions& msg_setting, int64_t timetag)
{
    // The attach is a nested JSON text holding name and size, and res_id repeats client_msg_id.
    Json::Value message = NewMessage(type, receiver_id, session_type, client_msg_id, timetag);
    Json::Value attach;
    attach["name"] = file.display_name_;
    attach["size"] = Json::Int64(file.size_);
    message["msg_attach"] = GetJsonStringWithNoStyled(attach);
    message["local_res_path"] = file_path;
    message["res_id"] = client_msg_id;
    msg_setting.ToJsonValue(message);
    return GetJsonStringWithNoStyled(message);
}

bool ReadAttach(const IMMessage& msg, unsigned type, Json::Value& attach)
{
    // The type is compared first, so e.g. a text message never has its attach parsed as a file;
    // the attach must also parse to an object.
    return msg.type_ == type && ParseJsonValue(msg.attach_, attach) && attach.isObject();
}

bool ReadFileAttach(const IMMessage& msg, unsigned type, IMFile& file)
{
    Json::Value attach;
    if (!ReadAttach(msg, type, attach))
        return false;
    // Returns true even when name or size is missing; they then read "" and 0.
    file.display_name_ = json::to_string(json::member(attach, "name"));
    file.size_ = json::to_int64(json::member(attach, "size"));
    return true;
}

} // namespace

// Adds only set tri-states and non-empty values to an existing object, so it can run on a message
// under construction or on an empty settings object as CreateRetweetMsg does.
void MessageOptions::ToJsonValue(Json::Value& message) const
{
    WriteTriState(message, "resend_flag", resend_flag_);
    WriteTriState(message, "cloud_history", server_history_saved_);
    WriteTriState(message, "roam_msg", roaming_);
    WriteTriState(message, "sync_msg", self_sync_);
    WriteTriState(message, "push_enable", need_push_);
    WriteTriState(message, "push_need_badge", push_need_badge_);
    WriteTriState(message, "push_prefix", push_need_prefix_);
    WriteTriState(message, "routable_msg", routable_);
    WriteTriState(message, "offline_msg", need_offline_);
    WriteJsonText(message, "push_payload", push_payload_);
    if (!push_content_.empty())
        message["push_content"] = push_content_;
    WriteJsonText(message, "server_ext", server_ext_);
    if (!local_ext_.empty())
        message["local_ext"] = local_ext_;
    WriteBoolTriState(message, "is_force_push", is_force_push_);
    if (!force_push_ids_list_.empty()) {
        std::string ids;
        // The ids go as the text of a JSON array, e.g. {"a","b"} becomes "[\"a\",\"b\"]\n".
        StrListToJsonString(force_push_ids_list_, ids);
        message["force_push_list"] = ids;
    }
    if (!force_push_content_.empty())
        message["force_push_content"] = force_push_content_;
    WriteBoolTriState(message, "anti_spam_enable", anti_spam_enable_);
    if (!anti_spam_content_.empty())
        message["anti_spam_content"] = anti_spam_content_;
}

void MessageOptions::ParseMessageSetting(const Json::Value& message)
{
    // Tri-states and JSON-text options keep their previous value when their key is absent, while
    // the plain strings below are always overwritten, with "" when absent.
    ReadTriState(message, "resend_flag", resend_flag_);
    ReadTriState(message, "cloud_history", server_history_saved_);
    ReadTriState(message, "roam_msg", roaming_);
    ReadTriState(message, "sync_msg", self_sync_);
    ReadTriState(message, "push_enable", need_push_);
    ReadTriState(message, "push_need_badge", push_need_badge_);
    ReadTriState(message, "push_prefix", push_need_prefix_);
    ReadTriState(message, "routable_msg", routable_);
    ReadTriState(message, "offline_msg", need_offline_);
    ReadJsonText(message, "push_payload", push_payload_);
    push_content_ = json::to_string(json::member(message, "push_content"));
    ReadJsonText(message, "server_ext", server_ext_);
    local_ext_ = json::to_string(json::member(message, "local_ext"));
    ReadBoolTriState(message, "is_force_push", is_force_push_);
    const Json::Value& ids = json::member(message, "force_push_list");
    if (ids.isString()) {
        // Cleared only when the member is a string; if that string does not parse as an array the
        // list ends up empty.
        force_push_ids_list_.clear();
        JsonStrArrayToList(ids.asString(), force_push_ids_list_);
    }
    force_push_content_ = json::to_string(json::member(message, "force_push_content"));
    ReadBoolTriState(message, "anti_spam_enable", anti_spam_enable_);
    anti_spam_content_ = json::to_string(json::member(message, "anti_spam_content"));
}

Json::Value IMMessage::ToJsonValue() const
{
    // Writes every field, empty ones included, under the keys ReadMessageContent reads. rescode_
    // and feature_ come from the outer item in ParseReceiveMessage and are not written, so the
    // result has the shape of the inner content object.
    Json::Value values;
    values["to_type"] = receiver_type_;
    values["to_accid"] = receiver_accid_;
    values["from_id"] = sender_accid_;
    values["time"] = Json::Int64(timetag_);
    values["msg_type"] = type_;
    values["msg_body"] = content_;
    values["msg_attach"] = attach_;
    values["client_msg_id"] = client_msg_id_;
    values["local_res_path"] = local_res_path_;
    values["talk_id"] = local_talk_id_;
    values["res_id"] = local_res_id_;
    values["log_status"] = status_;
    values["log_sub_status"] = sub_status_;
    msg_setting_.ToJsonValue(values);
    values["from_client_type"] = readonly_sender_client_type_;
    values["from_device_id"] = readonly_sender_device_id_;
    values["from_nick"] = readonly_sender_nickname_;
    values["server_msg_id"] = Json::Int64(readonly_server_id_);
    return values;
}

std::string IMMessage::ToJsonString() const
{
    return GetJsonStringWithNoStyled(ToJsonValue());
}

bool ParseReceiveMessage(const Json::Value& item, IMMessage& message)
{
    if (!item.isObject())
        return false;
    // The item has the shape {rescode, feature, content}; rescode is read as unsigned and then
    // cast, so a negative rescode reads as 0.
    message.rescode_ = static_cast<NIMResCode>(json::to_uint(json::member(item, "rescode")));
    message.feature_ = json::to_uint(json::member(item, "feature"));
    // Returns false only when item is not an object, and then leaves message untouched; otherwise
    // every content field is overwritten.
    ReadMessageContent(json::member(item, "content"), message);
    return true;
}

bool ParseReceiveMessage(const std::string& item_json, IMMessage& message)
{
    Json::Value item;
    // An unparsable text returns false and leaves message untouched.
    if (!ParseJsonValue(item_json, item))
        return false;
    return ParseReceiveMessage(item, message);
}

void Talk::RegReceiveCb(const ReceiveMsgCallback& cb, const std::string& json_extension)
{
    // The new holder is registered before the old one is deleted. An empty cb registers null user
    // data, so the adapter returns without calling anything. When the entry is missing, the slot
    // is still replaced and the old holder deleted.
    internal::ReplaceHolder(g_receive_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_receive_cb_t>("nim_talk_reg_receive_cb"))
            reg(json_extension.c_str(), &CallbackReceiveMessage, holder);
    });
}

void Talk::RegReceiveMessagesCb(const ReceiveMsgsCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_receive_msgs_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_receive_cb_t>("nim_talk_reg_receive_msgs_cb"))
            reg(json_extension.c_str(), &CallbackReceiveMessages, holder);
    });
}

void Talk::RegAckCb(const SendMsgAckCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_ack_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_ack_cb_t>("nim_talk_reg_ack_cb"))
            reg(json_extension.c_str(), &CallbackAck, holder);
    });
}

void Talk::RegNotificationFilterCb(const TeamNotificationFilter& filter, const std::string& json_extension)
{
    internal::ReplaceHolder(g_filter_cb, filter, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_filter_cb_t>("nim_talk_reg_notification_filter_cb"))
            reg(json_extension.c_str(), &CallbackFilter, holder);
    });
}

void Talk::RegRecallMsgCb(const RecallMsgsCallback& cb, const std::string& json_extension)
{
    // The standing registration uses CallbackRecall, which never deletes its holder, unlike the
    // one-shot path of RecallMsg.
    internal::ReplaceHolder(g_recall_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_recall_msg_cb_t>("nim_talk_reg_recall_msg_cb"))
            reg(json_extension.c_str(), &CallbackRecall, holder);
    });
}

void Talk::RegReceiveBroadcastCb(const ReceiveBroadcastMsgCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_broadcast_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_receive_cb_t>("nim_talk_reg_receive_broadcast_cb"))
            reg(json_extension.c_str(), &CallbackBroadcast, holder);
    });
}

void Talk::RegReceiveBroadcastMsgsCb(const ReceiveBroadcastMsgsCallback& cb, const std::string& json_extension)
{
    internal::ReplaceHolder(g_broadcast_msgs_cb, cb, [&](const void* holder) {
        if (auto reg = Entry<nim_talk_reg_receive_cb_t>("nim_talk_reg_receive_broadcast_msgs_cb"))
            reg(json_extension.c_str(), &CallbackBroadcasts, holder);
    });
}

void Talk::SendMsg(const std::string& json_msg, const std::string& json_extension, const FileUpPrgCallback& cb)
{
    auto send = Entry<nim_talk_send_msg_t>("nim_talk_send_msg");
    if (!send)
        return;
    // Progress reports may come many times; the holder is kept.
    send(json_msg.c_str(), json_extension.c_str(), cb ? &CallbackProgress : nullptr, internal::NewOneShot(cb));
}

bool Talk::StopSendMsg(const std::string& client_msg_id, unsigned type, const std::string& json_extension)
{
    if (client_msg_id.empty())
        return false;
    // The empty-id check comes before the entry lookup, so an empty id never prints a not-found
    // line.
    auto stop = Entry<nim_talk_stop_send_msg_t>("nim_talk_stop_send_msg");
    if (!stop)
        return false;
    Json::Value values;
    values["client_msg_id"] = client_msg_id;
    values["msg_type"] = type;
    stop(GetJsonStringWithNoStyled(values).c_str(), json_extension.c_str());
    // True only says the entry was called, not that a send was stopped.
    return true;
}

std::string Talk::CreateRetweetMsg(const std::string& src_msg_json, const std::string& client_msg_id,
                                   unsigned retweet_to_session_type, const std::string& retweet_to_session_id,
                                   const MessageOptions& msg_setting, int64_t timetag)
{
    auto create = Entry<nim_talk_create_retweet_msg_t>("nim_talk_create_retweet_msg");
    if (!create)
        return std::string();
    Json::Value settings;
    // Options go to the library as a separate settings text built on an empty object, not merged
    // into the source message.
    msg_setting.ToJsonValue(settings);
    const std::string settings_text = GetJsonStringWithNoStyled(settings);
    // The library's buffer is copied and released with Global::FreeBuf; a missing entry or a null
    // result gives "".
    return TakeLibraryText(create(src_msg_json.c_str(), client_msg_id.c_str(),
                                  static_cast<int>(retweet_to_session_type), retweet_to_session_id.c_str(),
                                  settings_text.c_str(), timetag));
}

void Talk::RecallMsg(const IMMessage& msg, const std::string& notify, const RecallMsgsCallback& cb,
                     const std::string& json_extension)
{
    auto recall = Entry<nim_talk_recall_msg_t>("nim_talk_recall_msg");
    if (!recall)
        return;
    // The whole message goes as its ToJsonString text. The holder is only allocated once the entry
    // has been found, and CallbackRecallOnce deletes it after the single report.
    recall(msg.ToJsonString().c_str(), notify.c_str(), json_extension.c_str(), &CallbackRecallOnce,
           internal::NewOneShot(cb));
}

std::string Talk::GetAttachmentPathFromMsg(const IMMessage& msg)
{
    auto get = Entry<nim_talk_get_attachment_path_from_msg_t>("nim_talk_get_attachment_path_from_msg");
    if (!get)
        return std::string();
    // A missing entry or a null result from the library gives "".
    return TakeLibraryText(get(msg.ToJsonString().c_str()));
}

// Each one first checks msg.type_, e.g. ParseImageMessageAttach on a kFile message returns false
// without parsing.
bool Talk::ParseImageMessageAttach(const IMMessage& msg, IMFile& image) { return ReadFileAttach(msg, kImage, image); }
bool Talk::ParseAudioMessageAttach(const IMMessage& msg, IMFile& audio) { return ReadFileAttach(msg, kAudio, audio); }
bool Talk::ParseVideoMessageAttach(const IMMessage& msg, IMFile& video) { return ReadFileAttach(msg, kVideo, video); }
bool Talk::ParseFileMessageAttach(const IMMessage& msg, IMFile& file) { return ReadFileAttach(msg, kFile, file); }

bool Talk::ParseLocationMessageAttach(const IMMessage& msg, IMLocation& location)
{
    Json::Value attach;
    if (!ReadAttach(msg, kLocation, attach))
        return false;
    // Only the title is read back, matching what CreateLocationMessage writes.
    location.title_ = json::to_string(json::member(attach, "title"));
    return true;
}

bool Talk::ParseBotRobotMessageAttach(const IMMessage& msg, IMBotRobot& robot)
{
    Json::Value attach;
    if (!ReadAttach(msg, kRobot, attach))
        return false;
    // Only robotAccid is read back, although CreateBotRobotMessage writes several more attach
    // keys.
    robot.robot_accid_ = json::to_string(json::member(attach, "robotAccid"));
    return true;
}

std::string Talk::CreateTextMessage(const std::string& receiver_id, unsigned session_type,
                                    const std::string& client_msg_id, const std::string& content,
                                    const MessageOptions& msg_setting, int64_t timetag)
{
    Json::Value message = NewMessage(kText, receiver_id, session_type, client_msg_id, timetag);
    // Text and tip messages carry their content in msg_body and have no attach.
    message["msg_body"] = content;
    msg_setting.ToJsonValue(message);
    return GetJsonStringWithNoStyled(message);
}

std::string Talk::CreateTipMessage(const std::string& receiver_id, unsigned session_type,
                                   const std::string& client_msg_id, const std::string& tip_content,
                                   const MessageOptions& msg_setting, int64_t timetag)
{
    Json::Value message = NewMessage(kTip, receiver_id, session_type, client_msg_id, timetag);
    message["msg_body"] = tip_content;
    msg_setting.ToJsonValue(message);
    return GetJsonStringWithNoStyled(message);
}

std::string Talk::CreateImageMessage(const std::string& receiver_id, unsigned session_type,
                                     const std::string& client_msg_id, const IMFile& image,
                                     const std::string& file_path, const MessageOptions& msg_setting, int64_t timetag)
{
    return FileMessage(kImage, receiver_id, session_type, client_msg_id, image, file_path, msg_setting, timetag);
}

std::string Talk::CreateFileMessage(const std::string& receiver_id, unsigned session_type,
                                    const std::string& client_msg_id, const IMFile& file,
                                    const std::string& file_path, const MessageOptions& msg_setting, int64_t timetag)
{
    return FileMessage(kFile, receiver_id, session_type, client_msg_id, file, file_path, msg_setting, timetag);
}

std::string Talk::CreateAudioMessage(const std::string& receiver_id, unsigned session_type,
                                     const std::string& client_msg_id, const IMFile& audio,
                                     const std::string& file_path, const MessageOptions& msg_setting, int64_t timetag)
{
    return FileMessage(kAudio, receiver_id, session_type, client_msg_id, audio, file_path, msg_setting, timetag);
}

std::string Talk::CreateVideoMessage(const std::string& receiver_id, unsigned session_type,
                                     const std::string& client_msg_id, const IMFile& video,
                                     const std::string& file_path, const MessageOptions& msg_setting, int64_t timetag)
{
    return FileMessage(kVideo, receiver_id, session_type, client_msg_id, video, file_path, msg_setting, timetag);
}

std::string Talk::CreateLocationMessage(const std::string& receiver_id, unsigned session_type,
                                        const std::string& client_msg_id, const IMLocation& location,
                                        const MessageOptions& msg_setting, int64_t timetag)
{
    Json::Value message = NewMessage(kLocation, receiver_id, session_type, client_msg_id, timetag);
    Json::Value attach;
    attach["title"] = location.title_;
    // The attach holds only the title, as nested JSON text.
    message["msg_attach"] = GetJsonStringWithNoStyled(attach);
    msg_setting.ToJsonValue(message);
    return GetJsonStringWithNoStyled(message);
}

std::string Talk::CreateBotRobotMessage(const std::string& receiver_id, unsigned session_type,
                                        const std::string& client_msg_id, const std::string& content,
                                        const IMBotRobot& bot_msg, const MessageOptions& msg_setting,
                                        int64_t timetag)
{
    Json::Value message = NewMessage(kRobot, receiver_id, session_type, client_msg_id, timetag);
    message["msg_body"] = content;
    Json::Value attach;
    attach["robotAccid"] = bot_msg.robot_accid_;
    // The camelCase attach keys differ from the snake_case message keys; robotAccid is the one
    // ParseBotRobotMessageAttach reads.
    attach["param"] = bot_msg.params_;
    attach["flag"] = bot_msg.robot_msg_flag_;
    attach["clientMsgId"] = bot_msg.related_msg_id_;
    attach["msgOut"] = bot_msg.out_msg_;
    attach["robotMsg"] = bot_msg.robot_msg_content_;
    attach["message"] = bot_msg.message_;
    message["msg_attach"] = GetJsonStringWithNoStyled(attach);
    msg_setting.ToJsonValue(message);
    return GetJsonStringWithNoStyled(message);
}

void Talk::ReleaseCallbacks()
{
    // No entry is called, so the library still holds the old pointers. Call this only when no
    // further callback can be delivered, and register again through the Reg functions afterwards.
    internal::DeleteHolder(g_receive_cb);
    internal::DeleteHolder(g_receive_msgs_cb);
    internal::DeleteHolder(g_ack_cb);
    internal::DeleteHolder(g_filter_cb);
    internal::DeleteHolder(g_recall_cb);
    internal::DeleteHolder(g_broadcast_cb);
    internal::DeleteHolder(g_broadcast_msgs_cb);
}

} // namespace nim
