#pragma once
// Test controls of the live-video stand-in library, under a prefix of
// their own. Tests reach them with dlsym on the library the binding loaded.
#ifdef __cplusplus
extern "C" {
#endif

// Queues a report to the handler of a session. 0 when queued, -1 for an
// unknown session.
typedef int (*standin_video_inject_t)(const char* session, unsigned int msg_type, unsigned int error_code,
                                      const char* info);
// The next call of the entry ("OpenSDK_StartRealPlayEx", ...) returns this
// value instead of its own; for the session allocators a non-zero value
// also leaves the session text null.
typedef void (*standin_video_script_result_t)(const char* entry, int result);
// The next call of the entry throws inside its body (the entry must catch it
// and answer its failure value).
typedef void (*standin_video_script_throw_t)(const char* entry);
// The calls made so far, one line each, secrets shown as "***". Copies at
// most size - 1 bytes and a terminating zero; returns the full length.
typedef int (*standin_video_calls_t)(char* buffer, int size);
typedef void (*standin_video_clear_calls_t)(void);
// 1 once nothing is queued or being delivered, 0 after the time-out.
typedef int (*standin_video_wait_idle_t)(int timeout_ms);
// Handler calls made since the library was loaded.
typedef int (*standin_video_callback_count_t)(void);
// Test pictures drawn into X windows so far.
typedef int (*standin_video_frames_drawn_t)(void);

#ifdef __cplusplus
}
#endif
