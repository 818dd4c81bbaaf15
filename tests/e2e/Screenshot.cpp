// Takes the README's pictures of the running program: runs a command (the Linux program, or the
// Windows one under Wine) from a working directory on a private Xvfb, under a window manager if
// asked, waits until a frame shows the line fan well in view and grabs the window with its frame
// from the screen, once or as a series of frames a fixed interval apart.
//   e2e_screenshot [--window-manager openbox|icewm] [--frames N] [--interval-ms MS]
//                  WORKING_DIRECTORY OUTPUT COMMAND [ARGUMENT...]
// With one frame (the default) OUTPUT is the PNG file; with more, a folder that gets
// frame-000.png, frame-001.png and so on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Pictures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowManager.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;
using test_support::WindowManagerKind;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";
// Strong green pixels of a frame whose fan lies mostly inside the client area.
constexpr int FAN_WELL_IN_VIEW = 600;
// Wine in a fresh prefix takes a while to show its first window.
constexpr auto WINDOW_DEADLINE = 120s;

struct Options {
    WindowManagerKind windowManager = WindowManagerKind::Absent;
    int frames = 1;
    int intervalMs = 40;
    std::string workingDirectory;
    std::filesystem::path output;
    std::vector<std::string> command;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "e2e_screenshot: %s\n", message.c_str());
    return 1;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--window-manager" && (value == "openbox" || value == "icewm")) {
            options.windowManager =
                value == "openbox" ? WindowManagerKind::Openbox : WindowManagerKind::Icewm;
        } else if (name == "--frames") {
            options.frames = std::atoi(value.c_str());
        } else if (name == "--interval-ms") {
            options.intervalMs = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    if (argc - i < 3 || options.frames < 1 || options.intervalMs < 1) {
        return false;
    }
    options.workingDirectory = argv[i];
    options.output = argv[i + 1];
    options.command.assign(argv + i + 2, argv + argc);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Fail(
            "usage: e2e_screenshot [--window-manager openbox|icewm] [--frames N] "
            "[--interval-ms MS] WORKING_DIRECTORY OUTPUT COMMAND [ARGUMENT...]");
    }
    test_support::XvfbServer server;
    if (!server.running()) {
        return Fail("Xvfb did not start");
    }
    test_support::XClient client(server.display());
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("e2e_screenshot-" + std::to_string(getpid()));
    test_support::WindowManager windowManager(options.windowManager, server.display(), scratch);
    if (options.windowManager != WindowManagerKind::Absent && !windowManager.started()) {
        return Fail(windowManager.failure());
    }
    std::vector<std::string> arguments{"-C", options.workingDirectory};
    arguments.insert(arguments.end(), options.command.begin(), options.command.end());
    test_support::ChildProcess program("env", arguments, {{"DISPLAY", server.display()}});
    const auto window = client.waitForWindow(CAPTION, WINDOW_DEADLINE);
    if (!window) {
        return Fail("the program's window did not appear: " + program.standardError());
    }
    const auto grab = [&] {
        const auto frame = client.geometry(client.outermostAncestor(*window));
        return client.captureScreen(frame.x, frame.y, frame.width, frame.height);
    };
    test_support::Capture shot;
    const bool framed = test_support::WaitUntil(
        [&] {
            shot = client.capture(*window);
            return e2e::CountPixels(shot, e2e::IsStrongFanGreen) >= FAN_WELL_IN_VIEW;
        },
        60s);
    if (!framed) {
        return Fail("no frame with the line fan in view");
    }
    if (options.frames > 1) {
        std::filesystem::create_directories(options.output);
    }
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < options.frames; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(options.intervalMs);
        shot = grab();
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d.png", i);
        const std::filesystem::path file =
            options.frames > 1 ? options.output / name : options.output;
        if (!test_support::WritePng(shot, file.string())) {
            return Fail("cannot write " + file.string());
        }
    }
    std::printf("%s: %d frame(s) of %d x %d\n", options.output.c_str(), options.frames, shot.width,
                shot.height);
    // Closed as a user closes it, so that Wine leaves nothing behind.
    client.sendDeleteWindow(*window);
    program.waitForExit(30s);
    windowManager.stop();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
