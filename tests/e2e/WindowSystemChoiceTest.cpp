// The Linux program's choice of its window system as it starts, between a private Xvfb, a
// headless sway and a Wayland display that lacks what a window needs (no xdg_wm_base): Wayland
// where it can serve, else X11; QUORVANTIDE_PLATFORM forces one, which is then not replaced by the
// other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/keysym.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ProjectIdentity.h"
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"
#include "tests/support/Xvfb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;

// One name serves three ends: the partial compositor gets it as its argument, the program gets it
// as WAYLAND_DISPLAY, and the error text expected in ForcedWaylandDoesNotFallBackToX11 spells it
// out literally, so a change here has to be made there too.
constexpr const char* WAYLAND_SOCKET_NAME = "wayland-1";

// The case's runtime folder, private as a session's is.
fs::path RuntimeFolder(const ProgramUnderTest& program) {
    const fs::path folder = program.folder() / "runtime";
    fs::create_directories(folder);
    // create_directories leaves the mode to the umask, whereas XDG_RUNTIME_DIR is meant to be
    // accessible to its owner alone.
    chmod(folder.c_str(), 0700);
    return folder;
}

// A Wayland display in the runtime folder with wl_compositor and wl_shm only.
class PartialCompositor {
  public:
    // The runtime folder has to exist already, since the process is started here with it as
    // XDG_RUNTIME_DIR.
    explicit PartialCompositor(const fs::path& runtimeFolder)
        : process_(E2E_PARTIAL_COMPOSITOR, {WAYLAND_SOCKET_NAME},
                   {{"XDG_RUNTIME_DIR", runtimeFolder.string()}}) {}
    // To be awaited before the program starts: a program that found no socket yet would go to X11
    // for that reason, and the case would pass without having tried the partial display.
    bool ready() { return process_.waitForLine("ready", 10s).has_value(); }

  private:
    ChildProcess process_;
};

struct Setting {
    const char* name;
    const char* windowSystem;  // QUORVANTIDE_PLATFORM, "" for unset
    bool waylandDisplay;       // a partial Wayland display beside the X server
};

// GoogleTest prints a case's parameter through this; without it a failure would show the struct's
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Setting& s) {
    return out << s.name;
}

class OpensOnX11 : public ::testing::TestWithParam<Setting> {};

TEST_P(OpensOnX11, AndEscapeEndsIt) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    ProgramUnderTest program(Platform::Linux);
    const fs::path runtime = RuntimeFolder(program);
    // Declared after program, so it is destroyed first, while program still owns the folder the
    // compositor runs in.
    std::unique_ptr<PartialCompositor> compositor;
    if (GetParam().waylandDisplay) {
        compositor = std::make_unique<PartialCompositor>(runtime);
        ASSERT_TRUE(compositor->ready());
    }
    LaunchOptions options;
    options.environment = {
        {"QUORVANTIDE_PLATFORM", GetParam().windowSystem},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"WAYLAND_DISPLAY", GetParam().waylandDisplay ? WAYLAND_SOCKET_NAME : ""},
        {"WAYLAND_SOCKET", ""}};
    // This is the proof of X11: start() succeeds once the window shows on the case's own X server.
    ASSERT_TRUE(program.start(options));
    // The case runs without a window manager, so nobody else would give the window the focus and
    // Escape would not reach it.
    ASSERT_TRUE(program.waitForKeyboardFocus());
    program.client().typeKey(XK_Escape);
    const auto exitCode = program.waitForExit(10s);
    // An empty result means the wait timed out, so this has to stop the case before the value is
    // read below.
    ASSERT_TRUE(exitCode) << "still running after Escape";
    EXPECT_EQ(*exitCode, 0) << program.standardError();
}

const Setting X11_SETTINGS[] = {
    {"OnlyX11", "", false},
    {"WaylandLackingAWindowGlobal", "", true},
    {"ForcedBesideWayland", "x11", true},
};

// The setting's name ends the test's name, as in Choice/OpensOnX11.AndEscapeEndsIt/OnlyX11, so
// names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Choice, OpensOnX11, ::testing::ValuesIn(X11_SETTINGS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowSystemChoice, ForcedWaylandDoesNotFallBackToX11) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    // A working X server is on offer, so that falling back would be possible; without one, the
    // failure to open would prove nothing about the choice.
    test_support::XvfbServer server;
    ASSERT_TRUE(server.running());
    ProgramUnderTest program(Platform::Linux);
    const fs::path runtime = RuntimeFolder(program);
    PartialCompositor compositor(runtime);
    ASSERT_TRUE(compositor.ready());
    ASSERT_TRUE(program.startWithoutServer({{"QUORVANTIDE_PLATFORM", "wayland"},
                                            {"DISPLAY", server.display()},
                                            {"XDG_RUNTIME_DIR", runtime.string()},
                                            {"WAYLAND_DISPLAY", WAYLAND_SOCKET_NAME},
                                            {"WAYLAND_SOCKET", ""}}));
    const auto exitCode = program.waitForExit(10s);
    ASSERT_TRUE(exitCode) << "still running on a display without xdg_wm_base";
    EXPECT_EQ(*exitCode, 1);
    // The whole of standard error is compared, so one more line of output fails the case as well.
    EXPECT_EQ(program.standardError(),
              "quorvantide: cannot open the Wayland display \"wayland-1\" (it offers no "
              "xdg_wm_base)\n");
}

// Where Wayland serves, the dialog opens there, beside an X server or not, chosen or forced; the
// window that shows in sway is the only one the program makes.
struct WaylandSetting {
    const char* name;
    const char* windowSystem;
    bool xServer;
};

std::ostream& operator<<(std::ostream& out, const WaylandSetting& s) {
    return out << s.name;
}

class OpensOnWayland : public ::testing::TestWithParam<WaylandSetting> {};

TEST_P(OpensOnWayland, AndEscapeEndsIt) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    test_support::SwayCompositor sway;
    ASSERT_TRUE(sway.running()) << sway.failure();
    // Declared outside the condition so that the server lives until the case ends.
    std::unique_ptr<test_support::XvfbServer> server;
    std::map<std::string, std::string> environment = sway.clientEnvironment();
    environment["QUORVANTIDE_PLATFORM"] = GetParam().windowSystem;
    if (GetParam().xServer) {
        server = std::make_unique<test_support::XvfbServer>();
        ASSERT_TRUE(server->running());
        environment["DISPLAY"] = server->display();
    }
    // Started directly, not through ProgramUnderTest, whose start() brings up an X server and
    // waits for a window there; here sway finds the window by its app id.
    ChildProcess program(E2E_LINUX_PROGRAM, {}, environment);
    ASSERT_TRUE(program.started());
    const auto window = sway.waitForWindow(QUORVANTIDE_APP_ID);
    ASSERT_TRUE(window) << "no window in sway; stderr: " << program.standardError();
    ASSERT_TRUE(sway.focus(QUORVANTIDE_APP_ID));
    ASSERT_TRUE(sway.typeKey("Escape"));
    // A timeout gives an empty optional, which never equals 0, so this one check covers both a
    // hang and a wrong exit code.
    EXPECT_EQ(program.waitForExit(10s), 0) << program.standardError();
}

const WaylandSetting WAYLAND_SETTINGS[] = {
    {"OnlyWayland", "", false},
    {"BothWaylandFirst", "", true},
    {"ForcedBesideX11", "wayland", true},
};

INSTANTIATE_TEST_SUITE_P(Choice, OpensOnWayland, ::testing::ValuesIn(WAYLAND_SETTINGS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowSystemChoice, ForcedX11BesideSwayOpensOnTheXServer) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    test_support::SwayCompositor sway;
    ASSERT_TRUE(sway.running()) << sway.failure();
    ProgramUnderTest program(Platform::Linux);
    LaunchOptions options;
    options.environment = sway.clientEnvironment();
    // Leaves no display of sway's in the options: the window is to open on the server that start()
    // brings up.
    options.environment.erase("DISPLAY");
    options.environment["QUORVANTIDE_PLATFORM"] = "x11";
    ASSERT_TRUE(program.start(options));
    // Looked up only after start() has seen the window on the X server, so a match here would be a
    // second window.
    EXPECT_FALSE(sway.window(QUORVANTIDE_APP_ID)) << "a window in sway too";
    ASSERT_TRUE(program.waitForKeyboardFocus());
    program.client().typeKey(XK_Escape);
    EXPECT_EQ(program.waitForExit(10s), 0) << program.standardError();
}

}  // namespace
}  // namespace e2e
