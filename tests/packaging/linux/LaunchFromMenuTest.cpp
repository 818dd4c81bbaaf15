// The installed program started as a desktop menu starts it: dex, Debian's launcher of desktop
// entries, runs the installed entry from a folder without any picture, on a private Xvfb, and in
// a session of a private headless sway. The program must be the installed one, in the installed
// picture's folder, with the window class (X11) or app id (Wayland) the entry names, drawing the
// shipped picture; Escape ends it with 0.
//
// QUORVANTIDE_INSTALLED_PREFIX names the prefix installed to (a temporary one, or /usr for the
// package). dex forks the program and ends; this process is made the subreaper of its
// descendants, so that the program, orphaned, becomes its child and its exit status is ours to
// collect.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/DialogMetrics.h"
#include "tests/e2e/Pictures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"
#include "tests/support/Xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Capture;
using test_support::ChildProcess;
using test_support::WaitUntil;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";
// A loaded machine, and dex being a Python program, can make the start slow; the waits poll.
constexpr auto START_DEADLINE = 60s;
constexpr auto CLOSE_DEADLINE = 10s;
// Enough strong green pixels that the line fan, not a stray pixel of the picture, is drawn.
constexpr int FAN_PIXELS_OF_A_FRAME = 20;
// The shipped picture covers the client area; only the OK button, between the frames that cover
// it, may show the face colour.
constexpr double MOST_FACE_WITH_PICTURE = 0.05;

using DesktopEntry = std::map<std::string, std::string>;

// The keys of the [Desktop Entry] group, values unescaped as far as the installed entry needs.
DesktopEntry ReadDesktopEntry(const fs::path& path) {
    DesktopEntry entry;
    std::ifstream file(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        std::string value;
        for (std::size_t i = equals + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char escaped = line[++i];
                value += escaped == 's' ? ' ' : escaped;
            } else {
                value += line[i];
            }
        }
        entry[line.substr(0, equals)] = value;
    }
    return entry;
}

// The processes whose parent is this one.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(process.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                if (std::stol(line.substr(5)) == parent) {
                    children.push_back(static_cast<pid_t>(std::stol(name)));
                }
                break;
            }
        }
    }
    return children;
}

fs::path ProcEntry(pid_t pid, const char* name) {
    return fs::path("/proc") / std::to_string(pid) / name;
}

fs::path Resolved(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? fs::path() : target;
}

// The program that dex started, once this process has adopted it; killed and collected if the
// case ends before it does.
class AdoptedProgram {
  public:
    explicit AdoptedProgram(pid_t pid) : pid_(pid) {}
    ~AdoptedProgram() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            waitForExit(5s);
        }
    }
    AdoptedProgram(const AdoptedProgram&) = delete;
    AdoptedProgram& operator=(const AdoptedProgram&) = delete;

    pid_t pid() const { return pid_; }

    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return status_;
    }

  private:
    pid_t pid_;
    std::optional<int> status_;
};

std::pair<std::string, std::string> WindowClass(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return {};
    }
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

class LaunchFromMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* prefix = std::getenv("QUORVANTIDE_INSTALLED_PREFIX");
        ASSERT_NE(prefix, nullptr) << "QUORVANTIDE_INSTALLED_PREFIX names no installed prefix";
        prefix_ = prefix;
        entryPath_ = prefix_ / "share" / "applications" / (std::string(APP_ID) + ".desktop");
        ASSERT_TRUE(fs::exists(entryPath_)) << entryPath_;
        entry_ = ReadDesktopEntry(entryPath_);
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
        std::string pattern = (fs::temp_directory_path() / "quorvantide-menu-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        elsewhere_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(elsewhere_, ignored);
    }

    // Runs the entry through dex in this session's environment, and adopts the program it starts:
    // the installed one, in the entry's folder. Null when none came.
    std::unique_ptr<AdoptedProgram> startFromMenu(std::map<std::string, std::string> session) {
        // The prefix's programs first, as a user who installed there has them on PATH.
        const char* path = std::getenv("PATH");
        session["PATH"] =
            (prefix_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        ChildProcess dex("env", {"-C", elsewhere_.string(), "dex", entryPath_.string()}, session);
        EXPECT_TRUE(dex.started());
        EXPECT_EQ(dex.waitForExit(START_DEADLINE), 0) << "dex: " << dex.standardError();

        // The display server is a child of ours too; the adopted program is the child that runs
        // a quorvantide.
        pid_t adopted = -1;
        WaitUntil(
            [&] {
                for (const pid_t pid : ChildrenOf(getpid())) {
                    if (Resolved(ProcEntry(pid, "exe")).filename() == "quorvantide") {
                        adopted = pid;
                    }
                }
                return adopted > 0;
            },
            START_DEADLINE);
        if (adopted <= 0) {
            ADD_FAILURE() << "no quorvantide process came from dex; stderr: "
                          << dex.standardError();
            return nullptr;
        }
        EXPECT_EQ(Resolved(ProcEntry(adopted, "exe")),
                  fs::canonical(prefix_ / "bin" / "quorvantide"));
        EXPECT_EQ(fs::path(entry_["Path"]), prefix_ / "share" / "quorvantide");
        EXPECT_EQ(Resolved(ProcEntry(adopted, "cwd")), fs::weakly_canonical(entry_["Path"]));
        return std::make_unique<AdoptedProgram>(adopted);
    }

    // The frame shows the fan over the shipped picture, which leaves little of the dialog's face.
    static void ExpectTheShippedPicture(const Capture& shot, const char* keptAs) {
        const std::uint32_t faceColour = e2e::PixelOfColorRef(GetSysColor(COLOR_BTNFACE));
        const double face =
            e2e::FractionOfPixels(shot, [&](std::uint32_t pixel) { return pixel == faceColour; });
        EXPECT_LT(face, MOST_FACE_WITH_PICTURE) << "the dialog's face shows: no picture was found";
        std::cout << "the dialog's face colour in " << face << " of the pixels\n";
        if (::testing::Test::HasFailure()) {
            test_support::WritePng(shot, keptAs);
        }
    }

    fs::path prefix_;  // as installed to, which the entry's Path names
    fs::path entryPath_;
    DesktopEntry entry_;
    fs::path elsewhere_;  // the folder the menu starts from, with no data/ in it
};

TEST_F(LaunchFromMenu, ShowsTheShippedPictureAndEndsWithZeroOnEscape) {
    test_support::XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    test_support::XClient client(server.display());
    ASSERT_TRUE(client.connected());

    const auto program = startFromMenu({{"DISPLAY", server.display()}});
    ASSERT_TRUE(program);

    const auto window = client.waitForWindow(CAPTION, START_DEADLINE);
    ASSERT_TRUE(window) << "no window named \"" << CAPTION << "\" appeared";
    EXPECT_EQ(WindowClass(client.display(), *window),
              std::make_pair(std::string("quorvantide"), entry_["StartupWMClass"]));

    Capture shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = client.capture(*window);
            return e2e::CountPixels(shot, e2e::IsStrongFanGreen) >= FAN_PIXELS_OF_A_FRAME;
        },
        START_DEADLINE))
        << "the window never showed the line fan";
    ExpectTheShippedPicture(shot, "launch-from-menu.png");

    client.focus(*window);
    client.typeKey(XK_Escape);
    const auto exitCode = program->waitForExit(CLOSE_DEADLINE);
    ASSERT_TRUE(exitCode) << "still running after Escape";
    EXPECT_EQ(*exitCode, 0);
}

// In a Wayland session the program opens there, known to the compositor by the entry's id.
TEST_F(LaunchFromMenu, OnWaylandShowsTheShippedPictureAndEndsWithZeroOnEscape) {
    test_support::SwayCompositor sway;
    ASSERT_TRUE(sway.running()) << sway.failure();
    std::map<std::string, std::string> session = sway.clientEnvironment();
    session["QUORVANTIDE_PLATFORM"] = "";  // chosen, as in a user's session
    const auto program = startFromMenu(session);
    ASSERT_TRUE(program);

    const auto window = sway.waitForWindow(APP_ID, START_DEADLINE);
    ASSERT_TRUE(window) << "no window with the app id " << APP_ID << " appeared";
    EXPECT_EQ(window->pid, program->pid());
    EXPECT_EQ(window->title, CAPTION);

    Capture shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto grab = sway.grab(window->content());
            shot = grab.value_or(Capture{});
            return grab && e2e::CountPixels(shot, e2e::IsStrongFanGreen) >= FAN_PIXELS_OF_A_FRAME;
        },
        START_DEADLINE))
        << "the window never showed the line fan";
    ExpectTheShippedPicture(shot, "launch-from-menu-wayland.png");

    ASSERT_TRUE(sway.focus(APP_ID));
    ASSERT_TRUE(sway.typeKey("Escape"));
    const auto exitCode = program->waitForExit(CLOSE_DEADLINE);
    ASSERT_TRUE(exitCode) << "still running after Escape";
    EXPECT_EQ(*exitCode, 0);
}

}  // namespace
