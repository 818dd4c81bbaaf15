// What HandledRequests asks of the connection, over a recorded sequence of requests: whether a
// drawing that waits for a present's handling goes on at once, takes the echo the loop sent as
// it woke, or makes a round trip of its own, and that it never goes on before the server has
// handled the present.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/HandledRequests.h"

namespace platform {

namespace {

// A server that handles requests only when the client waits for it, or when the test says so:
// the worst case for a client that must not go on too early.
class RecordingChannel final : public RequestChannel {
  public:
    explicit RecordingChannel(RequestSerial lastSent)
        : sent_(lastSent), handled_(lastSent), known_(lastSent) {}

    RequestSerial send() { return ++sent_; }
    // The server handles everything sent, and an event after it says so.
    void eventAfterAll() { handled_ = known_ = sent_; }
    // From now on an echo's reply has not come when it is first asked for.
    void answerLate() { late_ = true; }
    bool hasHandled(RequestSerial serial) const { return SerialAtOrBefore(serial, handled_); }
    const std::string& log() const { return log_; }

    RequestSerial sendEcho() override {
        record("echo");
        return send();
    }
    bool awaitEcho(RequestSerial echo) override {
        record("await");
        EXPECT_TRUE(SerialAtOrBefore(echo, sent_)) << "a reply to a request never sent";
        handleThrough(echo);
        return !late_;
    }
    void discardEcho(RequestSerial /*echo*/) override { record("discard"); }
    RequestSerial sync() override {
        record("sync");
        handleThrough(send());
        return sent_;
    }
    RequestSerial lastKnownHandled() const override { return known_; }

  private:
    void record(const char* call) { log_ += log_.empty() ? call : std::string(" ") + call; }
    void handleThrough(RequestSerial serial) {
        if (SerialAtOrBefore(handled_, serial)) {
            handled_ = serial;
        }
    }

    RequestSerial sent_;
    RequestSerial handled_;
    RequestSerial known_;
    bool late_ = false;
    std::string log_;
};

struct SequenceCase {
    const char* name;
    // What the client and server do, in turn: put (a present, expected), request (one nobody
    // waits for), wake (the loop wakes: startConfirming), draw (waits for the last put), events
    // (the server handled all, and an event says so), settle (before the loop sleeps), late (the
    // server answers echoes too late from now on).
    const char* steps;
    const char* expectedCalls;
};

// Near the end of the 32-bit range, so that every case crosses the wrap.
constexpr RequestSerial START = 0xFFFFFFFD;
// Puts waited for at once after a late echo, fewer than the connection's so that a case shows
// the echoes coming back.
constexpr int SYNCS_AFTER_A_LATE_ECHO = 2;

void Play(const SequenceCase& sequence, RecordingChannel& channel, HandledRequests& requests) {
    std::istringstream steps(sequence.steps);
    RequestSerial lastPut = START;
    for (std::string step; steps >> step;) {
        if (step == "put") {
            lastPut = channel.send();
            requests.expect(lastPut);
        } else if (step == "request") {
            channel.send();
        } else if (step == "wake") {
            requests.startConfirming();
        } else if (step == "draw") {
            requests.confirm(lastPut);
            ASSERT_TRUE(channel.hasHandled(lastPut)) << "drew before the put was handled";
            ASSERT_TRUE(requests.handled(lastPut));
        } else if (step == "events") {
            channel.eventAfterAll();
        } else if (step == "late") {
            channel.answerLate();
        } else if (step == "settle") {
            requests.settle();
            ASSERT_FALSE(requests.echoOnItsWay());
        } else {
            FAIL() << "no step " << step;
        }
    }
}

class HandledRequestsTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(HandledRequestsTest, DrawsOnlyOnceThePutIsHandledAndAsksNoMoreThanThis) {
    RecordingChannel channel(START);
    {
        HandledRequests requests(channel, START, SYNCS_AFTER_A_LATE_ECHO);
        Play(GetParam(), channel, requests);
    }
    EXPECT_EQ(channel.log(), GetParam().expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HandledRequestsTest,
    ::testing::Values(
        SequenceCase{"NothingPresentedAsksNothing", "wake draw settle wake draw", ""},
        SequenceCase{"AFrameTakesTheEchoSentAsItWoke", "put settle wake draw put settle",
                     "echo await"},
        SequenceCase{"EachFrameSendsOneEcho", "put wake draw put settle wake draw put settle",
                     "echo await echo await"},
        SequenceCase{"AnEchoNotTakenInTheFrameIsTakenBeforeTheSleep", "put wake settle",
                     "echo await"},
        SequenceCase{"WithoutAnEchoADrawingMakesARoundTrip", "put draw draw", "sync"},
        SequenceCase{"AnEventAfterThePutSpareTheEcho", "put events wake draw", ""},
        SequenceCase{"RequestsNobodyWaitsForSendNoEcho", "request request wake draw", ""},
        // The echo follows the first put only: the second's drawing makes its own round trip,
        // and the echo's reply, read by it, says nothing more.
        SequenceCase{"APutAfterTheEchoIsNotCoveredByIt", "put wake put draw", "echo sync discard"},
        SequenceCase{"AWakeWithAnEchoOwedTakesItBeforeSendingAnother", "put wake put wake draw",
                     "echo await echo await"},
        SequenceCase{"AnEchoOwedAtTheEndIsForgotten", "put wake", "echo discard"},
        // A frame that needed the echo before it came: the next puts wait at once, as one round
        // trip, and then the echoes are tried again.
        SequenceCase{"ALateEchoMakesTheNextPutsWaitAtOnce",
                     "late put wake draw put wake draw put wake draw put wake draw",
                     "echo await sync sync echo await"},
        SequenceCase{"AnEchoTakenLateBeforeTheSleepCountsAsLate", "late put wake settle put put",
                     "echo await sync sync"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SerialOrderTest, ComparesAcrossTheWrap) {
    EXPECT_TRUE(SerialAtOrBefore(0xFFFFFFFF, 0));
    EXPECT_TRUE(SerialAtOrBefore(0xFFFFFFF0, 5));
    EXPECT_FALSE(SerialAtOrBefore(5, 0xFFFFFFF0));
    EXPECT_TRUE(SerialAtOrBefore(7, 7));
    EXPECT_FALSE(SerialAtOrBefore(8, 7));
}

}  // namespace

}  // namespace platform
