#include "tests/support/Weston.h"

#include <unistd.h>

#include <vector>

namespace test_support {

namespace {

// A plain black desktop, where a window is easy to find in a grab, that never blanks; no on-screen
// keyboard.
constexpr const char* CONFIGURATION =
    "[core]\n"
    "idle-time=0\n"
    "\n"
    "[shell]\n"
    "background-image=\n"
    "background-color=0xff000000\n"
    "panel-position=none\n"
    "\n"
    "[input-method]\n"
    "path=\n";

// weston-screenshooter waits for ever for a frame that a headless output never draws; a grab that
// takes longer than this has failed.
constexpr auto GRAB_DEADLINE = 10s;

}  // namespace

WestonCompositor::WestonCompositor(const WestonOptions& options) {
    folder_ = std::make_unique<CompositorFolder>("quorvantide-weston", Account{getuid(), getgid()});
    if (!folder_->created() || !folder_->writeFile("weston.ini", CONFIGURATION)) {
        problem_ = "cannot make the compositor's folder";
        return;
    }
    environment_ = {
        {"XDG_RUNTIME_DIR", folder_->runtime().string()},
        {"WAYLAND_DISPLAY", WAYLAND_SOCKET},
        {"WAYLAND_SOCKET", ""},
        {"DISPLAY", ""},
    };
    std::map<std::string, std::string> westonEnvironment = environment_;
    westonEnvironment["WAYLAND_DISPLAY"] = "";
    westonEnvironment["HOME"] = folder_->root().string();
    westonEnvironment["XDG_CONFIG_HOME"] = (folder_->root() / "config").string();
    process_ = std::make_unique<ChildProcess>(
        "weston",
        std::vector<std::string>{"--backend=headless-backend.so", "--use-pixman",
                                 std::string("--socket=") + WAYLAND_SOCKET, "--debug",
                                 "--config=" + (folder_->root() / "weston.ini").string(),
                                 "--width=" + std::to_string(OUTPUT_WIDTH),
                                 "--height=" + std::to_string(OUTPUT_HEIGHT),
                                 "--scale=" + std::to_string(options.scale)},
        westonEnvironment);
    if (!process_->started() ||
        !WaitForWaylandSocket(folder_->runtime() / WAYLAND_SOCKET, *process_, 20s)) {
        problem_ = "weston did not come up";
        return;
    }
    running_ = true;
}

WestonCompositor::~WestonCompositor() {
    kill();
}

std::string WestonCompositor::failure() {
    return problem_ + (process_ ? "; weston's stderr: " + process_->standardError() : "");
}

std::optional<Capture> WestonCompositor::grab() {
    // The screenshooter names its file by the time and writes it into its working folder: one
    // of its own, emptied after.
    const std::filesystem::path shots = folder_->root() / "grabs";
    std::error_code error;
    std::filesystem::remove_all(shots, error);
    std::filesystem::create_directories(shots, error);
    const auto finished = RunProgram("env", {"-C", shots.string(), "weston-screenshooter"},
                                     environment_, "", GRAB_DEADLINE);
    std::optional<Capture> capture;
    if (finished && finished->status == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(shots, error)) {
            if (entry.path().extension() == ".png") {
                capture = ReadPng(entry.path().string());
            }
        }
    }
    std::filesystem::remove_all(shots, error);
    return capture;
}

void WestonCompositor::kill() {
    if (process_) {
        process_->kill();
    }
}

std::optional<int> WestonCompositor::stop() {
    return process_ ? process_->terminate() : std::nullopt;
}

}  // namespace test_support
