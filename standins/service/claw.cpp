// The claw's position and the live relay's view of it.
#include "claw.h"
#include "service.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace {

constexpr double kStep = 6;        // one tap
constexpr double kSpeed = 30;      // per second while held
constexpr double kDropSeconds = 1.5;
constexpr int kSerialBase = 712190000;

void move(double* x, double* y, int direction, double by)
{
    switch (direction) {
    case 0: *y -= by; break;
    case 1: *y += by; break;
    case 2: *x -= by; break;
    case 3: *x += by; break;
    default: break;
    }
    *x = std::clamp(*x, 5.0, 95.0);
    *y = std::clamp(*y, 5.0, 95.0);
}

double seconds(Claw::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

void Claw::click(int direction)
{
    if (!grabbing)
        move(&x, &y, direction, kStep);
}

void Claw::start(int direction, Clock::time_point now)
{
    settle(now);
    if (grabbing || direction < 0 || direction > 3)
        return;
    moving = direction;
    since = now;
}

void Claw::stop(Clock::time_point now)
{
    settle(now);
    moving = -1;
}

void Claw::grab(Clock::time_point now)
{
    settle(now);
    moving = -1;
    grabbing = true;
    grabAt = now;
}

void Claw::home()
{
    *this = Claw();
}

void Claw::settle(Clock::time_point now)
{
    if (moving >= 0)
        move(&x, &y, moving, kSpeed * seconds(now - since));
    since = now;
}

void Claw::at(Clock::time_point now, double* px, double* py, double* drop) const
{
    double cx = x, cy = y;
    if (moving >= 0)
        move(&cx, &cy, moving, kSpeed * seconds(now - since));
    double d = 0;
    if (grabbing) {
        // Down, then up again; it stays up until the game is over.
        const double t = seconds(now - grabAt);
        d = t < kDropSeconds ? t / kDropSeconds : std::max(0.0, 1 - (t - kDropSeconds) / kDropSeconds);
    }
    *px = cx;
    *py = cy;
    *drop = d;
}

// GET /_live/video/claw?serial=S: the machine behind a camera serial and
// its claw as that camera shows it.
Service::Reply Service::video_claw(const Params& query)
{
    auto it = query.find("serial");
    const long long serial = it == query.end() ? 0 : std::atoll(it->second.c_str());
    const long long offset = serial - kSerialBase;
    auto room = rooms_.find(static_cast<int>(offset / 2));
    if (offset < 0 || room == rooms_.end())
        return {404, nlohmann::json({{"error", "unknown serial"}}).dump()};
    const bool side = offset % 2 == 1;
    double cx = 0, cy = 0, drop = 0;
    room->second.claw.at(Clock::now(), &cx, &cy, &drop);
    // The side camera sees the machine turned by 90 degrees: its right is
    // the machine's back, its up the machine's left.
    const double sx = side ? 100 - cy : cx;
    const double sy = side ? cx : cy;
    return {200, nlohmann::json({{"room", room->second.id}, {"side", side}, {"x", std::lround(sx)},
                                 {"y", std::lround(sy)}, {"drop", std::lround(drop * 100)},
                                 {"playing", room->second.playerUid != 0}})
                     .dump()};
}

} // namespace standin
