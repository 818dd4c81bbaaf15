// What the fixtures of headless Wayland compositors (Sway.h, Weston.h) share: a private folder
// with the runtime folder a compositor makes its socket in, and the wait for that socket to serve
// clients.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace test_support {

// The name both compositors give their socket by themselves, inside the runtime folder.
constexpr const char* WAYLAND_SOCKET = "wayland-1";

// The user a compositor runs as, which owns its runtime folder.
struct Account {
    uid_t user;
    gid_t group;
};

// A folder of its own below the system's temporary folder, which anyone may enter (a compositor
// running as another user reads its settings there), holding `runtime`, the runtime folder:
// owned by the compositor's account, mode 0700, as the XDG base directory rules want. Removed
// with everything in it when this goes away.
class CompositorFolder {
  public:
    CompositorFolder(const std::string& prefix, Account owner);
    ~CompositorFolder();
    CompositorFolder(const CompositorFolder&) = delete;
    CompositorFolder& operator=(const CompositorFolder&) = delete;

    bool created() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path runtime() const { return root_ / "runtime"; }
    // Writes a file that the compositor's account may read; false if it could not.
    bool writeFile(const std::string& name, const std::string& contents) const;

  private:
    std::filesystem::path root_;
};

// Waits until the Wayland socket accepts a client and answers its first round trip. False at the
// deadline, or as soon as the compositor has ended.
bool WaitForWaylandSocket(const std::filesystem::path& socket, ChildProcess& compositor,
                          std::chrono::milliseconds timeout);

}  // namespace test_support
