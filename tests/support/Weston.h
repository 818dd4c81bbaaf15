// A private, headless weston for a test: software rendering (without it the headless output
// draws nothing), its own runtime folder and settings, a black desktop without a panel, and its
// screenshooter allowed (--debug) so that a test can grab the output. weston draws no
// decorations for its clients (it offers no xdg-decoration): a client draws its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/Capture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaylandCompositor.h"

namespace test_support {

struct WestonOptions {
    // The output's scale (weston's --scale), by which its mode is larger than its logical size.
    int scale = 1;
};

class WestonCompositor {
  public:
    // The output's logical size (at scale 2 the grab is 2048 x 1536).
    static constexpr int OUTPUT_WIDTH = 1024;
    static constexpr int OUTPUT_HEIGHT = 768;

    explicit WestonCompositor(const WestonOptions& options = {});
    ~WestonCompositor();
    WestonCompositor(const WestonCompositor&) = delete;
    WestonCompositor& operator=(const WestonCompositor&) = delete;

    bool running() const { return running_; }
    // Why it did not start, with what weston wrote to stderr.
    std::string failure();
    // What a client needs to reach it: XDG_RUNTIME_DIR and WAYLAND_DISPLAY (wayland-1); DISPLAY
    // and WAYLAND_SOCKET removed.
    const std::map<std::string, std::string>& clientEnvironment() const { return environment_; }

    // The whole output, through weston-screenshooter; nullopt if it failed or took too long.
    std::optional<Capture> grab();

    void kill();
    // Ends it and gives its exit status, nullopt if it had to be killed.
    std::optional<int> stop();

  private:
    std::unique_ptr<CompositorFolder> folder_;
    std::unique_ptr<ChildProcess> process_;
    std::map<std::string, std::string> environment_;
    std::string problem_;
    bool running_ = false;
};

}  // namespace test_support
