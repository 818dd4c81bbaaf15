/*
 * Connects the dialog to the desktop's accessibility bus and drops the connection again as the
 * session's status flags change. A set address variable leads straight to connectTo(). Otherwise
 * the path runs over the session bus: askForStatus(), onStatus(), followStatus(), askForAddress(),
 * onAddress(), connectTo(), with signals entering it again whenever the launcher or its properties
 * change. The owner polls descriptors(), waits no longer than millisecondsUntilDue() and then
 * calls process(), which also carries out a departure that followStatus() has merely marked in
 * leaveAccessibility_.
 */
#include "platform/dialog/AccessibilityBridge.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dialog/AccessibilityBus.h"
#include "platform/dialog/BusConnection.h"

namespace platform {

namespace {

constexpr const char* LAUNCHER_NAME = "org.a11y.Bus";
constexpr const char* LAUNCHER_PATH = "/org/a11y/bus";
constexpr const char* STATUS_INTERFACE = "org.a11y.Status";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";

constexpr BusMethod GET_STATUS{LAUNCHER_NAME, LAUNCHER_PATH, PROPERTIES_INTERFACE, "GetAll"};
// The third string is the interface, which happens to be spelled like the service's name.
constexpr BusMethod GET_ADDRESS{LAUNCHER_NAME, LAUNCHER_PATH, "org.a11y.Bus", "GetAddress"};

// `userdata` is the `this` given to listen() and call(), so the bridge must keep its address while
// session_ can still deliver.
AccessibilityBridge& BridgeOf(void* userdata) {
    return *static_cast<AccessibilityBridge*>(userdata);
}

// One entry of org.a11y.Status's a{sv}: the two flags it names are kept, others passed over.
int ReadStatusEntry(sd_bus_message* m, bool& isEnabled, bool& screenReaderEnabled) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) {
        return r;
    }
    bool* flag = std::strcmp(name, "IsEnabled") == 0             ? &isEnabled
                 : std::strcmp(name, "ScreenReaderEnabled") == 0 ? &screenReaderEnabled
                                                                 : nullptr;
    if (flag == nullptr) {
        // The value has to be stepped over, because sd-bus refuses to leave a container that is
        // not read to its end.
        return sd_bus_message_skip(m, "v");
    }
    // sd-bus writes a boolean as an int, so a bool's address must not be passed.
    int value = 0;
    r = sd_bus_message_read(m, "v", "b", &value);
    if (r >= 0) {
        *flag = value != 0;
    }
    return r;
}

// Entering a container yields 0 at the array's end and a negative number on error, which is what
// ends the loop. A flag the dictionary does not name keeps its value, so a signal carrying one
// flag leaves the other alone. An error midway keeps what was stored before it.
int ReadStatus(sd_bus_message* m, bool& isEnabled, bool& screenReaderEnabled) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        r = ReadStatusEntry(m, isEnabled, screenReaderEnabled);
        if (r >= 0) {
            r = sd_bus_message_exit_container(m);
        }
    }
    // Leaving the array moves on to what follows it, which onStatusChanged() reads next.
    return r >= 0 ? sd_bus_message_exit_container(m) : r;
}

// The clock and unit in which sd-bus states its timeouts, so that deadlines compare directly.
std::uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

AccessibilityBridge::AccessibilityBridge(const AccessibleDialog& dialog, PressControl press,
                                         AddressHint addressHint)
    : dialog_(dialog), press_(std::move(press)), addressHint_(std::move(addressHint)) {
    // An empty variable counts as unset. With an address given, session_ stays null and no status
    // is followed.
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
        connectTo(address);
    } else {
        startFromSession();
    }
}

AccessibilityBridge::~AccessibilityBridge() = default;

void AccessibilityBridge::startFromSession() {
    const auto address = SessionBusAddress();
    if (!address) {
        ReportAccessibilityFailure("session bus",
                                   "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set");
        connectWithHint();
        return;
    }
    session_ = BusConnection::open(*address, "session bus");
    if (!session_) {
        connectWithHint();
        return;
    }
    auto launcherOwner = [](sd_bus_message* signal, void* self, sd_bus_error*) {
        BridgeOf(self).onLauncherOwner(signal);
        return 0;
    };
    auto statusChanged = [](sd_bus_message* signal, void* self, sd_bus_error*) {
        BridgeOf(self).onStatusChanged(signal);
        return 0;
    };
    // Both subscriptions come before the first question, so a change made while the answer is
    // under way is still heard.
    const bool started =
        session_->listen(SignalRule("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameOwnerChanged", LAUNCHER_NAME),
                         launcherOwner, this) &&
        session_->listen(SignalRule(LAUNCHER_NAME, LAUNCHER_PATH, PROPERTIES_INTERFACE,
                                    "PropertiesChanged", STATUS_INTERFACE),
                         statusChanged, this);
    if (!started) {
        session_.reset();
        return;
    }
    askForStatus();
}

void AccessibilityBridge::askForStatus() {
    auto status = [](sd_bus_message* reply, void* self, sd_bus_error*) {
        BridgeOf(self).onStatus(reply);
        return 0;
    };
    session_->call(GET_STATUS, status, this, "s", STATUS_INTERFACE);
}

void AccessibilityBridge::onStatus(sd_bus_message* reply) {
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        ReportAccessibilityFailure(STATUS_INTERFACE, ErrorReason(reply));
        // The hint is tried only where the service does not exist; after another error the flags
        // and any connection stay as they are.
        if (IsAbsentService(reply) && !accessibility_) {
            connectWithHint();
        }
        return;
    }
    if (const int r = ReadStatus(reply, isEnabled_, screenReaderEnabled_); r < 0) {
        ReportAccessibilityFailure(STATUS_INTERFACE, "a malformed reply: " + ErrnoReason(r));
        // ReadStatus() may have stored one flag before it failed, so both are cleared.
        isEnabled_ = screenReaderEnabled_ = false;
    }
    followStatus();
}

void AccessibilityBridge::onStatusChanged(sd_bus_message* signal) {
    const char* interface = nullptr;
    int r = sd_bus_message_read(signal, "s", &interface);
    if (r >= 0) {
        r = ReadStatus(signal, isEnabled_, screenReaderEnabled_);
    }
    if (r >= 0) {
        r = sd_bus_message_enter_container(signal, 'a', "s");
    }
    // A property said to have changed without its value is asked for.
    if (r > 0 && sd_bus_message_at_end(signal, 0) == 0) {
        // The answer comes later through onStatus(); followStatus() below meanwhile acts on the
        // values at hand.
        askForStatus();
    }
    if (r < 0) {
        ReportAccessibilityFailure("PropertiesChanged", "a malformed signal: " + ErrnoReason(r));
        return;
    }
    followStatus();
}

void AccessibilityBridge::onLauncherOwner(sd_bus_message* signal) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // An empty new owner means the name was given up, so there is nobody to ask.
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) >= 0 && *newOwner != '\0') {
        askForStatus();
    }
}

void AccessibilityBridge::followStatus() {
    if (isEnabled_ || screenReaderEnabled_) {
        // Revokes a departure not yet carried out: off and on again before process() acts on it
        // keeps the connection.
        leaveAccessibility_ = false;
        if (!accessibility_ && !addressAsked_) {
            askForAddress();
        }
    } else if (accessibility_) {
        leaveAccessibility_ = true;
    }
}

void AccessibilityBridge::askForAddress() {
    auto address = [](sd_bus_message* reply, void* self, sd_bus_error*) {
        BridgeOf(self).onAddress(reply);
        return 0;
    };
    // A call that could not be made leaves this false, so the next status change may ask again.
    addressAsked_ = session_->call(GET_ADDRESS, address, this);
}

void AccessibilityBridge::onAddress(sd_bus_message* reply) {
    // Cleared before the checks, so that a failed answer does not block later requests.
    addressAsked_ = false;
    const char* address = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        ReportAccessibilityFailure("GetAddress", ErrorReason(reply));
        return;
    }
    if (const int r = sd_bus_message_read(reply, "s", &address); r < 0) {
        ReportAccessibilityFailure("GetAddress", "a malformed reply: " + ErrnoReason(r));
        return;
    }
    // The status may have turned off while the address was on its way.
    if ((isEnabled_ || screenReaderEnabled_) && !accessibility_) {
        // `address` points into the reply; the std::string parameter copies it.
        connectTo(address);
    }
}

void AccessibilityBridge::connectWithHint() {
    if (!addressHint_) {
        return;
    }
    if (const auto address = addressHint_(); address && !address->empty()) {
        connectTo(*address);
    }
}

void AccessibilityBridge::connectTo(const std::string& address) {
    accessibility_ = AccessibilityBus::connect(address, dialog_);
}

std::array<const BusConnection*, AccessibilityBridge::MAX_DESCRIPTORS> AccessibilityBridge::buses()
    const {
    return {session_.get(), accessibility_ ? &accessibility_->connection() : nullptr};
}

std::size_t AccessibilityBridge::descriptors(std::span<pollfd> out) const {
    std::size_t count = 0;
    for (const BusConnection* bus : buses()) {
        if (bus != nullptr && count < out.size()) {
            // A span too short for both buses takes the session's descriptor first.
            out[count++] = bus->descriptor();
        }
    }
    return count;
}

// Made for poll(): 0 when something is due now, -1 to wait without limit.
int AccessibilityBridge::millisecondsUntilDue() const {
    if (leaveAccessibility_) {
        return 0;
    }
    std::optional<std::uint64_t> deadline;
    for (const BusConnection* bus : buses()) {
        if (const auto due = bus ? bus->deadline() : std::nullopt) {
            // UINT64_MAX stands in for no deadline yet, so the first one found wins.
            deadline = std::min(deadline.value_or(UINT64_MAX), *due);
        }
    }
    if (!deadline) {
        return -1;
    }
    const std::uint64_t now = MonotonicMicroseconds();
    if (*deadline <= now) {
        return 0;
    }
    // Rounded up: 1500 µs left gives 2 ms. Rounding down would wake too early and then spin on a
    // timeout of 0.
    return static_cast<int>(std::min<std::uint64_t>((*deadline - now + 999) / 1000, INT_MAX));
}

// The session goes first, so a status turned off there takes effect in this same call. The press
// request is taken before the connection holding it is destroyed, and press_ runs last, when the
// bridge's own state is settled.
void AccessibilityBridge::process() {
    if (session_ && !session_->process()) {
        session_.reset();
        // The answer to an outstanding GetAddress can no longer come. An accessibility connection
        // already made lives on without the session.
        addressAsked_ = false;
    }
    if (accessibility_ && !accessibility_->process()) {
        leaveAccessibility_ = true;
    }
    const auto press = accessibility_ ? accessibility_->takePressRequest() : std::nullopt;
    if (leaveAccessibility_) {
        accessibility_.reset();
        leaveAccessibility_ = false;
    }
    if (press) {
        press_(*press);
    }
}

// Without a connection the change is dropped, not kept for later.
void AccessibilityBridge::focusChanged() {
    if (accessibility_) {
        accessibility_->focusChanged();
    }
}

void AccessibilityBridge::activationChanged() {
    if (accessibility_) {
        accessibility_->activationChanged();
    }
}

}  // namespace platform
