// Which requests of a connection the X server has surely handled, learnt without a round trip
// where it can be. The server handles a connection's requests in order, so the reply to one says
// that every request before it has been handled. An echo (a request with a reply) sent as the
// loop wakes comes back while the frame is composed, and taking its reply then costs a read
// where waiting for the server at once would cost a sleep and a wake-up.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The server's sequence numbers of requests: 32 bits that wrap, compared within half their range.
using RequestSerial = std::uint32_t;

constexpr bool SerialAtOrBefore(RequestSerial serial, RequestSerial other) {
    return static_cast<std::int32_t>(other - serial) >= 0;
}

// The requests a HandledRequests sends and the replies it takes, on one connection.
class RequestChannel {
  public:
    // Sends a request with a reply at once, without waiting for it; its serial.
    virtual RequestSerial sendEcho() = 0;
    // Takes the reply to that request, waiting for it if it has not come; it returns without one
    // on a connection that has failed. Whether the reply had come without waiting.
    virtual bool awaitEcho(RequestSerial echo) = 0;
    // Forgets the reply to that request, which will not be asked for.
    virtual void discardEcho(RequestSerial echo) = 0;
    // Sends every request and waits until the server has handled them all; the last one's serial.
    virtual RequestSerial sync() = 0;
    // The newest request known handled from what was read anyway: replies and events.
    virtual RequestSerial lastKnownHandled() const = 0;

  protected:
    ~RequestChannel() = default;
};

class HandledRequests {
  public:
    // Nothing is expected of requests sent before it. After an echo whose reply had not come
    // when it was needed, the next `syncsAfterALateEcho` expected requests are waited for at once.
    HandledRequests(RequestChannel& channel, RequestSerial lastSent, int syncsAfterALateEcho = 50);
    ~HandledRequests();
    HandledRequests(const HandledRequests&) = delete;
    HandledRequests& operator=(const HandledRequests&) = delete;

    // A request whose handling something will wait for before it goes on. Where the frames have
    // lately needed it before an echo could say so (a frame without a picture writes the window
    // early), it is waited for at once: the echo would only add a request to the same wait.
    void expect(RequestSerial serial);
    // Sends an echo where an expected request may not have been handled and none is on its way.
    void startConfirming();
    // Returns once the server has handled the request of this serial: at once where that is
    // known, through the echo on its way where it follows the request, or by a round trip.
    void confirm(RequestSerial serial);
    // Takes the reply of the echo on its way, if any, so that it does not wake a wait on the
    // connection.
    void settle();
    // Every request sent has been handled.
    void noteSynced(RequestSerial lastSent);

    bool handled(RequestSerial serial) const;
    bool echoOnItsWay() const { return echo_.has_value(); }

  private:
    void takeEcho();

    RequestChannel& channel_;
    RequestSerial handledThrough_;
    RequestSerial expected_;
    std::optional<RequestSerial> echo_;
    const int syncsAfterALateEcho_;
    int syncsLeft_ = 0;
};

}  // namespace platform
