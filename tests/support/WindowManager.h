// A window manager on a test's private X server: started on the display, waited for until it
// manages the screen, and stopped (its exit collected) when this goes away.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace test_support {

// Two that Debian ships, from different families: openbox, and icewm, which honours fewer of a
// window's hints.
enum class WindowManagerKind { Absent, Openbox, Icewm };

std::string WindowManagerName(WindowManagerKind kind);
void PrintTo(WindowManagerKind kind, std::ostream* stream);

class WindowManager {
  public:
    // Starts it on the display, with a home folder of its own inside folder (its settings and
    // caches go there, not into the user's); started() says whether it manages the screen.
    WindowManager(WindowManagerKind kind, const std::string& display,
                  const std::filesystem::path& folder,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool started() const { return managing_; }
    // Why it did not start, with what it wrote to stderr.
    std::string failure();
    // Ends it and gives its exit status, nullopt if it had to be killed.
    std::optional<int> stop();

  private:
    std::unique_ptr<ChildProcess> process_;
    bool managing_ = false;
};

}  // namespace test_support
