#pragma once
// One request of a kind on its way at a time. Calls made meanwhile wait for
// it and are answered together by at most one more request, sent when it
// ends: whatever a caller asked for after the first went out, the second
// one sees. A page calling in a loop thus costs two requests, not one per
// call.
#include <functional>
#include <utility>

namespace util {

class coalesced
{
public:
    // send() starts a request and returns true, or returns false when
    // there is nothing to send (then nothing is on its way). Whoever handles
    // the reply of a started request calls done(), once, whatever came back.
    explicit coalesced(std::function<bool()> send) : send_(std::move(send)) {}

    void request()
    {
        if (in_flight_) {
            again_ = true;
            return;
        }
        in_flight_ = true;
        in_flight_ = send_();
    }

    void done()
    {
        in_flight_ = false;
        if (again_) {
            again_ = false;
            request();
        }
    }

    bool in_flight() const { return in_flight_; }

private:
    std::function<bool()> send_;
    bool in_flight_ = false;
    bool again_ = false;
};

} // namespace util
