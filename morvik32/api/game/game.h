#pragma once
// Drives one claw game against the service: start, steering, grab, and the
// result polls. GUI thread only; replies arrive through the request manager.
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace web::korrin::api::qt {

class game : public QObject
{
    Q_OBJECT
public:
    enum play_error {
        ok = 0,
        failed = 1,
        not_enough_coins = 2,   // start reply code 10
        already_playing = 3,    // play_begin while not idle (nothing sent)
        not_playing = 4,        // play_end while not playing (nothing sent)
        machine_taken = 5,      // start reply code 1
    };

    // Direction codes; grab is sent only by play_end.
    enum direction { up = 0, down = 1, left = 2, right = 3, grab = 4 };

    enum state_t { idle = 0, start_sent = 1, playing = 2, grab_sent = 3, awaiting_result = 4 };

    using callback = std::function<void(unsigned long long id, play_error, void* context)>;
    using clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr unsigned long long kNoRequest = ~0ULL;
    // Result replies considered; the poll after them gives up (and is sent).
    static constexpr int kMaxPolls = 15;
    static constexpr std::chrono::milliseconds kTimeout{10000};

    static game* instance();

    std::pair<play_error, unsigned long long> play_begin(int room, callback cb);
    void operate_click(int direction);
    void operate_press_begin(int direction);
    void operate_press_end();
    std::pair<play_error, unsigned long long> play_end(callback cb, bool timed_out);
    void release();

    int state() const { return state_; }
    int room_id() const { return room_; }
    std::string order_id() const { return order_; }
    int operation_index() const { return index_; }
    // A hold whose start was sent and that no stop or reverse has ended yet.
    bool held() const { return held_; }

    // Test seams: the spacing of the result polls (1000 ms) and the clock
    // that times a long press. Null clock restores the steady clock.
    void set_poll_interval(std::chrono::milliseconds interval) { poll_interval_ = interval; }
    void set_clock(clock c);

signals:
    void signal_game_begun();
    void signal_game_ended();
    void signal_game_result(bool result, int time_cost, int award_fishball, QString order_id);

private:
    game();

    std::string steering_body(int direction, int index) const;
    unsigned long long post_steering(const char* name, int direction, int index,
                                     std::function<void(bool ok)> on_reply);
    void drop_queued_steering();
    void forget_press();
    void start_result_wait();
    void schedule_poll();
    void poll();
    std::chrono::steady_clock::time_point now() const;
    void send_release(int room);

    int state_ = idle;
    int room_ = 0;
    std::string order_;
    int index_ = 0;
    bool held_ = false;
    int press_index_ = 0;
    int press_direction_ = left;
    // Set when the hold's start is sent and again when the service answers
    // it. Its stop follows the start on the lane at once, not after the
    // answer, so a release always stops the claw.
    std::chrono::steady_clock::time_point press_time_;
    int polls_ = 0;
    // Counts games and releases: a steering reply of an earlier game never
    // touches the hold of the one running now.
    unsigned long long game_serial_ = 0;
    // The countdown ran out while the grab was on its way: a failed grab
    // then ends the game as a timed-out one instead of waiting for a grab.
    bool timed_out_during_grab_ = false;
    // Steering sent but not answered yet, with the flag that keeps it from
    // going out while it still waits in the lane.
    std::map<unsigned long long, std::shared_ptr<std::atomic<bool>>> steering_;

    // Replies still due for the current game; release drops them all, so a
    // late reply never acts on the next game.
    std::set<unsigned long long> pending_;
    unsigned long long start_request_ = kNoRequest;
    std::shared_ptr<std::atomic<bool>> start_skip_;
    // Start requests left by release while in flight; a successful reply
    // releases the machine it took.
    std::set<unsigned long long> abandoned_starts_;
    QTimer poll_timer_;
    std::chrono::milliseconds poll_interval_{1000};
    clock clock_;
};

} // namespace web::korrin::api::qt
