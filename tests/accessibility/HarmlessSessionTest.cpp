// Sessions where the bridge finds no accessibility bus it can use: the dialog runs as without it,
// silently (one line on standard error for each failure with QUORVANTIDE_DEBUG_A11Y), and nothing
// is started or activated on its behalf.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/accessibility/AccessibilityBuses.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccessibilityBuses;
using test_support::ChildProcess;
using test_support::WaitUntil;

const std::map<std::string, std::string> NO_SESSION = {
    {"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", ""},
    {"AT_SPI_BUS_ADDRESS", ""},       {"DISPLAY", ""},
    {"WAYLAND_DISPLAY", ""},          {"QUORVANTIDE_DEBUG_A11Y", ""}};

// Runs the stand-in dialog through a few commands to its end; its standard error.
std::string RunStub(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
    ChildProcess stub(program, arguments, environment);
    EXPECT_TRUE(stub.waitForLine("ready", 10s));
    // The idle gives the buses time to answer what the bridge asked at its start.
    for (const char* command : {"focus none", "idle 300", "focus 0", "active 0", "active 1"}) {
        stub.writeLine(command);
        EXPECT_EQ(stub.waitForLine("connected "), "connected 0") << command;
    }
    stub.writeLine("quit");
    EXPECT_EQ(stub.waitForExit(), 0);
    return stub.standardError();
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::map<std::string, std::string> With(std::map<std::string, std::string> environment,
                                        const std::string& name, const std::string& value) {
    environment[name] = value;
    return environment;
}

TEST(HarmlessSessionTest, WithoutASessionBusStartsNothing) {
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("a11y-trace-" + std::to_string(getpid())))
            .string();
    // LeakSanitizer cannot run under ptrace; the other runs here still look for leaks.
    EXPECT_EQ(RunStub("strace", {"-f", "-qq", "-e", "trace=execve", "-o", trace, BRIDGE_PROBE},
                      With(NO_SESSION, "ASAN_OPTIONS", "fast_unwind_on_malloc=0:detect_leaks=0")),
              "");
    std::ifstream traced(trace);
    std::string line;
    std::size_t programs = 0;
    while (std::getline(traced, line)) {
        programs += line.find("execve(") != std::string::npos ? 1u : 0u;
    }
    // strace's start of the stand-in itself, and no other.
    EXPECT_EQ(programs, 1u);
    std::filesystem::remove(trace);

    const std::string debug =
        RunStub(BRIDGE_PROBE, {}, With(NO_SESSION, "QUORVANTIDE_DEBUG_A11Y", "1"));
    EXPECT_EQ(Lines(debug), 1u) << debug;
    EXPECT_NE(debug.find("session bus"), std::string::npos) << debug;
}

// A host name in the address would hold the dialog for as long as the resolver takes to answer.
TEST(HarmlessSessionTest, AHostNameInTheAddressIsNotLookedUp) {
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("a11y-lookup-" + std::to_string(getpid())))
            .string();
    const auto environment =
        With(With(NO_SESSION, "AT_SPI_BUS_ADDRESS", "tcp:host=nonexistent.example,port=1"),
             "ASAN_OPTIONS", "fast_unwind_on_malloc=0:detect_leaks=0");
    EXPECT_EQ(
        RunStub("strace", {"-f", "-qq", "-e", "trace=openat,connect", "-o", trace, BRIDGE_PROBE},
                environment),
        "");
    std::ifstream traced(trace);
    std::string line;
    while (std::getline(traced, line)) {
        EXPECT_EQ(line.find("/etc/hosts"), std::string::npos) << line;
        EXPECT_EQ(line.find("htons(53)"), std::string::npos) << line;
    }
    std::filesystem::remove(trace);
}

TEST(HarmlessSessionTest, ASessionBusWithoutAnAccessibilityBusActivatesNothing) {
    AccessibilityBuses buses(AccessibilityBuses::Parts::SESSION_BUS_ONLY);
    ASSERT_TRUE(buses.session().started());
    EXPECT_EQ(RunStub(BRIDGE_PROBE, {}, buses.environment()), "");
    const std::string debug =
        RunStub(BRIDGE_PROBE, {}, With(buses.environment(), "QUORVANTIDE_DEBUG_A11Y", "1"));
    EXPECT_EQ(Lines(debug), 1u) << debug;
    EXPECT_NE(debug.find("org.a11y.Status"), std::string::npos) << debug;
    // The session bus could start the launcher on demand; nobody asked it to.
    EXPECT_FALSE(buses.session().hasOwner("org.a11y.Bus"));
}

// A launcher that starts after the program is noticed: the program joins its bus.
TEST(HarmlessSessionTest, ALauncherStartedLaterIsFound) {
    AccessibilityBuses buses(AccessibilityBuses::Parts::SESSION_BUS_ONLY);
    ASSERT_TRUE(buses.session().started());
    ChildProcess stub(BRIDGE_PROBE, {}, buses.environment());
    ASSERT_TRUE(stub.waitForLine("ready", 10s));
    stub.writeLine("idle 100");
    EXPECT_EQ(stub.waitForLine("connected "), "connected 0");
    ASSERT_TRUE(buses.startAccessibility());
    EXPECT_TRUE(WaitUntil(
        [&] {
            stub.writeLine("look");
            return stub.waitForLine("connected ") == "connected 1";
        },
        10s));
    EXPECT_EQ(buses.probeOutput({"tree", "quorvantide"}).rfind("application.name quorvantide\n", 0),
              0u);
    stub.writeLine("quit");
    EXPECT_EQ(stub.waitForExit(), 0);
}

// A session bus that has stopped answering holds up neither the dialog nor its end.
TEST(HarmlessSessionTest, AStoppedSessionBusHoldsNothingUp) {
    AccessibilityBuses buses;
    ASSERT_TRUE(buses.started());
    ASSERT_TRUE(buses.session().pause(true));
    EXPECT_EQ(RunStub(BRIDGE_PROBE, {}, buses.environment()), "");
}

// The registry is a service its bus would start on demand: the program embeds itself once the
// registry runs, and asks nothing that would start it.
TEST(HarmlessSessionTest, TheRegistryIsAwaitedNotStarted) {
    AccessibilityBuses buses(AccessibilityBuses::Parts::WITHOUT_REGISTRY);
    ChildProcess stub(BRIDGE_PROBE, {}, buses.environment());
    ASSERT_TRUE(stub.waitForLine("ready", 10s));
    stub.writeLine("idle 500");
    EXPECT_EQ(stub.waitForLine("connected "), "connected 1");
    EXPECT_FALSE(buses.hasRegistry());
    ASSERT_TRUE(buses.startRegistry());
    const auto tree = buses.probe({"tree", "quorvantide"});
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->output.rfind("application.name quorvantide\n", 0), 0u) << tree->output;
    stub.writeLine("quit");
    EXPECT_EQ(stub.waitForExit(), 0);
}

// A launcher whose answers cannot be used leaves accessibility off, each with one line of why.
class WrongLauncherTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WrongLauncherTest, LeavesAccessibilityOff) {
    AccessibilityBuses buses(AccessibilityBuses::Parts::SESSION_BUS_ONLY);
    ASSERT_TRUE(buses.session().started());
    ChildProcess launcher(FAKE_LAUNCHER, {GetParam()}, buses.environment());
    ASSERT_TRUE(launcher.waitForLine("ready", 10s));
    EXPECT_EQ(RunStub(BRIDGE_PROBE, {}, buses.environment()), "");
    const std::string debug =
        RunStub(BRIDGE_PROBE, {}, With(buses.environment(), "QUORVANTIDE_DEBUG_A11Y", "1"));
    EXPECT_EQ(Lines(debug), 1u) << debug;
    launcher.closeInput();
    EXPECT_EQ(launcher.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, WrongLauncherTest,
                         ::testing::Values("malformed-status", "malformed-address",
                                           "refused-address", "unusable-address"),
                         [](const auto& test) {
                             std::string name = test.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

struct UnusableAddress {
    const char* name;
    const char* address;
};

std::ostream& operator<<(std::ostream& out, const UnusableAddress& u) {
    return out << u.name;
}

class UnusableAddressTest : public ::testing::TestWithParam<UnusableAddress> {};

TEST_P(UnusableAddressTest, LeavesAccessibilityOff) {
    const auto environment = With(NO_SESSION, "AT_SPI_BUS_ADDRESS", GetParam().address);
    EXPECT_EQ(RunStub(BRIDGE_PROBE, {}, environment), "");
    const std::string debug =
        RunStub(BRIDGE_PROBE, {}, With(environment, "QUORVANTIDE_DEBUG_A11Y", "1"));
    EXPECT_EQ(Lines(debug), 1u) << debug;
}

const UnusableAddress UNUSABLE_ADDRESSES[] = {
    {"NoSuchSocket", "unix:path=/nonexistent/at-spi/bus"},
    {"AProgramToStart", "unixexec:path=/bin/sh,argv1=-c,argv2=true"},
    {"NotAnAddress", "nonsense"},
    {"AnUnknownKey", "unix:nothing=here"},
    {"AHostName", "tcp:host=nonexistent.example,port=1"},
    {"AHostNameAfterASocket", "unix:path=/nonexistent/at-spi/bus;tcp:host=localhost,port=1"},
};

INSTANTIATE_TEST_SUITE_P(Addresses, UnusableAddressTest, ::testing::ValuesIn(UNUSABLE_ADDRESSES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
