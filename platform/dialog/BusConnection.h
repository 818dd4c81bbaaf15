// A client's connection to a D-Bus bus that never makes its user wait: it is started without
// waiting for the bus, polled by the caller's loop, and closed without flushing, so that a bus
// that hangs holds nothing up. Calls through it never activate a service.
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using BusReplyHandler = sd_bus_message_handler_t;

struct BusMethod {
    const char* destination;
    const char* path;
    const char* interface;
    const char* member;
};

class BusConnection {
  public:
    // A connection to the bus at address, on its way: authentication and the bus's welcome follow
    // as process() is called. Null, with the failure reported, when it cannot be begun. Addresses
    // whose transports start a process to reach the bus are refused.
    static std::unique_ptr<BusConnection> open(const std::string& address, const char* description);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    sd_bus* bus() const { return bus_; }
    pollfd descriptor() const;
    // When process() is due whatever the descriptor says, on the monotonic clock in microseconds.
    std::optional<std::uint64_t> deadline() const;
    // Handles what has arrived and sends what waits; false once the connection is lost.
    bool process();

    // Sends a method call with the arguments of signature (sd_bus_message_append's), its reply to
    // handler; false, reported, when it cannot be sent.
    template <typename... Arguments>
    bool call(const BusMethod& method, BusReplyHandler handler, void* userdata,
              const char* signature = nullptr, Arguments... arguments) {
        sd_bus_message* message = newCall(method);
        if (message == nullptr) {
            return false;
        }
        const int appended =
            signature != nullptr ? sd_bus_message_append(message, signature, arguments...) : 0;
        return send(message, handler, userdata, appended);
    }
    // Calls handler for every signal that the match rule selects.
    bool listen(const std::string& rule, BusReplyHandler handler, void* userdata);

  private:
    explicit BusConnection(sd_bus* bus) : bus_(bus) {}
    sd_bus_message* newCall(const BusMethod& method);
    bool send(sd_bus_message* call, BusReplyHandler handler, void* userdata, int appended);

    sd_bus* bus_;
};

// The session bus's address, as DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR give it.
std::optional<std::string> SessionBusAddress();
// Whether every transport of a D-Bus address reaches its bus without starting a process.
bool StartsNoProcess(std::string_view address);
// Whether every tcp transport of a D-Bus address names its host by a numeric address: a name would
// be looked up before the connection starts, as long as the resolver takes.
bool LooksUpNoHost(std::string_view address);
// A match rule for the signal; an empty part matches any.
std::string SignalRule(const char* sender, const char* path, const char* interface,
                       const char* member, const char* firstArgument = nullptr);

// One line on standard error when QUORVANTIDE_DEBUG_A11Y is set; accessibility is silent else.
void ReportAccessibilityFailure(std::string_view what, std::string_view why);
// The reason of a negative sd-bus result, or of an error reply.
std::string ErrnoReason(int negativeErrno);
std::string ErrorReason(sd_bus_message* errorReply);
// The error name of a reply, or null for a method return.
const char* ErrorName(sd_bus_message* reply);
// Whether an error reply says that nobody owns the name called: the service is not running yet.
bool IsAbsentService(sd_bus_message* reply);

}  // namespace platform
