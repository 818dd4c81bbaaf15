// The Linux program's choice of its window system as it starts, between the private Xvfb and a
// Wayland display that lacks what a window needs (no xdg_wm_base): where nothing on Wayland can
// serve, the dialog opens on X11, unless QUORVANTIDE_PLATFORM forces Wayland, which is then not
// replaced by X11.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/keysym.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;

constexpr const char* WAYLAND_SOCKET_NAME = "wayland-1";

// The case's runtime folder, private as a session's is.
fs::path RuntimeFolder(const ProgramUnderTest& program) {
    const fs::path folder = program.folder() / "runtime";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    return folder;
}

// A Wayland display in the runtime folder with wl_compositor and wl_shm only.
class PartialCompositor {
  public:
    explicit PartialCompositor(const fs::path& runtimeFolder)
        : process_(E2E_PARTIAL_COMPOSITOR, {WAYLAND_SOCKET_NAME},
                   {{"XDG_RUNTIME_DIR", runtimeFolder.string()}}) {}
    bool ready() { return process_.waitForLine("ready", 10s).has_value(); }

  private:
    ChildProcess process_;
};

struct Setting {
    const char* name;
    const char* platform;  // QUORVANTIDE_PLATFORM, "" for unset
    bool waylandDisplay;   // a partial Wayland display beside the X server
};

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
    std::unique_ptr<PartialCompositor> compositor;
    if (GetParam().waylandDisplay) {
        compositor = std::make_unique<PartialCompositor>(runtime);
        ASSERT_TRUE(compositor->ready());
    }
    LaunchOptions options;
    options.environment = {
        {"QUORVANTIDE_PLATFORM", GetParam().platform},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"WAYLAND_DISPLAY", GetParam().waylandDisplay ? WAYLAND_SOCKET_NAME : ""},
        {"WAYLAND_SOCKET", ""}};
    ASSERT_TRUE(program.start(options));
    ASSERT_TRUE(program.waitForKeyboardFocus());
    program.client().typeKey(XK_Escape);
    const auto exitCode = program.waitForExit(10s);
    ASSERT_TRUE(exitCode) << "still running after Escape";
    EXPECT_EQ(*exitCode, 0) << program.standardError();
}

const Setting X11_SETTINGS[] = {
    {"OnlyX11", "", false},
    {"WaylandLackingAWindowGlobal", "", true},
    {"ForcedBesideWayland", "x11", true},
};

INSTANTIATE_TEST_SUITE_P(Choice, OpensOnX11, ::testing::ValuesIn(X11_SETTINGS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowSystemChoice, ForcedWaylandDoesNotFallBackToX11) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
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
    EXPECT_EQ(program.standardError(),
              "quorvantide: cannot open the Wayland display \"wayland-1\" (it offers no "
              "xdg_wm_base)\n");
}

}  // namespace
}  // namespace e2e
