// A private accessibility setup for a test, as a desktop session has it: a session bus of its own
// (dbus-daemon), the accessibility bus launcher on it with its bus, accessibility switched on,
// and the registry. Programs get the environment that points them there, and a probe reads what
// libatspi finds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace test_support {

class SessionBus {
  public:
    SessionBus();
    // The daemon forks away from the test, so it is ended by its number.
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    // Whether the name has an owner on this bus, as the bus says.
    bool hasOwner(const std::string& name) const;
    // Stops (SIGSTOP) or resumes the daemon.
    bool pause(bool paused);

  private:
    std::string address_;
    pid_t pid_ = -1;
    bool paused_ = false;
};

class AccessibilityBuses {
  public:
    // The session bus alone; with the launcher and its bus but no registry; everything.
    enum class Parts { SESSION_BUS_ONLY, WITHOUT_REGISTRY, WITH_ACCESSIBILITY_BUS };
    explicit AccessibilityBuses(Parts parts = Parts::WITH_ACCESSIBILITY_BUS);
    ~AccessibilityBuses();
    AccessibilityBuses(const AccessibilityBuses&) = delete;
    AccessibilityBuses& operator=(const AccessibilityBuses&) = delete;

    // Starts the launcher and its bus, on a session bus without them, and the registry unless
    // told not to; false if something did not start.
    bool startAccessibility(bool withRegistry = true);
    bool startRegistry();
    // Everything asked for is running.
    bool started() const;
    bool hasRegistry() const;
    const SessionBus& session() const { return session_; }
    SessionBus& session() { return session_; }
    const std::string& accessibilityAddress() const { return accessibilityAddress_; }
    // For a program on these buses: the session bus alone, no X display, no other hint.
    std::map<std::string, std::string> environment() const;

    // org.a11y.Status's IsEnabled or ScreenReaderEnabled, set through the launcher.
    bool setStatus(const char* property, bool value) const;
    // Stops (SIGSTOP) or resumes the accessibility bus's daemon.
    bool pauseAccessibilityBus(bool paused);
    // Ends the accessibility bus's daemon at once, as a crash would.
    bool killAccessibilityBus();

    // Runs tests/accessibility/atspi_probe.py with arguments, to its end.
    std::optional<Finished> probe(const std::vector<std::string>& arguments) const;
    // The probe's output; a probe that did not run to its end fails the test and gives "".
    std::string probeOutput(const std::vector<std::string>& arguments) const;
    // What the probe's "tree" finds of the application, as key and value; a failed probe or
    // anything libatspi warned of fails the test.
    std::map<std::string, std::string> tree(const std::string& application) const;
    // The probe, running: for "listen".
    std::unique_ptr<ChildProcess> startProbe(const std::vector<std::string>& arguments) const;
    // Runs busctl on the accessibility bus.
    std::optional<Finished> busctl(const std::vector<std::string>& arguments) const;

  private:
    std::map<std::string, std::string> probeEnvironment() const;

    std::string runtimeDirectory_;
    SessionBus session_;
    std::unique_ptr<ChildProcess> launcher_;
    std::unique_ptr<ChildProcess> registry_;
    std::string accessibilityAddress_;
    pid_t accessibilityDaemon_ = -1;
    bool paused_ = false;
};

// The value of a "key value" line of a probe's output.
std::map<std::string, std::string> ProbeLines(const std::string& output);

// Makes the events of `round` happen until a listener (a probe's "listen") has heard all of them,
// one after the other in that order: the registry tells a program of each event a listener
// registers on its own time, so the first rounds may be heard in part or not at all.
bool HearsRound(ChildProcess& listener, const std::function<void()>& makeRound,
                const std::vector<std::string>& round);

}  // namespace test_support
