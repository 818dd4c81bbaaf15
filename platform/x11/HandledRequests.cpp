/*
 * Tracks the newest request known to be handled and the newest one that something will wait for,
 * and closes the gap as cheaply as it can. A serial given to expect is covered by the echo that
 * startConfirming sends, and confirm then takes that echo's reply or, failing that, makes a full
 * sync. One echo at most is outstanding, and each path that gives it up either takes its reply or
 * discards it.
 */
#include "platform/x11/HandledRequests.h"

namespace platform {

HandledRequests::HandledRequests(RequestChannel& channel, RequestSerial lastSent,
                                 int syncsAfterALateEcho)
    : channel_(channel),
      handledThrough_(lastSent),
      expected_(lastSent),
      syncsAfterALateEcho_(syncsAfterALateEcho) {}

HandledRequests::~HandledRequests() {
    if (echo_) {
        channel_.discardEcho(*echo_);
    }
}

void HandledRequests::expect(RequestSerial serial) {
    // The comparison wraps: with expected_ at 0xFFFFFFFF, serial 1 is 2 ahead and is accepted,
    // while an older serial leaves expected_ alone.
    if (SerialAtOrBefore(expected_, serial)) {
        expected_ = serial;
    }
    if (syncsLeft_ > 0) {
        --syncsLeft_;
        confirm(serial);
    }
}

bool HandledRequests::handled(RequestSerial serial) const {
    return SerialAtOrBefore(serial, handledThrough_) ||
           SerialAtOrBefore(serial, channel_.lastKnownHandled());
}

void HandledRequests::startConfirming() {
    if (handled(expected_)) {
        return;
    }
    // An echo still on its way was sent before the newest expected request; its reply is taken
    // first, so that one echo at most is ever owed.
    if (echo_) {
        takeEcho();
    }
    if (!handled(expected_)) {
        echo_ = channel_.sendEcho();
    }
}

void HandledRequests::confirm(RequestSerial serial) {
    if (handled(serial)) {
        return;
    }
    // An echo vouches only for requests sent before it: echo 12 settles request 10, but request 13
    // needs the sync below.
    if (echo_ && SerialAtOrBefore(serial, *echo_)) {
        takeEcho();
        return;
    }
    noteSynced(channel_.sync());
}

void HandledRequests::settle() {
    if (echo_) {
        takeEcho();
    }
}

void HandledRequests::noteSynced(RequestSerial lastSent) {
    if (SerialAtOrBefore(handledThrough_, lastSent)) {
        handledThrough_ = lastSent;
    }
    // Its reply, if it comes, says nothing new.
    if (echo_ && SerialAtOrBefore(*echo_, lastSent)) {
        channel_.discardEcho(*echo_);
        echo_.reset();
    }
}

void HandledRequests::takeEcho() {
    const RequestSerial echo = *echo_;
    echo_.reset();
    if (!channel_.awaitEcho(echo)) {
        // Each late echo restarts the countdown that expect uses up.
        syncsLeft_ = syncsAfterALateEcho_;
    }
    if (SerialAtOrBefore(handledThrough_, echo)) {
        handledThrough_ = echo;
    }
}

}  // namespace platform
