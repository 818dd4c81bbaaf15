/*
 * Starts a headless sway in a folder of its own and drives it from outside. Most actions and
 * questions run a short-lived program (swaymsg, jq, wtype, grim), and its exit status decides
 * success; pointer events instead go as lines to one long-lived helper that answers each. The
 * constructor brings up folder, sway, socket, output and pointer in that order, sets running_
 * last, and on failure leaves the reason in problem_. Windows and outputs are not cached: each
 * question reads get_tree afresh, and jq turns it into tab-separated columns that are parsed by
 * position.
 */
#include "tests/support/Sway.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/WaitUntil.h"

namespace test_support {

namespace {

// sway will not run as root; a test run as root starts it as nobody.
constexpr Account NOBODY{65534, 65534};

// StartSway tests geteuid() too and switches accounts only for root, so the two conditions must
// stay alike.
Account CompositorAccount() {
    return geteuid() == 0 ? NOBODY : Account{getuid(), getgid()};
}

// Nothing beside sway itself: no XWayland, no background program, one output large enough for
// a dialog at scale 2.
std::string Configuration(int scale) {
    // The last line reads "output * mode 2560x2048 scale 2" for scale 2.
    std::ostringstream text;
    text << "xwayland disable\n"
         << "swaybg_command -\n"
         << "output * mode " << SwayCompositor::OUTPUT_WIDTH << "x" << SwayCompositor::OUTPUT_HEIGHT
         << " scale " << scale << "\n";
    return text.str();
}

// An empty field in the middle is kept, but one after the last tab is dropped: "a\t\tb" gives
// three fields, "a\tb\t" two, and an empty line none.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

int Number(const std::string& text) {
    return std::atoi(text.c_str());
}

// The order is the one ParseRect reads back: x, y, width, height.
std::string RectFields(const std::string& name) {
    return "." + name + ".x, ." + name + ".y, ." + name + ".width, ." + name + ".height";
}

bool operator==(const SwayRect& a, const SwayRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// sway applies a new layout once every client concerned has drawn itself to it, or after 200 ms
// (its default transaction timeout), whichever comes first; a layout unchanged for longer has been
// applied.
constexpr auto LAYOUT_APPLIED = 300ms;

// The caller has checked that fields reaches at least first + 3.
SwayRect ParseRect(const std::vector<std::string>& fields, std::size_t first) {
    return {Number(fields[first]), Number(fields[first + 1]), Number(fields[first + 2]),
            Number(fields[first + 3])};
}

// sway's own environment: the runtime folder and IPC socket that its clients are given, the
// headless backend with software rendering and no input devices, and a home of its own.
std::map<std::string, std::string> SwayEnvironment(const CompositorFolder& folder,
                                                   std::map<std::string, std::string> clients) {
    // sway takes SWAYSOCK, when nothing is there yet, as the path of its own IPC socket.
    clients["WAYLAND_DISPLAY"] = "";
    // clients is a copy, so these entries reach sway alone, and environment_ keeps the
    // WAYLAND_DISPLAY that the clients need.
    clients["WLR_BACKENDS"] = "headless";
    clients["WLR_RENDERER"] = "pixman";
    clients["WLR_LIBINPUT_NO_DEVICES"] = "1";
    clients["HOME"] = folder.root().string();
    clients["XDG_CONFIG_HOME"] = (folder.root() / "config").string();
    return clients;
}

std::unique_ptr<ChildProcess> StartSway(const CompositorFolder& folder, Account account,
                                        const std::map<std::string, std::string>& environment) {
    std::vector<std::string> arguments{"sway", "-c", (folder.root() / "sway.conf").string()};
    if (geteuid() != 0) {
        return std::make_unique<ChildProcess>(
            arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            environment);
    }
    // setpriv takes its options first, then executes the rest in its own place, so the process
    // started here becomes sway itself and pid() and kill() act on it. Root's supplementary groups
    // are dropped with the ids.
    arguments.insert(arguments.begin(),
                     {"--reuid=" + std::to_string(account.user),
                      "--regid=" + std::to_string(account.group), "--clear-groups"});
    return std::make_unique<ChildProcess>("setpriv", arguments, environment);
}

}  // namespace

SwayCompositor::SwayCompositor(const SwayOptions& options) {
    const Account account = CompositorAccount();
    folder_ = std::make_unique<CompositorFolder>("quorvantide-sway", account);
    if (!folder_->created() || !folder_->writeFile("sway.conf", Configuration(options.scale))) {
        problem_ = "cannot make the compositor's folder";
        return;
    }
    const std::string runtime = folder_->runtime().string();
    // The empty values remove inherited variables: libwayland would prefer a WAYLAND_SOCKET to the
    // display named here.
    environment_ = {
        {"XDG_RUNTIME_DIR", runtime},
        {"WAYLAND_DISPLAY", WAYLAND_SOCKET},
        {"SWAYSOCK", runtime + "/sway-ipc.sock"},
        {"WAYLAND_SOCKET", ""},
        {"DISPLAY", ""},
    };
    process_ = StartSway(*folder_, account, SwayEnvironment(*folder_, environment_));
    if (!process_->started() ||
        !WaitForWaylandSocket(folder_->runtime() / WAYLAND_SOCKET, *process_, 20s)) {
        problem_ = "sway did not come up";
        return;
    }
    // The socket comes before the output: sway configures its outputs after it opens it.
    if (!WaitUntil([&] { return hasItsOutput(); }, 10s)) {
        problem_ = "sway has no output of " + std::to_string(OUTPUT_WIDTH) + " x " +
                   std::to_string(OUTPUT_HEIGHT);
        return;
    }
    // The helper gets the clients' environment, so it joins this sway's seat. It writes "ready"
    // only after a round trip that follows its request for the pointer.
    pointer_ = std::make_unique<ChildProcess>(TEST_SUPPORT_VIRTUAL_POINTER,
                                              std::vector<std::string>{}, environment_);
    if (!pointer_->waitForLine("ready", 10s)) {
        problem_ = "no virtual pointer: " + pointer_->standardError();
        return;
    }
    // Set only here, so pointerCommand can rely on pointer_ once this is true.
    running_ = true;
}

// The mode is compared, not the rectangle, because it does not depend on the scale: at scale 2 the
// rectangle is 1280 wide while the mode is still 2560.
bool SwayCompositor::hasItsOutput() {
    for (const SwayOutput& output : outputs()) {
        if (output.active && output.modeWidth == OUTPUT_WIDTH) {
            return true;
        }
    }
    return false;
}

// The pointer's helper leaves while sway still runs. The members then go in reverse order of
// declaration, so folder_ outlives both processes. process_ is null if the folder could not be
// made.
SwayCompositor::~SwayCompositor() {
    stopPointer();
    if (process_) {
        process_->kill();
    }
}

std::string SwayCompositor::failure() {
    return problem_ + (process_ ? "; sway's stderr: " + process_->standardError() : "");
}

std::optional<Finished> SwayCompositor::run(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const std::string& input) {
    // A program that cannot start or overruns RunProgram's 10 s gives nullopt; one that fails by
    // itself gives a status other than 0.
    return RunProgram(program, arguments, environment_, input);
}

bool SwayCompositor::command(const std::string& command) {
    const auto finished = run("swaymsg", {command});
    return finished && finished->status == 0;
}

// Values are bound with --arg as jq strings, so a quote in one cannot change the filter. A filter
// that matches nothing still succeeds, with empty output; nullopt means that a program failed.
std::optional<std::string> SwayCompositor::query(const std::string& type, const std::string& filter,
                                                 const std::map<std::string, std::string>& values) {
    const auto reply = run("swaymsg", {"-r", "-t", type});
    if (!reply || reply->status != 0) {
        return std::nullopt;
    }
    std::vector<std::string> arguments{"-r"};
    for (const auto& [name, value] : values) {
        arguments.insert(arguments.end(), {"--arg", name, value});
    }
    arguments.push_back(filter);
    const auto result = RunProgram("jq", arguments, {}, reply->output);
    if (!result || result->status != 0) {
        return std::nullopt;
    }
    return result->output;
}

std::vector<SwayOutput> SwayCompositor::outputs() {
    std::vector<SwayOutput> found;
    // Raw output (-r) keeps jq from quoting the @tsv line. An output without a current mode gets 0
    // for both sizes, so the last column is never empty and no field is lost.
    const auto text = query("get_tree",
                            ".nodes[] | select(.type == \"output\" and .name != \"__i3\") | "
                            "[.name, .active, .scale, " +
                                RectFields("rect") +
                                ", .current_mode.width // 0, .current_mode.height // 0] | @tsv");
    // A failed query reads as no outputs, which hasItsOutput, setOutputScale and movePointer each
    // turn into false.
    std::istringstream lines(text.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const auto fields = Fields(line);
        // Name, active and scale are 0 to 2, the rectangle 3 to 6, the mode 7 and 8.
        if (fields.size() != 9) {
            continue;
        }
        SwayOutput output;
        output.name = fields[0];
        output.active = fields[1] == "true";
        output.scale = std::atof(fields[2].c_str());
        output.rect = ParseRect(fields, 3);
        output.modeWidth = Number(fields[7]);
        output.modeHeight = Number(fields[8]);
        found.push_back(output);
    }
    return found;
}

std::optional<SwayWindow> SwayCompositor::window(const std::string& appId) {
    // The walk covers tiled and floating containers at any depth, and first stops at the first
    // match.
    const auto text =
        query("get_tree",
              "first(recurse(.nodes[]?, .floating_nodes[]?) | select(.app_id == $app)) | [" +
                  RectFields("rect") + ", " + RectFields("window_rect") +
                  ", .type == \"floating_con\", .focused, .pid, .app_id, .name // \"\"] | @tsv",
              {{"app", appId}});
    if (!text) {
        return std::nullopt;
    }
    const auto fields = Fields(text->substr(0, text->find('\n')));
    // Columns 0 to 7 are the two rectangles, 8 to 11 floating, focused, pid and app id, and 12 the
    // title. An empty title is dropped by Fields, so 12 fields are still a window; no match gives
    // none. @tsv escapes tabs and newlines in a title, so they cannot shift the columns.
    if (fields.size() < 12) {
        return std::nullopt;
    }
    SwayWindow window;
    window.rect = ParseRect(fields, 0);
    window.windowRect = ParseRect(fields, 4);
    window.floating = fields[8] == "true";
    window.focused = fields[9] == "true";
    window.pid = Number(fields[10]);
    window.appId = fields[11];
    window.title = fields.size() > 12 ? fields[12] : "";
    return window;
}

// Title and focus are left out, so a change in either does not restart the wait in waitForWindow.
bool SwayWindow::samePlace(const SwayWindow& other) const {
    return rect == other.rect && windowRect == other.windowRect && floating == other.floating;
}

std::optional<SwayWindow> SwayCompositor::waitForWindow(const std::string& appId,
                                                        std::chrono::milliseconds timeout) {
    std::optional<SwayWindow> settled;
    std::chrono::steady_clock::time_point since;
    const bool found = WaitUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            const auto seen = window(appId);
            // A first sight, a move or a disappearance restarts the clock: a window seen at 0 ms
            // that has moved by 120 ms is returned no earlier than 420 ms.
            if (!seen || !settled || !seen->samePlace(*settled)) {
                settled = seen;
                since = now;
                return false;
            }
            // The place is the same, but title or focus may be newer; since stays as it was.
            settled = seen;
            return now - since >= LAYOUT_APPLIED;
        },
        timeout);
    // At the timeout settled may hold a window that was still moving, so it is not returned.
    return found ? settled : std::nullopt;
}

bool SwayCompositor::setOutputScale(int scale) {
    if (!command("output * scale " + std::to_string(scale))) {
        return false;
    }
    // An empty list may be a failed query, so it does not count as done. Inactive outputs are
    // skipped.
    return WaitUntil([&] {
        const auto all = outputs();
        for (const SwayOutput& output : all) {
            if (output.active && output.scale != scale) {
                return false;
            }
        }
        return !all.empty();
    });
}

bool SwayCompositor::focus(const std::string& appId) {
    // sway matches the criterion's value as a regular expression, whereas window() compares the id
    // exactly.
    return command("[app_id=\"" + appId + "\"] focus");
}

bool SwayCompositor::typeKey(const std::string& key, const std::vector<std::string>& modifiers) {
    // wtype makes a new virtual keyboard and keymap for each run; a key sent at once after it is
    // lost about one time in three, so it waits a little first.
    std::vector<std::string> arguments{"-s", "100"};
    // wtype acts on its arguments in order: F4 with alt becomes -s 100 -M alt -k F4 -m alt, which
    // presses alt, types the key and lets alt go.
    for (const std::string& modifier : modifiers) {
        arguments.insert(arguments.end(), {"-M", modifier});
    }
    arguments.insert(arguments.end(), {"-k", key});
    for (const std::string& modifier : modifiers) {
        arguments.insert(arguments.end(), {"-m", modifier});
    }
    const auto finished = run("wtype", arguments);
    return finished && finished->status == 0;
}

bool SwayCompositor::closeFocused() {
    // This is sway's command for the focused window, unlike kill(), which ends sway itself.
    return command("kill");
}

bool SwayCompositor::pointerCommand(const std::string& line) {
    if (!running_) {
        return false;
    }
    // Each line gets one answer, read before the next is sent, so the two stay paired. "done"
    // follows a round trip: sway has handled the event by then.
    pointer_->writeLine(line);
    const auto answer = pointer_->readLine(5s);
    return answer && *answer == "done";
}

bool SwayCompositor::movePointer(int x, int y) {
    int width = 0, height = 0;
    // The layout's extent is the furthest right and bottom edge of the outputs, in logical pixels.
    for (const SwayOutput& output : outputs()) {
        width = std::max(width, output.rect.x + output.rect.width);
        height = std::max(height, output.rect.y + output.rect.height);
    }
    // The pointer's absolute position is a fraction of the layout's extent: in half pixels, the
    // middle of the pixel, which no rounding moves out of it.
    std::ostringstream move;
    // With the one output at 0, 0 and scale 2 the layout is 1280 x 1024, so 10, 20 is sent as
    // "move 21 41 2560 2048", which is the point 10.5, 20.5.
    move << "move " << 2 * x + 1 << " " << 2 * y + 1 << " " << 2 * width << " " << 2 * height;
    return width > 0 && height > 0 && pointerCommand(move.str());
}

bool SwayCompositor::pressButton() {
    return pointerCommand("press");
}

bool SwayCompositor::releaseButton() {
    return pointerCommand("release");
}

bool SwayCompositor::click(int x, int y) {
    // Each step waits for its answer, and a failed one stops those after it.
    return movePointer(x, y) && pressButton() && releaseButton();
}

std::optional<Capture> SwayCompositor::grimToCapture(const std::vector<std::string>& arguments) {
    const std::string path =
        (folder_->root() / ("grab-" + std::to_string(++grabs_) + ".png")).string();
    std::vector<std::string> all = arguments;
    all.push_back(path);
    const auto finished = run("grim", all);
    if (!finished || finished->status != 0) {
        return std::nullopt;
    }
    auto capture = ReadPng(path);
    // With an error code, a file that cannot be removed does not throw, and the capture is still
    // returned.
    std::error_code error;
    std::filesystem::remove(path, error);
    return capture;
}

std::optional<Capture> SwayCompositor::grab() {
    return grimToCapture({});
}

std::optional<Capture> SwayCompositor::grab(const SwayRect& area) {
    std::ostringstream geometry;
    // grim's form is "X,Y WIDTHxHEIGHT", in layout coordinates, as in "10,20 248x272".
    geometry << area.x << "," << area.y << " " << area.width << "x" << area.height;
    return grimToCapture({"-g", geometry.str()});
}

void SwayCompositor::stopPointer() {
    if (pointer_) {
        // The end of its input makes the helper destroy its pointer and exit; it is killed only if
        // that takes over 5 s.
        pointer_->closeInput();
        if (!pointer_->waitForExit(5s)) {
            pointer_->kill();
        }
    }
}

void SwayCompositor::kill() {
    if (process_) {
        // The pointer's helper is not told: it finds its connection lost and exits by itself.
        process_->kill();
    }
}

std::optional<int> SwayCompositor::stop() {
    // The pointer goes first, while sway is still there to take its leave.
    stopPointer();
    return process_ ? process_->terminate() : std::nullopt;
}

}  // namespace test_support
