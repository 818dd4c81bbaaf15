// The accessibility bridge over real buses, through a stand-in dialog (BridgeProbe.cpp): what a
// screen reader finds through libatspi, what it can do, the events it hears, and the sessions in
// which the bridge must stay out of the way.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "tests/accessibility/AccessibilityBuses.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccessibilityBuses;
using test_support::ChildProcess;
using test_support::HearsRound;
using test_support::WaitUntil;

constexpr const char* APPLICATION = "quorvantide";

std::unique_ptr<ChildProcess> StartStub(std::map<std::string, std::string> environment,
                                        const std::vector<std::string>& arguments = {}) {
    auto stub = std::make_unique<ChildProcess>(BRIDGE_PROBE, arguments, environment);
    EXPECT_EQ(stub->readLine(10s), "ready");
    return stub;
}

// Whether the stand-in is on the accessibility bus, as it answers a command.
std::optional<std::string> Ask(ChildProcess& stub, const std::string& command = "look") {
    stub.writeLine(command);
    return stub.waitForLine("connected ");
}

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(buses_.started()); }

    std::map<std::string, std::string> probeTree() { return buses_.tree(APPLICATION); }

    AccessibilityBuses buses_;
};

struct Placement {
    const char* name;
    std::vector<std::string> arguments;
    const char* dialogScreen;
    const char* dialogWindow;
    const char* buttonScreen;
    const char* buttonWindow;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << p.name;
}

class BridgeTreeTest : public BridgeTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(BridgeTreeTest, ShowsTheApplicationItsDialogAndItsButton) {
    const Placement& placement = GetParam();
    auto stub = StartStub(buses_.environment(), placement.arguments);
    auto tree = probeTree();
    const std::map<std::string, std::string> expected = {
        {"application.name", APPLICATION},
        {"application.role", "application"},
        {"application.toolkit", "ZK Quorvantide"},
        {"application.atspi", "2.1"},
        {"application.children", "1"},
        {"dialog.name", "ZK Quorvantide GDI+"},
        {"dialog.role", "dialog"},
        {"dialog.states", "active,modal,showing,visible"},
        {"dialog.children", "1"},
        {"dialog.index", "0"},
        {"dialog.parent-is-application", "True"},
        {"dialog.extents.screen", placement.dialogScreen},
        {"dialog.extents.window", placement.dialogWindow},
        {"control0.name", "OK"},
        {"control0.role", "push button"},
        {"control0.states", "enabled,focusable,focused,is-default,sensitive,showing,visible"},
        {"control0.children", "0"},
        {"control0.index", "0"},
        {"control0.actions", "click"},
        {"control0.parent-is-dialog", "True"},
        {"control0.extents.screen", placement.buttonScreen},
        {"control0.extents.window", placement.buttonWindow},
        {"control0.extents.parent", placement.buttonWindow},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(tree[key], value) << key;
    }
    EXPECT_FALSE(tree["application.version"].empty());
    stub->writeLine("quit");
    EXPECT_EQ(stub->waitForExit(), 0);
}

const Placement PLACEMENTS[] = {
    {"At96Dpi",
     {"--origin", "100,50"},
     "100,50,248,272",
     "0,0,248,272",
     "230,140,60,22",
     "130,90,60,22"},
    {"At192DpiInDevicePixels",
     {"--scale", "192", "--origin", "7,9"},
     "7,9,496,544",
     "0,0,496,544",
     "267,189,120,44",
     "260,180,120,44"},
    {"At144Dpi",
     {"--scale", "144", "--origin", "0,0"},
     "0,0,372,408",
     "0,0,372,408",
     "195,135,90,33",
     "195,135,90,33"},
    {"WithoutAPositionInLogicalPixels",
     {"--scale", "192", "--logical"},
     "0,0,248,272",
     "0,0,248,272",
     "130,90,60,22",
     "130,90,60,22"},
};

INSTANTIATE_TEST_SUITE_P(Placements, BridgeTreeTest, ::testing::ValuesIn(PLACEMENTS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BridgeTest, TheApplicationsIdIsWritable) {
    auto stub = StartStub(buses_.environment());
    auto tree = probeTree();
    const std::string bus = tree["application.bus"];
    ASSERT_FALSE(bus.empty());
    const std::vector<std::string> id{bus, "/org/a11y/atspi/accessible/root",
                                      "org.a11y.atspi.Application", "Id"};
    auto set = id;
    set.insert(set.begin(), "set-property");
    set.insert(set.end(), {"i", "42"});
    ASSERT_TRUE(buses_.busctl(set));
    auto get = id;
    get.insert(get.begin(), "get-property");
    const auto value = buses_.busctl(get);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->output, "i 42\n");
}

TEST_F(BridgeTest, DoActionRepliesThenPressesTheButton) {
    auto stub = StartStub(buses_.environment());
    const auto pressed = buses_.probe({"press", APPLICATION});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->output, "pressed True\n");
    EXPECT_EQ(stub->waitForLine("pressed "), "pressed 0");
    EXPECT_EQ(stub->waitForExit(), 0);
}

// A listener hears the focus and the activation change, in the order they happened. The button
// is focused only while the dialog is active: it loses the focus before the dialog ceases to be
// active and finds it after the dialog becomes active again, and the dialog's focus moving
// meanwhile says nothing.
TEST_F(BridgeTest, ListenersHearFocusAndActivation) {
    auto stub = StartStub(buses_.environment());
    auto listener =
        buses_.startProbe({"listen", APPLICATION, "object:state-changed:focused",
                           "object:state-changed:active", "window:activate", "window:deactivate"});
    ASSERT_EQ(listener->readLine(15s), "listening");
    const std::string button = " push button OK 130,90,60,22";
    const std::string dialog = " dialog ZK Quorvantide GDI+ 0,0,248,272";
    EXPECT_TRUE(HearsRound(
        *listener,
        [&] {
            for (const char* command :
                 {"focus none", "focus 0", "active 0", "focus none", "focus 0", "active 1"}) {
                Ask(*stub, command);
            }
        },
        {"event object:state-changed:focused 0" + button,
         "event object:state-changed:focused 1" + button,
         "event object:state-changed:focused 0" + button,
         "event object:state-changed:active 0" + dialog, "event window:deactivate 0" + dialog,
         "event object:state-changed:active 1" + dialog, "event window:activate 0" + dialog,
         "event object:state-changed:focused 1" + button}));
    listener->closeInput();
    EXPECT_EQ(listener->waitForExit(10s), 0);
}

// Without a listener the bus carries no event of the dialog: a monitor of the bus sees none.
TEST_F(BridgeTest, SendsNoEventWithoutAListener) {
    auto stub = StartStub(buses_.environment());
    ASSERT_EQ(probeTree()["application.name"], APPLICATION);
    ChildProcess monitor("dbus-monitor", {"--address", buses_.accessibilityAddress(),
                                          "type='signal',interface='org.a11y.atspi.Event.Object'",
                                          "type='signal',interface='org.a11y.atspi.Event.Window'"});
    ASSERT_TRUE(monitor.waitForLine("signal", 10s));  // its own NameAcquired
    for (const char* command : {"focus none", "focus 0", "active 0", "active 1"}) {
        Ask(*stub, command);
    }
    // A probe's round trip after the commands: anything sent before it has reached the monitor.
    probeTree();
    while (const auto line = monitor.readLine(500ms)) {
        EXPECT_EQ(line->find("org.a11y.atspi.Event"), std::string::npos) << *line;
    }
    monitor.kill();
}

// A screen reader started after the program finds it; when accessibility is switched off the
// program leaves the bus.
TEST_F(BridgeTest, FollowsTheSessionsAccessibilityStatus) {
    ASSERT_TRUE(buses_.setStatus("IsEnabled", false));
    auto stub = StartStub(buses_.environment());
    EXPECT_EQ(Ask(*stub), "connected 0");
    EXPECT_EQ(buses_.probeOutput({"absent", APPLICATION}), "absent\n");

    ASSERT_TRUE(buses_.setStatus("ScreenReaderEnabled", true));
    EXPECT_TRUE(WaitUntil([&] { return Ask(*stub) == "connected 1"; }, 5s));
    EXPECT_EQ(probeTree()["application.name"], APPLICATION);

    // Switching on the screen reader switched IsEnabled on too: both go off.
    ASSERT_TRUE(buses_.setStatus("ScreenReaderEnabled", false));
    EXPECT_EQ(Ask(*stub), "connected 1");
    ASSERT_TRUE(buses_.setStatus("IsEnabled", false));
    EXPECT_TRUE(WaitUntil([&] { return Ask(*stub) == "connected 0"; }, 5s));
    EXPECT_EQ(buses_.probeOutput({"absent", APPLICATION}), "absent\n");

    ASSERT_TRUE(buses_.setStatus("IsEnabled", true));
    EXPECT_TRUE(WaitUntil([&] { return Ask(*stub) == "connected 1"; }, 5s));
    stub->writeLine("quit");
    EXPECT_EQ(stub->waitForExit(), 0);
}

// An accessibility bus that goes away takes accessibility with it, and nothing else.
TEST_F(BridgeTest, AnAccessibilityBusThatGoesAwayIsLeft) {
    auto stub = StartStub(buses_.environment());
    ASSERT_EQ(probeTree()["application.name"], APPLICATION);
    ASSERT_TRUE(buses_.killAccessibilityBus());
    EXPECT_TRUE(WaitUntil([&] { return Ask(*stub) == "connected 0"; }, 5s));
    for (const char* command : {"focus none", "focus 0", "active 0"}) {
        EXPECT_EQ(Ask(*stub, command), "connected 0") << command;
    }
    stub->writeLine("quit");
    EXPECT_EQ(stub->waitForExit(), 0);
    EXPECT_EQ(stub->standardError(), "");
}

// An accessibility bus that has stopped answering holds up neither the dialog nor its end.
TEST_F(BridgeTest, AStoppedAccessibilityBusHoldsNothingUp) {
    ASSERT_TRUE(buses_.pauseAccessibilityBus(true));
    auto stub = StartStub(buses_.environment());
    for (const char* command : {"look", "focus none", "focus 0", "active 0"}) {
        EXPECT_TRUE(Ask(*stub, command)) << command;
    }
    stub->writeLine("quit");
    EXPECT_EQ(stub->waitForExit(), 0);
    EXPECT_EQ(stub->standardError(), "");
}

}  // namespace
