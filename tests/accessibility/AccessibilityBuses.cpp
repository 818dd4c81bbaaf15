/*
 * Builds private D-Bus buses for a test and drives them from outside with busctl, signals and a
 * Python probe. The session bus comes first; the launcher started on it gives the accessibility
 * bus's address, and the registry then joins that bus. Later steps need what earlier ones left in
 * the members, and started() tells afterwards whether the whole chain is up. Questions to a bus
 * pass through Busctl and BusValue, so a failed call reads as no value.
 */
#include "tests/accessibility/AccessibilityBuses.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/WaitUntil.h"

namespace test_support {

namespace {

using namespace std::chrono_literals;

constexpr const char* LAUNCHER = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* REGISTRY = "/usr/libexec/at-spi2-registryd";
constexpr const char* PYTHON = "/usr/bin/python3";

std::optional<Finished> Busctl(const std::string& address, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--address=" + address);
    return RunProgram("busctl", arguments, {}, "", 10s);
}

// The one value that busctl prints for a call, "s \"text\"" as text, "b true" as true.
std::optional<std::string> BusValue(const std::optional<Finished>& result) {
    if (!result || result->status != 0) {
        return std::nullopt;
    }
    std::string value = result->output.substr(0, result->output.find('\n'));
    // Drops the type letter. Without a space, npos + 1 wraps to 0 and the whole line stays.
    value = value.substr(value.find(' ') + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Asks the bus daemon itself about one name. A reply of "u 1234" to GetConnectionUnixProcessID
// comes back as "1234", a failed call as nullopt.
std::optional<std::string> AskDaemon(const std::string& address, const char* member,
                                     const std::string& name) {
    return BusValue(Busctl(address, {"call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", member, "s", name}));
}

}  // namespace

SessionBus::SessionBus() {
    // With --fork the started process prints the address and the number, then exits while the
    // daemon lives on. So status 0 here means the bus is up, and without both lines address_ stays
    // empty and started() false.
    ChildProcess daemon("dbus-daemon",
                        {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    const auto address = daemon.readLine(10s);
    const auto pid = daemon.readLine(10s);
    if (daemon.waitForExit(10s) == 0 && address && pid) {
        address_ = *address;
        pid_ = static_cast<pid_t>(std::stol(*pid));
    }
}

SessionBus::~SessionBus() {
    // A stopped process does not act on SIGTERM until it is resumed.
    pause(false);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
    }
}

bool SessionBus::hasOwner(const std::string& name) const {
    return AskDaemon(address_, "NameHasOwner", name) == "true";
}

bool SessionBus::pause(bool paused) {
    if (pid_ <= 0 || paused == paused_) {
        // Already in the wanted state counts as success. Without a daemon paused_ stays false, so
        // pause(false) gives true and pause(true) false.
        return paused == paused_;
    }
    paused_ = paused;
    return kill(pid_, paused ? SIGSTOP : SIGCONT) == 0;
}

AccessibilityBuses::AccessibilityBuses(Parts parts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "a11y-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place. If it fails, runtimeDirectory_ stays
    // empty and startAccessibility() refuses to run.
    if (mkdtemp(pattern.data()) != nullptr) {
        runtimeDirectory_ = pattern;
    }
    if (parts != Parts::SESSION_BUS_ONLY) {
        startAccessibility(parts == Parts::WITH_ACCESSIBILITY_BUS);
    }
}

bool AccessibilityBuses::startAccessibility(bool withRegistry) {
    // The launcher is started once per object: a second call gives false, even after a first one
    // that failed.
    if (!session_.started() || runtimeDirectory_.empty() || launcher_) {
        return false;
    }
    launcher_ = std::make_unique<ChildProcess>(
        LAUNCHER, std::vector<std::string>{"--launch-immediately"}, environment());
    const std::string& session = session_.address();
    auto address = [&session] {
        return BusValue(Busctl(
            session, {"call", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"}));
    };
    // The launcher needs time to take its name on the session bus, so the address is asked for
    // until a call succeeds.
    if (!WaitUntil([&] { return address().has_value(); }, 10s)) {
        return false;
    }
    accessibilityAddress_ = *address();
    // The launcher may have found accessibility on already, from the desktop's settings.
    if (!setStatus("ScreenReaderEnabled", false) || !setStatus("IsEnabled", true)) {
        // Without an address started() stays false and startRegistry() refuses.
        accessibilityAddress_.clear();
        return false;
    }
    // This daemon is not a child of the test, so the bus is asked for the process behind its own
    // name. The number is what pausing and killing need; -1 turns both off.
    const auto daemon =
        AskDaemon(accessibilityAddress_, "GetConnectionUnixProcessID", "org.freedesktop.DBus");
    accessibilityDaemon_ = daemon ? static_cast<pid_t>(std::stol(*daemon)) : -1;
    return !withRegistry || startRegistry();
}

bool AccessibilityBuses::startRegistry() {
    if (accessibilityAddress_.empty() || registry_) {
        return false;
    }
    // The registry gets the accessibility bus's address directly, and counts as started only once
    // it owns its name there.
    registry_ =
        std::make_unique<ChildProcess>(REGISTRY, std::vector<std::string>{}, probeEnvironment());
    return WaitUntil([this] { return hasRegistry(); }, 10s);
}

bool AccessibilityBuses::hasRegistry() const {
    return AskDaemon(accessibilityAddress_, "NameHasOwner", "org.a11y.atspi.Registry") == "true";
}

AccessibilityBuses::~AccessibilityBuses() {
    // The daemon is resumed before the processes around it end. The registry goes before the
    // launcher, and session_ is destroyed only after this body, so the session bus outlives both.
    pauseAccessibilityBus(false);
    for (auto* child : {&registry_, &launcher_}) {
        if (*child) {
            (*child)->terminate();
        }
    }
    if (!runtimeDirectory_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDirectory_, ignored);
    }
}

// Needs the registry as well, so an object made with fewer parts gives false until the rest has
// been started. The registry is asked for anew on each call, so the answer can turn false later,
// as after killAccessibilityBus().
bool AccessibilityBuses::started() const {
    return session_.started() && !accessibilityAddress_.empty() && accessibilityDaemon_ > 0 &&
           hasRegistry();
}

// Read from the members on each call, so the session bus and the runtime directory must exist
// first; startAccessibility() checks both.
std::map<std::string, std::string> AccessibilityBuses::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", session_.address()},
            {"XDG_RUNTIME_DIR", runtimeDirectory_},
            {"AT_SPI_BUS_ADDRESS", ""},
            {"QUORVANTIDE_DEBUG_A11Y", ""},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
}

// For the registry and the probe, which are pointed at the accessibility bus. The launcher gets
// environment() instead.
std::map<std::string, std::string> AccessibilityBuses::probeEnvironment() const {
    auto probe = environment();
    probe["AT_SPI_BUS_ADDRESS"] = accessibilityAddress_;
    return probe;
}

// Goes over the session bus, where the launcher answers, and not over the accessibility bus.
bool AccessibilityBuses::setStatus(const char* property, bool value) const {
    const auto result =
        Busctl(session_.address(), {"set-property", "org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Status", property, "b", value ? "true" : "false"});
    return result && result->status == 0;
}

// Follows the same rules as SessionBus::pause(), for the daemon whose number startAccessibility()
// found.
bool AccessibilityBuses::pauseAccessibilityBus(bool paused) {
    if (accessibilityDaemon_ <= 0 || paused == paused_) {
        return paused == paused_;
    }
    paused_ = paused;
    return kill(accessibilityDaemon_, paused ? SIGSTOP : SIGCONT) == 0;
}

bool AccessibilityBuses::killAccessibilityBus() {
    // This also sets paused_ back to false, so the destructor's own resume returns early and sends
    // no signal to a process that is gone.
    pauseAccessibilityBus(false);
    return accessibilityDaemon_ > 0 && kill(accessibilityDaemon_, SIGKILL) == 0;
}

std::optional<Finished> AccessibilityBuses::probe(const std::vector<std::string>& arguments) const {
    // The script comes first, as Python's own argument; what follows is passed on to the script.
    std::vector<std::string> command{ATSPI_PROBE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(PYTHON, command, probeEnvironment(), "", 30s);
}

std::string AccessibilityBuses::probeOutput(const std::vector<std::string>& arguments) const {
    const auto finished = probe(arguments);
    EXPECT_TRUE(finished) << "the probe did not run to its end";
    return finished ? finished->output : "";
}

// Returns while the probe still runs. The caller owns it and should wait for its first line, such
// as "listening", before causing events.
std::unique_ptr<ChildProcess> AccessibilityBuses::startProbe(
    const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{ATSPI_PROBE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(PYTHON, command, probeEnvironment());
}

std::optional<Finished> AccessibilityBuses::busctl(
    const std::vector<std::string>& arguments) const {
    return Busctl(accessibilityAddress_, arguments);
}

bool HearsRound(ChildProcess& listener, const std::function<void()>& makeRound,
                const std::vector<std::string>& round) {
    // Kept across rounds, so lines that arrive late still count.
    std::vector<std::string> heard;
    return WaitUntil(
        [&] {
            makeRound();
            // Reads until 300 ms pass without a line, which ends this round's share.
            while (const auto line = listener.readLine(300ms)) {
                heard.push_back(*line);
            }
            // The round must appear unbroken: for a round of A, B, the lines B, A, B match from
            // the second on.
            return std::search(heard.begin(), heard.end(), round.begin(), round.end()) !=
                   heard.end();
        },
        15s);
}

std::map<std::string, std::string> AccessibilityBuses::tree(const std::string& application) const {
    const auto tree = probe({"tree", application});
    EXPECT_TRUE(tree);
    if (!tree) {
        return {};
    }
    // libatspi warns on stderr of what it cannot read from an application.
    EXPECT_EQ(tree->errors, "");
    return ProbeLines(tree->output);
}

// Splits at the first space only, so "dialog.name ZK Quorvantide GDI+" keeps the spaces in its
// value. A line without a space gets an empty value, and a repeated key keeps its last one.
std::map<std::string, std::string> ProbeLines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return lines;
}

}  // namespace test_support
