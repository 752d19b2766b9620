/* The bullet-comment library's C interface as the client uses it: the
 * callback form, the event codes and the payload records the callback's
 * `data` points at. Shared by the client's binding and the local stand-in
 * library, so both agree on the field order. Unnamed reserved fields keep
 * the place of values that the client does not read. */
#ifndef BARRAGE_PAYLOADS_H
#define BARRAGE_PAYLOADS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*barrage_callback_fn)(int event, void* data, void* user);

enum barrage_event
{
    BARRAGE_EVENT_CONNECTED = 1,
    BARRAGE_EVENT_DISCONNECTED = 2,
    BARRAGE_EVENT_LOGIN_RESULT = 3, /* data is the result itself, 0 = success */
    BARRAGE_EVENT_JOIN_RESULT = 4,
    BARRAGE_EVENT_CHAT = 5,
    BARRAGE_EVENT_GIFT = 6,
    BARRAGE_EVENT_WEBVIEW = 10,
    BARRAGE_EVENT_IGNORED = 11,
    BARRAGE_EVENT_MANAGER = 12,
    BARRAGE_EVENT_UNUSED = 13,
    BARRAGE_EVENT_FOLLOWED = 14,
    BARRAGE_EVENT_SHARED = 15,
    BARRAGE_EVENT_ROOM_COUNTS = 16,
    BARRAGE_EVENT_CLAW_RESULT = 17,
    BARRAGE_EVENT_ROOM_DATA = 18
};

/* A text is present when data is non-null and length >= 1; it is then
 * exactly length bytes of UTF-8, not necessarily zero-terminated. */
typedef struct barrage_text
{
    const char* data;
    int length;
} barrage_text;

typedef struct barrage_join_result /* 4 */
{
    int error;
    int room_id;
} barrage_join_result;

typedef struct barrage_chat_line /* 5 */
{
    int reserved0;
    int sender_uid;
    barrage_text nickname;
    int reserved1[5];
    barrage_text message;
} barrage_chat_line;

typedef struct barrage_gift /* 6 */
{
    int combo_key1;
    int combo_key2;
    barrage_text nickname;
    int reserved[2];
    int item_a;
    int item_b;
    int item_e;
    int combo_key5;
    int combo_key3;
    int gift_id; /* also combo key 4 */
    int item_d;
} barrage_gift;

typedef struct barrage_manager_notice /* 12 */
{
    int reserved0[3];
    barrage_text nickname;
    int reserved1[2];
    int a;
    int b;
    int code;
} barrage_manager_notice;

typedef struct barrage_social_notice /* 14 followed, 15 shared */
{
    int reserved0[3];
    barrage_text nickname;
    int reserved1[2];
    int a;
    int b;
    barrage_text extra;
} barrage_social_notice;

typedef struct barrage_room_counts /* 16 */
{
    int reserved[2];
    int audience;
    int starlight;
} barrage_room_counts;

typedef struct barrage_claw_result /* 17: result 1 lost, 2 won */
{
    int reserved0;
    int uid;
    int reserved1[6];
    int result;
} barrage_claw_result;

typedef struct barrage_room_data /* 18: texts end at their first zero byte or their length */
{
    int room_id;
    int uid;
    barrage_text nickname;
    barrage_text portrait;
    int reserved[2];
    int state;
} barrage_room_data;

typedef struct barrage_webview /* 10 */
{
    barrage_text url;
} barrage_webview;

typedef struct barrage_ignored /* 11 */
{
    int reserved[2];
    barrage_text text;
} barrage_ignored;

#ifdef __cplusplus
}
#endif

#endif
