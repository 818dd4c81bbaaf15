// How the dialog's pixels reach the compositor, read from what the program and a headless sway or
// weston say to each other (libwayland writes every request and event to stderr under
// WAYLAND_DEBUG): at most three wl_shm buffers at any time however many frames are shown, buffers
// of the new size with the new buffer scale once the output's scale changes, the first frame at
// the output's scale already, the dialog's own size whatever size a configure proposes, frames
// that keep coming while a picture goes and comes back; and a launcher's activation token handed
// on to the compositor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/Weston.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::SwayCompositor;
using test_support::WestonCompositor;
using test_support::WestonOptions;

constexpr const char* APP_ID = "org.zkquorvantide.quorvantide";

// What the program asked of the compositor for its pixels.
struct BufferRequests {
    int mostAlive = 0;
    int made = 0;
    int commits = 0;
    std::set<std::pair<int, int>> sizes;
    std::set<int> bufferScales;
    // The sizes the compositor proposed to the toplevel.
    std::set<std::pair<int, int>> proposed;
    // The activation tokens the program asked the compositor to activate its surface with.
    std::vector<std::string> activations;
};

BufferRequests ReadRequests(const std::filesystem::path& log) {
    static const std::regex create(
        R"(-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),)");
    static const std::regex destroy(R"(-> wl_buffer@\d+\.destroy\(\))");
    static const std::regex commit(R"(-> wl_surface@\d+\.commit\(\))");
    static const std::regex scale(R"(-> wl_surface@\d+\.set_buffer_scale\((\d+)\))");
    static const std::regex activate(
        R"re(-> xdg_activation_v1@\d+\.activate\("([^"]*)", wl_surface@\d+\))re");
    static const std::regex configure(R"(\] xdg_toplevel@\d+\.configure\((\d+), (\d+),)");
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
        } else if (std::regex_search(line, match, activate)) {
            requests.activations.push_back(match[1]);
        } else if (std::regex_search(line, match, configure)) {
            requests.proposed.insert({std::stoi(match[1]), std::stoi(match[2])});
        }
    }
    return requests;
}

// A buffer committed to the dialog's own surface (libdecor's surfaces have buffers of their own),
// the buffer scale it was committed at, and when (libwayland's milliseconds).
struct CommittedFrame {
    std::pair<int, int> size;
    int bufferScale = 1;
    double milliseconds = 0;
};

std::vector<CommittedFrame> ReadFrames(const std::filesystem::path& log) {
    static const std::regex toplevel(
        R"(-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))");
    static const std::regex create(
        R"(-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
    static const std::regex request(
        R"(^\[(\d+\.\d+)\]\s+-> wl_surface@(\d+)\.(\w+)\((?:wl_buffer@)?(\d*))");
    std::string surface;
    std::map<std::string, std::pair<int, int>> bufferSizes;
    // The size of the buffer attached, {0, 0} for none.
    std::pair<int, int> attached{};
    int bufferScale = 1;
    std::vector<CommittedFrame> frames;
    std::ifstream in(log);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, toplevel)) {
            surface = match[1];
        } else if (std::regex_search(line, match, create)) {
            bufferSizes[match[1]] = {std::stoi(match[2]), std::stoi(match[3])};
        } else if (std::regex_search(line, match, request) && match[2] == surface) {
            if (match[3] == "set_buffer_scale") {
                bufferScale = std::stoi(match[4]);
            } else if (match[3] == "attach") {
                attached = match[4].length() > 0 ? bufferSizes[match[4]] : std::pair<int, int>{};
            } else if (match[3] == "commit" && attached.first > 0) {
                frames.push_back({attached, bufferScale, std::stod(match[1])});
                attached = {};
            }
        }
    }
    return frames;
}

// The program in a folder of its own without a picture, its conversation with the compositor
// logged to a file, so that a full pipe never holds it up.
class LoggedConversation : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvantide-conversation-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Starts the program on the compositor of this environment.
    void StartOn(std::map<std::string, std::string> environment) {
        environment["QUORVANTIDE_PLATFORM"] = "wayland";
        environment["WAYLAND_DEBUG"] = "client";
        program_ = std::make_unique<ChildProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", "cd \"$2\" && exec \"$0\" 2>\"$1\"", WAYLAND_PROGRAM,
                                     log().string(), folder_.string()},
            environment);
    }

    std::filesystem::path log() const { return folder_ / "conversation.log"; }

    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> program_;
};

// The conversation with the fixture's sway.
class WaylandConversation : public LoggedConversation {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sway_.running()) << sway_.failure();
        LoggedConversation::SetUp();
    }

    // Starts the program, with these variables besides those that reach the compositor.
    void Start(const std::map<std::string, std::string>& extra = {}) {
        auto environment = sway_.clientEnvironment();
        environment.insert(extra.begin(), extra.end());
        StartOn(environment);
        ASSERT_TRUE(sway_.waitForWindow(APP_ID));
    }

    std::filesystem::path log() const { return folder_ / "conversation.log"; }
    // Frames at 50 a second for a while, then Escape, which ends the program with 0.
    void ShowFramesAndClose() {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(sway_.focus(APP_ID));
        ASSERT_TRUE(sway_.typeKey("Escape"));
        EXPECT_EQ(program_->waitForExit(10s), 0);
    }

    SwayCompositor sway_;
};

TEST_F(WaylandConversation, AtMostThreeBuffersLiveAndTheNewScalesOnesAfterAChange) {
    Start();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(sway_.setOutputScale(2));
    ShowFramesAndClose();

    const BufferRequests requests = ReadRequests(log());
    EXPECT_GE(requests.commits, 40) << "frames shown";
    EXPECT_LE(requests.mostAlive, 3);
    EXPECT_LE(requests.made, 6) << "buffers made again and again";
    EXPECT_EQ(requests.sizes, (std::set<std::pair<int, int>>{{248, 272}, {496, 544}}));
    EXPECT_EQ(requests.bufferScales, std::set<int>{2});
}

// Frames with a picture are shown from the memory they were drawn in, frames without one from
// memory the dialog keeps; a picture that goes and comes back leaves neither short of buffers,
// and the frames keep coming.
TEST_F(WaylandConversation, FramesKeepComingWhileThePictureGoesAndComesBack) {
    const std::filesystem::path picture = folder_ / "data" / "image.jpg";
    std::filesystem::create_directories(picture.parent_path());
    std::filesystem::copy_file(QUORVANTIDE_SHIPPED_PICTURE, picture);
    Start();
    for (int phase = 0; phase < 4; ++phase) {
        std::this_thread::sleep_for(700ms);
        if (phase % 2 == 0) {
            std::filesystem::remove(picture);
        } else {
            std::filesystem::copy_file(QUORVANTIDE_SHIPPED_PICTURE, picture);
        }
    }
    ShowFramesAndClose();

    const std::vector<CommittedFrame> frames = ReadFrames(log());
    ASSERT_GE(frames.size(), 40u) << "frames shown";
    double longestGap = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        longestGap = std::max(longestGap, frames[i].milliseconds - frames[i - 1].milliseconds);
    }
    EXPECT_LT(longestGap, 500) << "no frame shown for that many milliseconds";
    EXPECT_LE(ReadRequests(log()).mostAlive, 3);
}

// Fullscreen proposes the output's size; the dialog stays its own size, as it does on X11.
TEST_F(WaylandConversation, AFullscreenConfigureKeepsTheDialogsSize) {
    Start();
    ASSERT_TRUE(sway_.command("[app_id=" + std::string(APP_ID) + "] fullscreen enable"));
    ShowFramesAndClose();

    const BufferRequests requests = ReadRequests(log());
    EXPECT_TRUE(
        requests.proposed.count({SwayCompositor::OUTPUT_WIDTH, SwayCompositor::OUTPUT_HEIGHT}) == 1)
        << "no fullscreen configure came";
    EXPECT_EQ(requests.sizes, (std::set<std::pair<int, int>>{{248, 272}}));
}

// A launch from a desktop's menu hands the program a token, with which its window asks for the
// focus; the window asks once (the variable is taken out of the program's environment then).
TEST_F(WaylandConversation, AnActivationTokenIsHandedToTheCompositorOnce) {
    Start({{"XDG_ACTIVATION_TOKEN", "quorvantide-launch-token"}});
    ShowFramesAndClose();

    EXPECT_EQ(ReadRequests(log()).activations,
              std::vector<std::string>{"quorvantide-launch-token"});
}

TEST_F(WaylandConversation, WithoutATokenNoActivationIsAskedFor) {
    Start({{"XDG_ACTIVATION_TOKEN", ""}});
    ShowFramesAndClose();

    EXPECT_TRUE(ReadRequests(log()).activations.empty());
}

// A window is told the outputs it is on only once it shows, after its first frame: at scale 2
// that frame is drawn at scale 2 already, not enlarged from scale 1 until the news comes.
class FirstFrameAtScaleTwo : public LoggedConversation {
  protected:
    void expectFirstFrameAtScaleTwo(const std::map<std::string, std::string>& compositor) {
        StartOn(compositor);
        std::vector<CommittedFrame> frames;
        ASSERT_TRUE(test_support::WaitUntil(
            [&] {
                frames = ReadFrames(log());
                return !frames.empty();
            },
            20s))
            << "no frame committed";
        EXPECT_EQ(frames.front().size, (std::pair<int, int>{496, 544}));
        EXPECT_EQ(frames.front().bufferScale, 2);
    }
};

TEST_F(FirstFrameAtScaleTwo, OnWeston) {
    WestonCompositor weston(WestonOptions{2});
    ASSERT_TRUE(weston.running()) << weston.failure();
    expectFirstFrameAtScaleTwo(weston.clientEnvironment());
}

TEST_F(FirstFrameAtScaleTwo, OnSway) {
    SwayCompositor sway(test_support::SwayOptions{2});
    ASSERT_TRUE(sway.running()) << sway.failure();
    expectFirstFrameAtScaleTwo(sway.clientEnvironment());
}

// With outputs at scales 1 and 2, the first frames take the larger; once the window is on the
// output at 1, it is drawn at 1.
TEST_F(WaylandConversation, TheFirstFramesTakeTheLargestOutputsScaleThenTheWindowsOutputs) {
    ASSERT_TRUE(sway_.command("create_output"));
    ASSERT_TRUE(sway_.command("output HEADLESS-2 scale 2"));
    Start();
    ShowFramesAndClose();

    const std::vector<CommittedFrame> frames = ReadFrames(log());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().size, (std::pair<int, int>{496, 544}));
    EXPECT_EQ(frames.front().bufferScale, 2);
    EXPECT_EQ(frames.back().size, (std::pair<int, int>{248, 272}));
    EXPECT_EQ(frames.back().bufferScale, 1);
}

}  // namespace
