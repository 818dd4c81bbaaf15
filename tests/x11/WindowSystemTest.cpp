// What the X11 window system reads from the server for the dialog's neighbours, under a private
// Xvfb: the accessibility bus's address that its launcher leaves on the root.
// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <optional>
#include <string>

#include "platform/x11/X11WindowSystem.h"
#include "tests/support/Xvfb.h"

namespace platform {

namespace {

using test_support::XClient;
using test_support::XvfbServer;

TEST(X11WindowSystemTest, AccessibilityBusIsTheRootsAtSpiBusAsItIsWhenAsked) {
    XvfbServer server;
    ASSERT_TRUE(server.running());
    XClient client(server.display());
    ASSERT_TRUE(client.connected());
    WindowSystemConnection connection = ConnectX11(server.display().c_str());
    ASSERT_NE(connection.system, nullptr) << connection.unopened;
    Display* display = client.display();
    const Atom atSpiBus = XInternAtom(display, "AT_SPI_BUS", False);
    auto publish = [&](Atom type, const std::string& address) {
        XChangeProperty(display, DefaultRootWindow(display), atSpiBus, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address.data()),
                        static_cast<int>(address.size()));
        client.sync();
    };

    EXPECT_EQ(connection.system->accessibilityBusAddress(), std::nullopt) << "none published";
    const std::string first = "unix:path=/run/user/1000/at-spi/bus_0,guid=0123456789abcdef";
    publish(XA_STRING, first);
    EXPECT_EQ(connection.system->accessibilityBusAddress(), first);
    // A launcher started again publishes another bus.
    publish(XA_STRING, "unix:abstract=/tmp/dbus-XyZ");
    EXPECT_EQ(connection.system->accessibilityBusAddress(), "unix:abstract=/tmp/dbus-XyZ");
    publish(XA_STRING, "");
    EXPECT_EQ(connection.system->accessibilityBusAddress(), std::nullopt) << "an empty address";
    publish(XA_INTEGER, "unix:path=/nowhere");
    EXPECT_EQ(connection.system->accessibilityBusAddress(), std::nullopt) << "not a string";
    XDeleteProperty(display, DefaultRootWindow(display), atSpiBus);
    client.sync();
    EXPECT_EQ(connection.system->accessibilityBusAddress(), std::nullopt) << "withdrawn";
    EXPECT_FALSE(connection.system->failed()) << connection.system->failure();
}

}  // namespace

}  // namespace platform
