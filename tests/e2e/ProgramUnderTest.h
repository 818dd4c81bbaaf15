// One run of the program for an end-to-end case: a fresh working folder (with data/image.jpg
// copied from the repository unless the case says otherwise), a private Xvfb, a window manager
// on it where the case names one, and the program, either the Linux build or the Windows build
// under Wine in a private prefix of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WindowManager.h"
#include "tests/support/Xvfb.h"

namespace e2e {

using namespace std::chrono_literals;
using test_support::WindowManagerKind;

enum class Platform { Linux, Wine };

std::string PlatformName(Platform platform);
// How the cases name their platform (ctest shows it as the last part of a case's name).
void PrintTo(Platform platform, std::ostream* stream);
// Why the cases of this platform cannot run here, if they cannot.
std::optional<std::string> MissingProgram(Platform platform);

constexpr const char* CAPTION = "ZK Quorvantide GDI+";

// A path of this machine as Wine's programs name it, on the Z: drive.
std::string WindowsPath(const std::filesystem::path& path);

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

struct LaunchOptions {
    bool copyImage = true;
    // Without it: on Linux a fontconfig setup with no Arial and none of its substitutes, under
    // Wine a prefix without the Arial replacement.
    bool withArial = true;
    // The program's command line, which it ignores.
    std::vector<std::string> arguments{};
    // Under Wine: a shortcut (.lnk, by its Windows path in the case's prefix) that the program is
    // started through, as the Start menu does (`wine start`), instead of the build's program in
    // the case's folder. The shortcut's working folder is then the program's. The program's exit
    // is then the end of the prefix's Wine session, with no exit code of the program's.
    std::string shortcut{};
    // The resources the server holds for its clients when the program starts (RESOURCE_MANAGER),
    // such as an Xft.dpi; none unless given.
    std::string resources{};
};

class ProgramUnderTest {
  public:
    explicit ProgramUnderTest(Platform platform,
                              WindowManagerKind windowManager = WindowManagerKind::Absent);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    Platform platform() const { return platform_; }
    WindowManagerKind windowManager() const { return windowManager_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path imagePath() const { return folder_ / "data" / "image.jpg"; }

    // Under Wine: makes the case's private prefix, a copy of one prepared for the whole run, so
    // that the case can install into it before start(); start() makes it when nobody has.
    ::testing::AssertionResult prepareWinePrefix(bool withArial = true);
    const std::filesystem::path& winePrefix() const { return prefix_; }
    // Starts the server and the program, and waits until its window shows frames.
    ::testing::AssertionResult start(const LaunchOptions& options = {});
    // Starts only the program, in this environment (DISPLAY naming a display without a server,
    // say), without a server of its own.
    ::testing::AssertionResult startWithoutServer(
        const std::map<std::string, std::string>& environment);

    test_support::XClient& client() { return *client_; }
    // The program's own window, which shows the dialog's client area.
    Window window() const { return window_; }
    // With a window manager, waits until it has given the window the keyboard focus, as it does
    // when a window appears; without one nobody would, so this gives it.
    ::testing::AssertionResult waitForKeyboardFocus();
    // Runs another client of the case's display (wmctrl, xdotool) to its end; the window's id
    // can be passed as "{window}".
    ::testing::AssertionResult runClient(const std::string& program,
                                         std::vector<std::string> arguments);
    test_support::Capture grab();
    // Keeps a grab next to the case's folder, which stays when the case fails.
    void keep(const test_support::Capture& capture, const std::string& name);

    // The client area of the dialog as the X server has it.
    Size clientSize();
    // The size the platform's dialog manager derives from the program's template on this server.
    Size expectedClientSize();
    // The colour the dialog manager paints the dialog's face with, as a grab shows it.
    std::uint32_t faceColour();
    // Where the OK button is, from the template scaled to the client area.
    struct Rect {
        int x, y, width, height;
    };
    Rect okButton();

    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool running();
    std::string standardError() { return program_ ? program_->standardError() : std::string(); }

  private:
    ::testing::AssertionResult launch(const std::map<std::string, std::string>& environment,
                                      const std::string& shortcut = {},
                                      const std::vector<std::string>& programArguments = {});
    std::filesystem::path writeFontConfigWithoutArial();
    struct ProbeAnswer {
        Size client{0, 0};
        std::uint32_t face = 0;
    };
    // Wine's dialog manager on the program's template, in the case's prefix.
    ProbeAnswer probeWineDialog();

    Platform platform_;
    WindowManagerKind windowManager_;
    std::filesystem::path folder_;
    std::filesystem::path prefix_;
    std::unique_ptr<test_support::XvfbServer> server_;
    std::unique_ptr<test_support::XClient> client_;
    std::unique_ptr<test_support::WindowManager> windowManagerProcess_;
    std::unique_ptr<test_support::ChildProcess> program_;
    Window window_ = 0;
};

}  // namespace e2e
