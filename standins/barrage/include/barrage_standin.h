/* Test controls of the stand-in bullet-comment library. The client never
 * calls these; tests resolve them from the same loaded library. */
#ifndef BARRAGE_STANDIN_H
#define BARRAGE_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start: automatic events on, synchronous results off, scripts,
 * recorded calls and queued deliveries dropped. The callback is kept. */
typedef void (*standin_barrage_reset_fn)(void);
/* On (default): log-in and join produce their events (autopilot, or the
 * service when MORVIK_LIVE_URL is set). Off: only injected events arrive. */
typedef void (*standin_barrage_set_auto_events_fn)(int on);
/* On: barrage_login and barrage_join_room return only after their result
 * event was delivered on the library thread, like a very fast service. */
typedef void (*standin_barrage_set_sync_fn)(int on);
/* The next call of `entry` returns `value` (queued, one per call). */
typedef void (*standin_barrage_script_return_fn)(const char* entry, int value);
// The next call of the entry throws inside its body (the entry must catch it
// and answer its failure value).
typedef void (*standin_barrage_script_throw_fn)(const char* entry);
/* The next log-in result (event 3) or join error (event 4) is `value`. */
typedef void (*standin_barrage_script_outcome_fn)(const char* entry, int value);
/* Delivers `data` unchanged on the library thread and returns after the
 * callback returned; 0 when it was handed over. */
typedef int (*standin_barrage_inject_fn)(int event, void* data);
/* Queues a copy of `size` bytes (or a null payload when size is 0) and returns
 * at once. Text pointers inside are copied as they are. */
typedef int (*standin_barrage_inject_copy_fn)(int event, const void* data, int size);
/* The recorded calls, one per line, credentials masked; returns the length
 * needed (without the zero byte). */
typedef int (*standin_barrage_calls_fn)(char* buffer, int size);
typedef void (*standin_barrage_clear_calls_fn)(void);
/* Waits until nothing is queued or being delivered; 0 when idle in time. */
typedef int (*standin_barrage_wait_idle_fn)(int timeout_ms);
/* How many callbacks were made so far. */
typedef int (*standin_barrage_delivered_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
