// How the dialog's pixels reach the compositor, read from the requests the program makes on a
// headless sway (libwayland writes each of them to stderr under WAYLAND_DEBUG): at most three
// wl_shm buffers at any time however many frames are shown, and buffers of the new size with the
// new buffer scale once the output's scale changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::SwayCompositor;

constexpr const char* APP_ID = "org.zkquorvantide.quorvantide";

// What the program asked of the compositor for its pixels.
struct BufferRequests {
    int mostAlive = 0;
    int made = 0;
    int commits = 0;
    std::set<std::pair<int, int>> sizes;
    std::set<int> bufferScales;
};

BufferRequests ReadRequests(const std::filesystem::path& log) {
    static const std::regex create(
        R"(-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),)");
    static const std::regex destroy(R"(-> wl_buffer@\d+\.destroy\(\))");
    static const std::regex commit(R"(-> wl_surface@\d+\.commit\(\))");
    static const std::regex scale(R"(-> wl_surface@\d+\.set_buffer_scale\((\d+)\))");
    BufferRequests requests;
    int alive = 0;
    std::ifstream in(log);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, create)) {
            ++requests.made;
            requests.mostAlive = std::max(requests.mostAlive, ++alive);
            requests.sizes.insert({std::stoi(match[1]), std::stoi(match[2])});
        } else if (std::regex_search(line, destroy)) {
            --alive;
        } else if (std::regex_search(line, commit)) {
            ++requests.commits;
        } else if (std::regex_search(line, match, scale)) {
            requests.bufferScales.insert(std::stoi(match[1]));
        }
    }
    return requests;
}

TEST(WaylandBuffers, AtMostThreeLiveAndTheNewScalesOnesAfterAChange) {
    SwayCompositor sway;
    ASSERT_TRUE(sway.running()) << sway.failure();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quorvantide-buffers-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "requests.log";
    auto environment = sway.clientEnvironment();
    environment["QUORVANTIDE_PLATFORM"] = "wayland";
    environment["WAYLAND_DEBUG"] = "client";
    // The log goes to a file, so that a full pipe never holds the program up.
    ChildProcess program("/bin/sh",
                         {"-c", "cd \"$2\" && exec \"$0\" 2>\"$1\"", QUORVANTIDE_PROGRAM,
                          log.string(), folder.string()},
                         environment);
    ASSERT_TRUE(sway.waitForWindow(APP_ID));
    // Frames at 50 a second, at the output's first scale and then at the second.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(sway.setOutputScale(2));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(sway.focus(APP_ID));
    ASSERT_TRUE(sway.typeKey("Escape"));
    EXPECT_EQ(program.waitForExit(10s), 0);

    const BufferRequests requests = ReadRequests(log);
    EXPECT_GE(requests.commits, 40) << "frames shown";
    EXPECT_LE(requests.mostAlive, 3);
    EXPECT_LE(requests.made, 6) << "buffers made again and again";
    EXPECT_EQ(requests.sizes, (std::set<std::pair<int, int>>{{248, 272}, {496, 544}}));
    EXPECT_EQ(requests.bufferScales, std::set<int>{2});
    std::filesystem::remove_all(folder);
}

}  // namespace
