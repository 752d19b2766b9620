/*
 * Declares, as C function-pointer types, the IM library's flat entries that the binding looks up
 * by name, together with the callback shapes those entries accept. Each entry takes its options as
 * JSON text and most report back through a callback plus an opaque user_data pointer that the
 * library hands back unchanged. The extern "C" block keeps one set of declarations usable from
 * both C and C++.
 */
#pragma once
// The flat C interface of the IM library as this client uses it: entry
// names, argument order and callback shapes. Shared by the binding and the
// in-tree stand-in library so both sides agree on one definition.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Callbacks. Every text is zero-terminated UTF-8 and owned by the library
// for the duration of the call.
typedef void (*nim_json_transport_cb_func)(const char* json_params, const void* user_data);
// Receives an incoming message's content together with its extension JSON text.
typedef void (*nim_talk_receive_cb_func)(const char* content, const char* json_extension, const void* user_data);
// Same arguments as the receive callback, but it returns a bool to the library for each message.
typedef bool (*nim_talk_filter_cb_func)(const char* content, const char* json_extension, const void* user_data);
// A recall reports a result code and a notify list, both alongside the extension JSON.
typedef void (*nim_talk_recall_cb_func)(int rescode, const char* notify_list, const char* json_extension, const void* user_data);
// Sending reports progress as a pair of 64-bit counts, uploaded so far against total.
typedef void (*nim_talk_progress_cb_func)(int64_t uploaded, int64_t total, const char* json_extension, const void* user_data);
// Shape shared by the multiport push config calls; nim_client.cpp reads the "switch_open" member
// from `content`.
typedef void (*nim_client_rescode_cb_func)(int rescode, const char* content, const void* user_data);
// Proxy detection reports a connectivity flag, a result code and content text.
typedef void (*nim_global_detect_proxy_cb_func)(bool network_connect, int rescode, const char* content, const void* user_data);

// Entries.
typedef bool (*nim_client_init_t)(const char* app_data_dir, const char* app_install_dir, const char* json_extension);
// nim_client.cpp passes a log-in sequence number, not an object, as `user_data` here.
typedef void (*nim_client_login_t)(const char* app_key, const char* account, const char* password,
                                   const char* json_extension, nim_json_transport_cb_func cb, const void* user_data);
// The log-out result arrives once through `cb` as JSON text.
typedef void (*nim_client_logout_t)(int logout_type, const char* json_extension, nim_json_transport_cb_func cb,
                                    const void* user_data);
typedef void (*nim_client_cleanup_t)(const char* json_extension);
// The binding returns 0 from GetLoginState when this entry cannot be found.
typedef int (*nim_client_get_login_state_t)(const char* json_extension);
typedef void (*nim_client_relogin_t)(const char* json_extension);
typedef void (*nim_client_kick_other_client_t)(const char* json_extension);
// One registration shape serves five kinds of standing callback: auto re-log-in, kick-out,
// disconnect, multi-spot log-in and kick-other-client.
typedef void (*nim_client_reg_json_cb_t)(const char* json_extension, nim_json_transport_cb_func cb, const void* user_data);
// Used for the standing multiport push config sync callback, which reports a result code rather
// than plain JSON.
typedef void (*nim_client_reg_rescode_cb_t)(const char* json_extension, nim_client_rescode_cb_func cb, const void* user_data);
typedef void (*nim_client_set_multiport_push_config_t)(const char* switch_content, const char* json_extension,
                                                       nim_client_rescode_cb_func cb, const void* user_data);
typedef void (*nim_client_get_multiport_push_config_t)(const char* json_extension, nim_client_rescode_cb_func cb,
                                                       const void* user_data);

typedef void (*nim_talk_reg_receive_cb_t)(const char* json_extension, nim_talk_receive_cb_func cb, const void* user_data);
typedef void (*nim_talk_reg_ack_cb_t)(const char* json_extension, nim_json_transport_cb_func cb, const void* user_data);
typedef void (*nim_talk_send_msg_t)(const char* json_msg, const char* json_extension, nim_talk_progress_cb_func cb,
                                    const void* user_data);
typedef void (*nim_talk_stop_send_msg_t)(const char* json_msg, const char* json_extension);
typedef char* (*nim_talk_create_retweet_msg_t)(const char* src_msg_json, const char* client_msg_id, int to_type,
                                               const char* receiver_id, const char* msg_setting, int64_t timetag);
typedef void (*nim_talk_reg_filter_cb_t)(const char* json_extension, nim_talk_filter_cb_func cb, const void* user_data);
// Registers a standing recall callback, which has the same shape as the one nim_talk_recall_msg_t
// takes per call.
typedef void (*nim_talk_reg_recall_msg_cb_t)(const char* json_extension, nim_talk_recall_cb_func cb, const void* user_data);
typedef void (*nim_talk_recall_msg_t)(const char* json_msg, const char* notify, const char* json_extension,
                                      nim_talk_recall_cb_func cb, const void* user_data);
typedef char* (*nim_talk_get_attachment_path_from_msg_t)(const char* json_msg);

typedef void (*nim_global_free_str_buf_t)(char* str);
typedef void (*nim_global_free_buf_t)(void* data);
// Proxy settings are passed as loose arguments, not JSON: a type, a host and port, and
// credentials.
typedef void (*nim_global_set_proxy_t)(int type, const char* host, int port, const char* user, const char* password);
// Takes the same arguments as set_proxy, plus a callback that reports the detection result.
typedef void (*nim_global_detect_proxy_t)(int type, const char* host, int port, const char* user, const char* password,
                                          nim_global_detect_proxy_cb_func cb, const void* user_data);

#ifdef __cplusplus
}
#endif
