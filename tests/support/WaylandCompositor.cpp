/*
 * Sets up what a headless compositor needs before a client can reach it. The constructor builds
 * the private folder step by step and records it in root_ only when each step has succeeded, so
 * created() and the destructor's cleanup both rest on that one field. The socket wait then polls
 * with real client connections while watching the compositor's process.
 */
#include "tests/support/WaylandCompositor.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <fstream>
#include <system_error>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace test_support {

CompositorFolder::CompositorFolder(const std::string& prefix, Account owner) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        return;
    }
    const std::filesystem::path root = name.data();
    const std::filesystem::path runtime = root / "runtime";
    // mkdtemp makes the folder with mode 0700, so it is opened to 0755 for a compositor running as
    // another user.
    if (chmod(root.c_str(), 0755) != 0 || mkdir(runtime.c_str(), 0700) != 0 ||
        chown(runtime.c_str(), owner.user, owner.group) != 0) {
        std::filesystem::remove_all(root, error);
        return;
    }
    root_ = root;
}

CompositorFolder::~CompositorFolder() {
    if (created()) {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
}

bool CompositorFolder::writeFile(const std::string& name, const std::string& contents) const {
    const std::filesystem::path path = root_ / name;
    {
        // The inner block closes the file before its mode is set.
        std::ofstream file(path);
        file << contents;
        if (!file.flush()) {
            return false;
        }
    }
    return chmod(path.c_str(), 0644) == 0;
}

bool WaitForWaylandSocket(const std::filesystem::path& socket, ChildProcess& compositor,
                          std::chrono::milliseconds timeout) {
    bool serving = false;
    WaitUntil(
        [&] {
            // An absolute path is taken as the socket itself, whatever the environment says.
            if (wl_display* display = wl_display_connect(socket.c_str())) {
                // Connecting alone is not enough: the round trip succeeds only once the compositor
                // handles requests.
                serving = wl_display_roundtrip(display) >= 0;
                wl_display_disconnect(display);
            }
            return serving || compositor.waitForExit(std::chrono::milliseconds(0)).has_value();
        },
        timeout);
    return serving;
}

}  // namespace test_support
