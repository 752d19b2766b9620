/*
 * Declares the data records of the talk module and the static Talk entry points that take and
 * return them. MessageOptions holds per-message flags as TriState values that start out not set,
 * and IMMessage embeds one as msg_setting_. The free ParseReceiveMessage functions and IMMessage's
 * JSON methods move a message between these structs and JSON. In Talk, the Reg* functions take
 * std::function callbacks for incoming messages, acks, recalls and broadcasts, the Create*
 * builders return message JSON text, and the Parse*Attach readers fill attachment structs from an
 * IMMessage.
 */
#pragma once
// Talk module of the IM wrapper: the receive callbacks and the message
// record, plus the other talk entries of the library.
#include "nim_client.h"

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace nim {

// -1 not set, 0 false, 1 true (other numbers are kept as read).
enum TriState : int { kTriStateNotSet = -1, kTriStateFalse = 0, kTriStateTrue = 1 };

// Per-message settings; their members stand in the message object itself.
struct MessageOptions
{
    // Every flag starts at kTriStateNotSet, so a default-constructed MessageOptions tells "never
    // set" apart from an explicit false; assign kTriStateFalse or kTriStateTrue to choose a value.
    TriState resend_flag_ = kTriStateNotSet;
    TriState server_history_saved_ = kTriStateNotSet;
    TriState roaming_ = kTriStateNotSet;
    TriState self_sync_ = kTriStateNotSet;
    TriState need_push_ = kTriStateNotSet;
    TriState push_need_badge_ = kTriStateNotSet;
    TriState push_need_prefix_ = kTriStateNotSet;
    TriState routable_ = kTriStateNotSet;
    TriState need_offline_ = kTriStateNotSet;
    // push_payload_ and server_ext_ are held as JSON values, while push_content_ and local_ext_
    // next to them are plain strings; fill each with the matching type.
    Json::Value push_payload_;
    std::string push_content_;
    Json::Value server_ext_;
    std::string local_ext_;
    // Force-push settings: a TriState switch plus the id list and text that go with it; the list
    // starts empty.
    TriState is_force_push_ = kTriStateNotSet;
    std::list<std::string> force_push_ids_list_;
    std::string force_push_content_;
    // Anti-spam settings follow the same pattern of a TriState switch plus accompanying text.
    TriState anti_spam_enable_ = kTriStateNotSet;
    std::string anti_spam_content_;

    // Writes only the members that are set.
    void ToJsonValue(Json::Value& message) const;
    // Reads each member independently from a message object.
    void ParseMessageSetting(const Json::Value& message);
};

// Every field starts at zero or empty except type_, which defaults to 1000 until a parse or an
// assignment changes it.
struct IMMessage
{
    NIMResCode rescode_ = 0;
    unsigned feature_ = 0;
    unsigned receiver_type_ = 0;
    std::string receiver_accid_;
    std::string sender_accid_;
    int64_t timetag_ = 0;
    std::string content_;
    unsigned type_ = 1000;
    std::string attach_;
    std::string client_msg_id_;
    // Embedded by value, so copying an IMMessage also copies its options, including the JSON
    // payloads and the force-push list.
    MessageOptions msg_setting_;
    std::string local_res_path_;
    std::string local_talk_id_;
    std::string local_res_id_;
    unsigned status_ = 0;
    unsigned sub_status_ = 0;
    unsigned readonly_sender_client_type_ = 0;
    std::string readonly_sender_device_id_;
    std::string readonly_sender_nickname_;
    int64_t readonly_server_id_ = 0;

    Json::Value ToJsonValue() const;
    // Compact JSON text of the message ("rescode" and "feature" left out).
    std::string ToJsonString() const;
};

// Reads a received item {"rescode", "feature", "content": {...}}; false
// (and the message untouched) when the item is not an object.
bool ParseReceiveMessage(const Json::Value& item, IMMessage& message);
// Overload taking JSON text instead of an already parsed Json::Value.
bool ParseReceiveMessage(const std::string& item_json, IMMessage& message);

// Plain record handed to the SendMsgAckCallback registered with RegAckCb; all fields default to
// empty or zero.
struct SendMessageAck
{
    std::string talk_id_;
    std::string msg_id_;
    int64_t msg_timetag_ = 0;
    NIMResCode rescode_ = 0;
};

// Delivered in a list to a RecallMsgsCallback together with a NIMResCode, both through
// RegRecallMsgCb and as the completion of RecallMsg; msg_exist_ defaults to false.
struct RecallMsgNotify
{
    int64_t msg_timetag_ = 0;
    int64_t notify_timetag_ = 0;
    unsigned session_type_ = 0;
    std::string from_id_;
    std::string to_id_;
    std::string msg_id_;
    std::string notify_;
    unsigned notify_feature_ = 0;
    bool msg_exist_ = false;
    std::string from_nick_;
};

// Delivered one at a time to ReceiveBroadcastMsgCallback or in lists to
// ReceiveBroadcastMsgsCallback; time_ defaults to 0.
struct BroadcastMessage
{
    int64_t time_ = 0;
    std::string from_id_;
    std::string body_;
};

// Attachments.
struct IMFile
{
    // One struct serves image, audio, video and file attachments: the four matching Parse*Attach
    // readers and Create* builders all take an IMFile.
    std::string display_name_;
    int64_t size_ = 0;
};
struct IMLocation
{
    std::string title_;
};
// params_ and robot_msg_content_ are JSON values and the other text fields are strings; both bool
// flags default to false.
struct IMBotRobot
{
    std::string robot_accid_;
    Json::Value params_;
    bool robot_msg_flag_ = false;
    std::string related_msg_id_;
    bool out_msg_ = false;
    Json::Value robot_msg_content_;
    std::string message_;
};

// Every member is static, so the entries are called as Talk::Name without creating an object.
class Talk
{
public:
    using ReceiveMsgCallback = std::function<void(const IMMessage&)>;
    using ReceiveMsgsCallback = std::function<void(const std::list<IMMessage>&)>;
    using SendMsgAckCallback = std::function<void(const SendMessageAck&)>;
    using FileUpPrgCallback = std::function<void(int64_t uploaded, int64_t total)>;
    using TeamNotificationFilter = std::function<bool(const IMMessage&)>;
    using RecallMsgsCallback = std::function<void(NIMResCode, const std::list<RecallMsgNotify>&)>;
    using ReceiveBroadcastMsgCallback = std::function<void(const BroadcastMessage&)>;
    using ReceiveBroadcastMsgsCallback = std::function<void(const std::list<BroadcastMessage>&)>;

    // Standing registrations, replaced by the next call of the same kind.
    // The callbacks run on the library's thread.
    static void RegReceiveCb(const ReceiveMsgCallback& cb, const std::string& json_extension = "");
    static void RegReceiveMessagesCb(const ReceiveMsgsCallback& cb, const std::string& json_extension = "");
    static void RegAckCb(const SendMsgAckCallback& cb, const std::string& json_extension = "");
    static void RegNotificationFilterCb(const TeamNotificationFilter& filter, const std::string& json_extension = "");
    static void RegRecallMsgCb(const RecallMsgsCallback& cb, const std::string& json_extension = "");
    static void RegReceiveBroadcastCb(const ReceiveBroadcastMsgCallback& cb, const std::string& json_extension = "");
    static void RegReceiveBroadcastMsgsCb(const ReceiveBroadcastMsgsCallback& cb,
                                          const std::string& json_extension = "");

    // Takes the message as JSON text, such as a string returned by a Create* builder; the progress
    // callback defaults to nullptr, and the call itself returns no result.
    static void SendMsg(const std::string& json_msg, const std::string& json_extension = "",
                        const FileUpPrgCallback& cb = nullptr);
    // Identifies the message by client id and type and reports its outcome as a bool, not through
    // a callback.
    static bool StopSendMsg(const std::string& client_msg_id, unsigned type, const std::string& json_extension = "");
    // Builds new message JSON from an existing message's JSON text, aimed at another session with
    // a new client id and options; timetag defaults to 0, as in the builders.
    static std::string CreateRetweetMsg(const std::string& src_msg_json, const std::string& client_msg_id,
                                        unsigned retweet_to_session_type, const std::string& retweet_to_session_id,
                                        const MessageOptions& msg_setting, int64_t timetag = 0);
    // Takes the whole IMMessage plus notify text; cb receives a NIMResCode and a list of
    // RecallMsgNotify records.
    static void RecallMsg(const IMMessage& msg, const std::string& notify, const RecallMsgsCallback& cb,
                          const std::string& json_extension = "");
    static std::string GetAttachmentPathFromMsg(const IMMessage& msg);

    // Attachment readers: false for another message type or an attachment
    // that is not a JSON object.
    static bool ParseImageMessageAttach(const IMMessage& msg, IMFile& image);
    static bool ParseAudioMessageAttach(const IMMessage& msg, IMFile& audio);
    static bool ParseVideoMessageAttach(const IMMessage& msg, IMFile& video);
    static bool ParseFileMessageAttach(const IMMessage& msg, IMFile& file);
    static bool ParseLocationMessageAttach(const IMMessage& msg, IMLocation& location);
    static bool ParseBotRobotMessageAttach(const IMMessage& msg, IMBotRobot& robot);

    // Message builders: the JSON text of a new message to send.
    static std::string CreateTextMessage(const std::string& receiver_id, unsigned session_type,
                                         const std::string& client_msg_id, const std::string& content,
                                         const MessageOptions& msg_setting, int64_t timetag = 0);
    // Same parameter pattern as CreateTextMessage, with tip_content in place of content.
    static std::string CreateTipMessage(const std::string& receiver_id, unsigned session_type,
                                        const std::string& client_msg_id, const std::string& tip_content,
                                        const MessageOptions& msg_setting, int64_t timetag = 0);
    // The file-based builders take the IMFile description and file_path as separate arguments.
    static std::string CreateImageMessage(const std::string& receiver_id, unsigned session_type,
                                          const std::string& client_msg_id, const IMFile& image,
                                          const std::string& file_path, const MessageOptions& msg_setting,
                                          int64_t timetag = 0);
    static std::string CreateFileMessage(const std::string& receiver_id, unsigned session_type,
                                         const std::string& client_msg_id, const IMFile& file,
                                         const std::string& file_path, const MessageOptions& msg_setting,
                                         int64_t timetag = 0);
    static std::string CreateAudioMessage(const std::string& receiver_id, unsigned session_type,
                                          const std::string& client_msg_id, const IMFile& audio,
                                          const std::string& file_path, const MessageOptions& msg_setting,
                                          int64_t timetag = 0);
    static std::string CreateVideoMessage(const std::string& receiver_id, unsigned session_type,
                                          const std::string& client_msg_id, const IMFile& video,
                                          const std::string& file_path, const MessageOptions& msg_setting,
                                          int64_t timetag = 0);
    static std::string CreateLocationMessage(const std::string& receiver_id, unsigned session_type,
                                             const std::string& client_msg_id, const IMLocation& location,
                                             const MessageOptions& msg_setting, int64_t timetag = 0);
    // Takes plain content as well as an IMBotRobot description, so one message carries both text
    // and robot data.
    static std::string CreateBotRobotMessage(const std::string& receiver_id, unsigned session_type,
                                             const std::string& client_msg_id, const std::string& content,
                                             const IMBotRobot& bot_msg, const MessageOptions& msg_setting,
                                             int64_t timetag = 0);

    // Deletes the standing callbacks of this module; calls no entry.
    static void ReleaseCallbacks();
};

} // namespace nim
