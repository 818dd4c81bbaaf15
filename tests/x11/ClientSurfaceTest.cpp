// The client surface's presents through MIT-SHM under a private Xvfb: what the window shows once a
// present returns, and a present the server cannot take, which must return all the same.
// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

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
TEST_F(ClientSurfaceTest, APresentShowsItsRectangleOnceItReturns) {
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

// A put the server refuses, or one after the server has gone, must not hold the present up: it
// returns, and the connection says why.
TEST_F(ClientSurfaceTest, APresentTheServerCannotTakeReturnsAndFailsTheConnection) {
    XDestroyWindow(client_->display(), window_);
    client_->sync();
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    EXPECT_TRUE(connection_->failed());
    EXPECT_NE(connection_->failure().find("X error"), std::string::npos) << connection_->failure();
}

TEST_F(ClientSurfaceTest, APresentAfterTheServerWentReturnsAndFailsTheConnection) {
    client_.reset();  // the test's own connection would go down with it
    server_.kill();
    surface_->present(PixelRect{0, 0, WIDTH, HEIGHT});
    EXPECT_TRUE(connection_->failed());
    EXPECT_NE(connection_->failure().find("connection to the X server was lost"), std::string::npos)
        << connection_->failure();
}

}  // namespace

}  // namespace platform
