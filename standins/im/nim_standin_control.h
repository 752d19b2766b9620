#pragma once
// Test controls of the IM stand-in library, under a prefix of their own.
// Tests reach them with dlsym on the library the binding loaded.
#ifdef __cplusplus
extern "C" {
#endif

// Queues a delivery of text to the registered callback of a kind:
// "receive", "receive_msgs", "broadcast", "broadcast_msgs", "notification_filter",
// "ack", "kickout", "disconnect", "multispot_login", "kickout_other_client",
// "auto_relogin", "sync_multiport_push_config", "recall".
// 0 when queued, -1 when the kind is unknown or has no registration.
typedef int (*standin_im_inject_t)(const char* kind, const char* text);
// The next call of the entry reports these texts to its callback, in
// order, instead of its own ("nim_client_login", "nim_client_logout", ...).
typedef void (*standin_im_script_texts_t)(const char* entry, const char* const* texts, int count);
// The next call of the entry returns this value ("nim_client_init",
// "nim_client_get_login_state").
typedef void (*standin_im_script_result_t)(const char* entry, int result);
// The next call of the entry throws inside its body (the entry must catch
// it and answer its failure value).
typedef void (*standin_im_script_throw_t)(const char* entry);
// The calls made so far, one line each, secrets shown as "***". Copies at
// most size - 1 bytes and a terminating zero; returns the full length.
typedef int (*standin_im_calls_t)(char* buffer, int size);
typedef void (*standin_im_clear_calls_t)(void);
// 1 once nothing is queued or being delivered, 0 after the time-out.
typedef int (*standin_im_wait_idle_t)(int timeout_ms);
// Number of callbacks made since the library was loaded.
typedef int (*standin_im_callback_count_t)(void);

#ifdef __cplusplus
}
#endif
