// The client surface's presents through MIT-SHM under a private Xvfb: what the window shows once
// the server has read a present, that drawing waits for that and the present does not, and a
// present the server cannot take, which must not hold the drawing after it up.
// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/x11/ClientSurface.h"
#include "platform/x11/X11Connection.h"
#include "tests/support/Xvfb.h"

namespace platform {

namespace {

using test_support::XClient;
using test_support::XvfbServer;

constexpr int WIDTH = 40;
constexpr int HEIGHT = 30;
constexpr std::uint32_t FACE = 0xFFC0C0C0;

class ClientSurfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        client_ = std::make_unique<XClient>(server_.display());
        ASSERT_TRUE(client_->connected());
        connection_ = std::make_unique<X11Connection>(server_.display().c_str());
        ASSERT_NE(connection_->display(), nullptr);
        Display* display = connection_->display();
        window_ =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
        XStoreName(display, window_, "client surface");
        XMapWindow(display, window_);
        connection_->sync();
        ASSERT_TRUE(client_->waitForWindow("client surface").has_value());
        surface_ = std::make_unique<ClientSurface>(*connection_, window_, WIDTH, HEIGHT,
                                                   DeviceScale{}, FACE);
        ASSERT_TRUE(surface_->usable());
    }

    void Paint(const PixelRect& area, std::uint32_t color) {
        surface_->beforeDrawing();
        const HDC__ dc = surface_->deviceContext();
        for (int y = area.y; y < area.y + area.height; ++y) {
            std::fill_n(dc.pixels + y * (dc.strideBytes / 4) + area.x, area.width, color);
        }
    }

    XvfbServer server_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<X11Connection> connection_;
    Window window_ = 0;
    std::unique_ptr<ClientSurface> surface_;
};

struct Present {
    PixelRect area;
    std::uint32_t color;
};

// What the pixel should show after these presents: the colour of the last one over it.
std::uint32_t ExpectedAt(int x, int y, std::span<const Present> presents) {
    std::uint32_t color = FACE;
    for (const Present& present : presents) {
        if (!Intersection(present.area, PixelRect{x, y, 1, 1}).empty()) {
            color = present.color;
        }
    }
    return color;
}

// Each present shows its rectangle, where it lies in the surface, and leaves the rest as it was.
TEST_F(ClientSurfaceTest, APresentShowsItsRectangleOnceTheServerHasReadIt) {
    const Present presents[] = {
        {{0, 0, WIDTH, HEIGHT}, 0xFF102030},
        {{5, 7, 11, 3}, 0xFFFF0000},
        {{WIDTH - 1, HEIGHT - 1, 1, 1}, 0xFF00FF00},
        {{30, 20, 25, 25}, 0xFF0000FF},  // clipped to the surface
    };
    for (std::size_t done = 1; done <= std::size(presents); ++done) {
        const Present& present = presents[done - 1];
        Paint(Intersection(present.area, PixelRect{0, 0, WIDTH, HEIGHT}), present.color);
        surface_->present(present.area);
        surface_->beforeDrawing();
        ASSERT_FALSE(connection_->failed()) << connection_->failure();
        const test_support::Capture shown = client_->capture(window_);
        ASSERT_EQ(shown.width, WIDTH);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                ASSERT_EQ(shown.at(x, y), ExpectedAt(x, y, std::span(presents, done)))
                    << "at " << x << "," << y << " after present " << done;
            }
        }
    }
}

// A put the server refuses, or one after the server has gone, must not hold up the drawing that
// waits for it: it returns, and the connection says why. The refusal comes back later than the
// put, and whatever the surface does meanwhile must not take it for a refusal of its own: a spare
// made then attaches its segment under an error trap.
enum class SpareMade { NONE, BEFORE_THE_DRAWING, AFTER_THE_DRAWING };

struct RefusedPutCase {
    const char* name;
    bool echoSentAfterThePut;
    // After the drawing, the refusal may be in xcb's queue, read with the echo's reply.
    SpareMade spare;
};

class ClientSurfaceRefusedPutTest : public ClientSurfaceTest,
                                    public ::testing::WithParamInterface<RefusedPutCase> {};

TEST_P(ClientSurfaceRefusedPutTest, FailsTheConnectionByTheNextDrawing) {
    const RefusedPutCase& refused = GetParam();
    XDestroyWindow(client_->display(), window_);
    client_->sync();
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    connection_->flush();
    if (refused.echoSentAfterThePut) {
        connection_->requests().startConfirming();
    }
    if (refused.spare == SpareMade::BEFORE_THE_DRAWING) {
        surface_->makeSpare();
    }
    surface_->beforeDrawing();
    if (refused.spare == SpareMade::AFTER_THE_DRAWING) {
        surface_->makeSpare();
    }
    connection_->flush();
    EXPECT_TRUE(connection_->failed());
    EXPECT_NE(connection_->failure().find("X error"), std::string::npos) << connection_->failure();
}

INSTANTIATE_TEST_SUITE_P(
    Between, ClientSurfaceRefusedPutTest,
    ::testing::Values(
        RefusedPutCase{"Nothing", false, SpareMade::NONE},
        RefusedPutCase{"TheEcho", true, SpareMade::NONE},
        RefusedPutCase{"ASpareMadeBeforeTheDrawing", false, SpareMade::BEFORE_THE_DRAWING},
        RefusedPutCase{"ASpareMadeAfterTheDrawing", false, SpareMade::AFTER_THE_DRAWING},
        RefusedPutCase{"TheEchoAndASpareMadeBeforeTheDrawing", true, SpareMade::BEFORE_THE_DRAWING},
        RefusedPutCase{"TheEchoAndASpareMadeAfterTheDrawing", true, SpareMade::AFTER_THE_DRAWING}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ClientSurfaceTest, APresentAfterTheServerWentFailsTheConnectionByTheNextDrawing) {
    client_.reset();  // the test's own connection would go down with it
    server_.kill();
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    surface_->beforeDrawing();
    EXPECT_TRUE(connection_->failed());
    EXPECT_NE(connection_->failure().find("connection to the X server was lost"), std::string::npos)
        << connection_->failure();
}

// The same with the echo on its way, sent as the loop wakes, and a lost server: taking its reply
// returns all the same.
TEST_F(ClientSurfaceTest, TheEchoAfterTheServerWentFailsTheConnectionWithoutWaiting) {
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    connection_->flush();
    connection_->requests().startConfirming();
    client_.reset();
    server_.kill();
    surface_->beforeDrawing();
    Paint(PixelRect{0, 0, WIDTH, HEIGHT}, 0xFF000000);
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    surface_->beforeDrawing();
    EXPECT_TRUE(connection_->failed());
}

// xcb finds the server gone as it sends the echo, before Xlib has read anything: the connection
// says so at once, and the next present sends nothing into the broken connection.
TEST_F(ClientSurfaceTest, AnEchoSentAfterTheServerWentFailsTheConnectionAtOnce) {
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    connection_->flush();
    client_.reset();
    server_.kill();
    connection_->requests().startConfirming();
    EXPECT_TRUE(connection_->failed());
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    surface_->beforeDrawing();
    EXPECT_TRUE(connection_->failed());
}

// The order of requests proves that no pixel of a segment is written while the server may still
// read a ShmPutImage from it: a request is known handled once a reply to a later one has come.
// The present sends without waiting; drawing waits, through the echo the loop sent as it woke
// where there is one, so without a round trip of its own (no request follows the echo).
struct DrawingCase {
    const char* name;
    bool echoAfterPresent;
};

class ClientSurfaceOrderTest : public ClientSurfaceTest,
                               public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(ClientSurfaceOrderTest, DrawingWaitsUntilTheServerHasHandledThePresent) {
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    const RequestSerial put = connection_->lastRequest();
    HandledRequests& requests = connection_->requests();
    EXPECT_FALSE(requests.handled(put)) << "the present waited for the server";
    connection_->flush();
    if (GetParam().echoAfterPresent) {
        requests.startConfirming();
        ASSERT_TRUE(requests.echoOnItsWay());
    }
    const RequestSerial lastSent = connection_->lastRequest();
    surface_->beforeDrawing();
    EXPECT_TRUE(requests.handled(put));
    EXPECT_FALSE(requests.echoOnItsWay());
    if (GetParam().echoAfterPresent) {
        EXPECT_EQ(connection_->lastRequest(), lastSent) << "a round trip besides the echo";
    }
    // Known handled now: the next drawing sends nothing.
    const RequestSerial confirmed = connection_->lastRequest();
    surface_->beforeDrawing();
    requests.startConfirming();
    EXPECT_EQ(connection_->lastRequest(), confirmed);
    EXPECT_FALSE(requests.echoOnItsWay());
}

INSTANTIATE_TEST_SUITE_P(Order, ClientSurfaceOrderTest,
                         ::testing::Values(DrawingCase{"WithTheEcho", true},
                                           DrawingCase{"WithoutAnEcho", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// An event that came with the echo's reply, read by xcb as it took the reply, is in Xlib's queue
// once the connection is flushed, as the modal loop does before it looks there or waits: with no
// request to send since the loop last looked (after the echo went), the flush has those events
// to move all the same.
TEST_F(ClientSurfaceTest, AnEventThatCameWithTheEchoIsInXlibsQueueAfterTheFlush) {
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    connection_->flush();
    connection_->requests().startConfirming();
    connection_->flush();
    client_->sendDeleteWindow(window_);
    client_->sync();
    pollfd readable{connection_->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    ASSERT_EQ(QLength(connection_->display()), 0);
    surface_->beforeDrawing();
    ASSERT_FALSE(connection_->requests().echoOnItsWay());
    connection_->flush();
    EXPECT_EQ(QLength(connection_->display()), 1);
}

// A spare is drawn in without asking: the segment a swap gives back was presented last, and the
// swap returns it only once the server has handled that present.
TEST_F(ClientSurfaceTest, TheSegmentASwapGivesBackHasBeenReadByTheServer) {
    const std::shared_ptr<PresentableMemory> spare = surface_->makeSpare();
    ASSERT_NE(spare, nullptr);
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    const RequestSerial put = connection_->lastRequest();
    connection_->flush();
    connection_->requests().startConfirming();
    // The echo's reply comes before the swap needs it, as it does while a frame is composed: one
    // that came late would have the next present wait at once.
    pollfd readable{connection_->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    const std::shared_ptr<PresentableMemory> former = surface_->swapIn(spare);
    ASSERT_NE(former, nullptr);
    EXPECT_TRUE(connection_->requests().handled(put));
    // The one it swapped in was never presented: the swap itself waits for nothing more.
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    const RequestSerial secondPut = connection_->lastRequest();
    EXPECT_FALSE(connection_->requests().handled(secondPut));
    ASSERT_EQ(surface_->swapIn(former), spare);
    EXPECT_TRUE(connection_->requests().handled(secondPut));
}

}  // namespace

}  // namespace platform
