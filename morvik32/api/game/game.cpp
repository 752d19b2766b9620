#include "api/game/game.h"

#include "api/common_query.h"
#include "api/paths.h"
#include "api/request.h"
#include "foundation/log.h"

#include <QDateTime>
#include <QDebug>

namespace web::korrin::api::qt {
namespace {

using detail::begin_response;
using detail::result_respnse;

std::string logic_url(const char* name) { return base() + path::kGameLogic + name; }

std::string ot() { return std::to_string(QDateTime::currentMSecsSinceEpoch()); }

// All requests of a game share one ordered lane: the service acts on them in
// the order the player made them. Each carries a flag of its own, so one
// still waiting in the lane can be kept from going out at all.
web::http::options control_transfer()
{
    web::http::options o = api_transfer();
    o.queue = web::http::lane::control;
    o.skip = std::make_shared<std::atomic<bool>>(false);
    return o;
}

} // namespace

game* game::instance()
{
    // Lives to the end of the process, like the request manager it uses.
    static game* g = new game;
    return g;
}

game::game()
{
    press_time_ = now();
    poll_timer_.setSingleShot(true);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
}

void game::set_clock(clock c) { clock_ = std::move(c); }

std::chrono::steady_clock::time_point game::now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::string game::steering_body(int direction, int index) const
{
    return "id=" + std::to_string(room_) + "&orderId=" + encode(order_) + "&direction=" +
           std::to_string(direction) + "&index=" + std::to_string(index) + "&ot=" + ot();
}

std::pair<game::play_error, unsigned long long> game::play_begin(int room, callback cb)
{
    if (state_ != idle)
        return {already_playing, kNoRequest};
    state_ = start_sent;
    const web::http::options transfer = control_transfer();
    start_skip_ = transfer.skip;
    const unsigned long long request = detail::manager_post<begin_response>(
        logic_url("start"), "id=" + std::to_string(room),
        [this, room, cb](unsigned long long id, const detail::reply<begin_response>& r, void*) {
            pending_.erase(id);
            if (abandoned_starts_.erase(id)) {
                // Left before the service answered: what it gave us goes back.
                if (r.first)
                    send_release(room);
                return;
            }
            if (state_ != start_sent)
                return;
            start_skip_.reset();
            if (r.first) {
                qDebug() << "GAME play_begin sent";
                room_ = room;
                order_ = r.second.data.orderId.text;
                state_ = playing;
                ++game_serial_;
                forget_press();
                emit signal_game_begun();
                if (cb)
                    cb(id, ok, nullptr);
            } else {
                order_.clear();
                state_ = idle;
                const play_error e = r.second.code == 1 ? machine_taken
                                     : r.second.code == 10 ? not_enough_coins
                                                           : failed;
                if (cb)
                    cb(id, e, nullptr);
            }
        },
        nullptr, kTimeout, transfer);
    pending_.insert(request);
    start_request_ = request;
    return {ok, request};
}

unsigned long long game::post_steering(const char* name, int direction, int index,
                                       std::function<void(bool ok)> on_reply)
{
    const web::http::options transfer = control_transfer();
    // The claw waits for this request, not for the log file.
    util::log::HoldLines hold;
    const unsigned long long request = detail::manager_post<model::empty>(
        logic_url(name), steering_body(direction, index),
        [this, serial = game_serial_, on_reply](unsigned long long id, const detail::reply<model::empty>& r, void*) {
            pending_.erase(id);
            steering_.erase(id);
            if (serial == game_serial_ && on_reply)
                on_reply(r.first);
        },
        nullptr, kTimeout, transfer);
    pending_.insert(request);
    steering_[request] = transfer.skip;
    return request;
}

// Steering still waiting in the lane when the game ends is of no use: the
// grab stops the claw anyway, and it must not wait behind it.
void game::drop_queued_steering()
{
    for (const auto& s : steering_) {
        s.second->store(true);
        web::http::qt::cancel(s.first);
        pending_.erase(s.first);
    }
    steering_.clear();
}

void game::forget_press()
{
    held_ = false;
    press_index_ = -1;
}

void game::operate_click(int direction)
{
    if (state_ != playing)
        return;
    if (held_)
        operate_press_end();
    post_steering("rocker_click", direction, index_++, [direction](bool ok) {
        if (ok)
            qDebug().nospace() << "GAME operate_click sent " << direction;
    });
}

void game::operate_press_begin(int direction)
{
    if (state_ != playing)
        return;
    if (held_)
        operate_press_end();
    const int index = index_++;
    held_ = true;
    press_direction_ = direction;
    press_index_ = index;
    press_time_ = now();
    post_steering("rocker_start", direction, index, [this, direction, index](bool ok) {
        if (press_index_ != index)
            return;
        if (!ok) {
            // Refused: the claw never moved, so no stop is due.
            held_ = false;
            return;
        }
        qDebug().nospace() << "GAME operate_press_beigin sent " << direction;
        if (held_)
            press_time_ = now(); // the hold is timed from the service's answer
    });
}

void game::operate_press_end()
{
    if (state_ != playing || !held_)
        return;
    // Timed from the start's reply; while that is still due, from when the
    // start was sent.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - press_time_).count();
    // A press the service barely saw is taken back rather than stopped.
    const char* name = elapsed > 50 ? "rocker_stop" : "rocker_reverse";
    const int direction = press_direction_;
    const int index = press_index_;
    held_ = false;
    post_steering(name, direction, index, [this, direction, index](bool ok) {
        if (ok) {
            qDebug().nospace() << "GAME operate_press_end sent " << direction;
            return;
        }
        // Still moving at the service: the next click, press or the grab
        // ends it again.
        if (press_index_ == index && state_ == playing)
            held_ = true;
    });
}

std::pair<game::play_error, unsigned long long> game::play_end(callback cb, bool timed_out)
{
    if (state_ == grab_sent && timed_out) {
        // Time ran out while the grab is on its way: its reply decides.
        timed_out_during_grab_ = true;
        return {ok, kNoRequest};
    }
    if (state_ != playing)
        return {not_playing, kNoRequest};
    state_ = grab_sent;
    timed_out_during_grab_ = false;
    drop_queued_steering();
    forget_press();
    if (timed_out) {
        emit signal_game_ended();
        start_result_wait();
        return {ok, kNoRequest};
    }
    const int index = index_++;
    const std::string body = "id=" + std::to_string(room_) + "&orderId=" + encode(order_) + "&direction=4" +
                             "&index=" + std::to_string(index) + "&ot=" + ot();
    const unsigned long long request = detail::manager_post<model::empty>(
        logic_url("rocker_click"), body,
        [this, cb](unsigned long long id, const detail::reply<model::empty>& r, void*) {
            pending_.erase(id);
            if (state_ != grab_sent)
                return;
            if (r.first) {
                qDebug() << "GAME play_end sent";
                emit signal_game_ended();
                start_result_wait();
                if (cb)
                    cb(id, ok, nullptr);
            } else if (timed_out_during_grab_) {
                // No countdown is left to end the game: the machine grabs
                // by itself at the end of the time, so wait for its result.
                timed_out_during_grab_ = false;
                emit signal_game_ended();
                start_result_wait();
                if (cb)
                    cb(id, failed, nullptr);
            } else {
                state_ = playing; // the player may grab again
                if (cb)
                    cb(id, failed, nullptr);
            }
        },
        nullptr, kTimeout, control_transfer());
    pending_.insert(request);
    return {ok, request};
}

void game::start_result_wait()
{
    if (state_ != grab_sent)
        return;
    state_ = awaiting_result;
    polls_ = 0;
    schedule_poll();
}

void game::schedule_poll() { poll_timer_.start(int(poll_interval_.count())); }

void game::poll()
{
    if (state_ != awaiting_result)
        return;
    const std::string order = order_;
    // The poll after the last one whose reply counts gives up, and still
    // asks once more; that reply finds the game idle and is dropped.
    const bool gave_up = ++polls_ > kMaxPolls;
    if (gave_up)
        state_ = idle;
    const unsigned long long request = detail::manager_post<result_respnse>(
        logic_url("result"), "orderId=" + encode(order),
        [this, order](unsigned long long id, const detail::reply<result_respnse>& r, void*) {
            pending_.erase(id);
            // A reply about another game (the last poll of one given up on)
            // must not settle the game now running.
            if (state_ != awaiting_result || order != order_)
                return;
            if (r.first && r.second.data.stage == 4) {
                state_ = idle;
                emit signal_game_result(r.second.data.state == 2, r.second.data.playTimes,
                                        r.second.data.awardFishball, QString::fromStdString(order_));
            } else {
                schedule_poll();
            }
        },
        // Nothing waits for the answer to the last one: the next game's
        // start and steering must not queue behind it.
        nullptr, kTimeout, gave_up ? api_transfer() : control_transfer());
    pending_.insert(request);
    // Announced only once the last poll is on its way: the slots may hold
    // the event loop for as long as the player looks at the outcome.
    if (gave_up)
        emit signal_game_result(false, 0, 0, QString::fromStdString(order));
}

void game::send_release(int room)
{
    detail::manager_post<model::empty>(logic_url("release"), "id=" + std::to_string(room) + "&ot=" + ot(), nullptr,
                                       nullptr, kTimeout, control_transfer());
}

void game::release()
{
    // Whatever is still due belongs to the game being left and is not sent
    // if it still waits in the lane. A start already on its way may have
    // taken the machine and the coins, so its reply is kept to give the
    // machine back.
    for (const unsigned long long id : pending_) {
        if (state_ == start_sent && id == start_request_) {
            abandoned_starts_.insert(id);
            if (start_skip_)
                start_skip_->store(true);
        } else {
            web::http::qt::cancel(id);
        }
    }
    if (room_ != 0)
        send_release(room_);
    pending_.clear();
    steering_.clear();
    start_request_ = kNoRequest;
    start_skip_.reset();
    poll_timer_.stop();
    state_ = idle;
    room_ = 0;
    order_.clear();
    index_ = 0;
    held_ = false;
    press_index_ = 0;
    press_time_ = now();
    polls_ = 0;
    timed_out_during_grab_ = false;
    ++game_serial_;
}

} // namespace web::korrin::api::qt
