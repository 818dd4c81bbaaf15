/*
 * Opens a D-Bus connection without blocking and runs it from the caller's poll loop. An address
 * passes two checks before sd-bus sees it, as a process start or a name lookup would happen during
 * the start itself. After open, the caller polls descriptor() until deadline() at the latest and
 * then calls process(), which runs the handlers given to call and listen. Failures go through
 * ReportAccessibilityFailure and come back as null or false, not as exceptions. The connection
 * owns its sd_bus, and handlers and their userdata must stay valid as long as it may call them.
 */
#include "platform/dialog/BusConnection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Long enough for a busy bus, short enough that one that hangs is given up within the session.
constexpr std::uint64_t CALL_TIMEOUT_USEC = 10'000'000;

bool IsUnescapedAddressCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-_/.\\*", c) != nullptr;
}

// Keeps a path from being read as address syntax, where a comma, semicolon or percent sign has a
// meaning of its own. A space, byte 0x20, becomes "%20". The cast to unsigned keeps bytes above
// 0x7F from giving a negative index into HEX.
std::string EscapedAddressValue(std::string_view value) {
    static const char HEX[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : value) {
        if (IsUnescapedAddressCharacter(c)) {
            escaped += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '%';
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 0xF];
        }
    }
    return escaped;
}

// A tcp transport's host= as an IPv4 or IPv6 address, which needs no resolver; a transport
// without a host is refused with the names.
bool NamesNumericHost(std::string_view entry) {
    // Skips past the colon. Without one, find gives npos, min turns it into the last index, and
    // the substring from size() is empty, so no host is found. The entry must not be empty, or
    // size() - 1 would wrap; AddressEntries ensures that.
    std::string_view keys = entry.substr(std::min(entry.find(':'), entry.size() - 1) + 1);
    while (!keys.empty()) {
        const std::size_t end = keys.find(',');
        const std::string_view pair = keys.substr(0, end);
        if (pair.substr(0, 5) == "host=") {
            const std::string host(pair.substr(5));
            in6_addr parsed{};
            return inet_pton(AF_INET, host.c_str(), &parsed) == 1 ||
                   inet_pton(AF_INET6, host.c_str(), &parsed) == 1;
        }
        keys = end == std::string_view::npos ? std::string_view{} : keys.substr(end + 1);
    }
    return false;
}

// The address's transports in the order they are tried, without the empty ones.
std::vector<std::string_view> AddressEntries(std::string_view address) {
    // The entries are views into the caller's address, which must outlive them.
    // "unix:path=/a;;tcp:host=::1" gives two entries, the empty one between the semicolons being
    // dropped.
    std::vector<std::string_view> entries;
    while (!address.empty()) {
        const std::size_t end = address.find(';');
        if (const std::string_view entry = address.substr(0, end); !entry.empty()) {
            entries.push_back(entry);
        }
        address = end == std::string_view::npos ? std::string_view{} : address.substr(end + 1);
    }
    return entries;
}

std::string_view Transport(std::string_view entry) {
    return entry.substr(0, entry.find(':'));
}

}  // namespace

std::unique_ptr<BusConnection> BusConnection::open(const std::string& address,
                                                   const char* description) {
    // This check comes first because it also refuses an address with no transports, which
    // LooksUpNoHost would let through.
    if (!StartsNoProcess(address)) {
        ReportAccessibilityFailure(description, "its address would start a process: " + address);
        return nullptr;
    }
    if (!LooksUpNoHost(address)) {
        ReportAccessibilityFailure(description, "its address names a host to look up: " + address);
        return nullptr;
    }
    sd_bus* bus = nullptr;
    // Each step runs only if the ones before succeeded, so r keeps the first failure for the
    // report below. The settings have to be made before sd_bus_start, since sd-bus refuses them on
    // a started bus.
    int r = sd_bus_new(&bus);
    if (r >= 0) {
        r = sd_bus_set_address(bus, address.c_str());
    }
    if (r >= 0) {
        r = sd_bus_set_bus_client(bus, 1);
    }
    if (r >= 0) {
        // A bus of the user's own, which only the user's programs reach.
        r = sd_bus_set_trusted(bus, 1);
    }
    if (r >= 0) {
        r = sd_bus_set_description(bus, description);
    }
    if (r >= 0) {
        // The bus's welcome is announced as a local signal, for what needs the unique name.
        r = sd_bus_set_connected_signal(bus, 1);
    }
    if (r >= 0) {
        r = sd_bus_start(bus);
    }
    if (r < 0) {
        ReportAccessibilityFailure(description, ErrnoReason(r));
        // If sd_bus_new itself failed, bus is still null, which sd_bus_unref accepts.
        sd_bus_unref(bus);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here the object owns
    // the bus reference.
    return std::unique_ptr<BusConnection>(new BusConnection(bus));
}

BusConnection::~BusConnection() {
    // Whatever is still unsent is dropped: a bus that does not read must not hold the exit.
    sd_bus_close(bus_);
    sd_bus_unref(bus_);
}

pollfd BusConnection::descriptor() const {
    // A negative result is an error code, not a set of poll flags, so it becomes 0. The events
    // change as messages queue up, so the descriptor has to be fetched anew before each poll.
    const int events = sd_bus_get_events(bus_);
    return pollfd{sd_bus_get_fd(bus_), static_cast<short>(events > 0 ? events : 0), 0};
}

std::optional<std::uint64_t> BusConnection::deadline() const {
    std::uint64_t usec = 0;
    // sd-bus reports UINT64_MAX when it waits for no point in time; the caller then has only the
    // descriptor to wait on. A deadline of 0 means there is work to do at once.
    if (sd_bus_get_timeout(bus_, &usec) < 0 || usec == UINT64_MAX) {
        return std::nullopt;
    }
    return usec;
}

bool BusConnection::process() {
    // Bounded, so that a bus that floods the program cannot starve its dialog: what is left makes
    // the deadline due at once.
    for (int round = 0; round < 64; ++round) {
        // Each call does at most one piece of work and returns 0 when nothing is left. Handlers
        // run inside it, so they must not destroy this connection.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            const char* description = "bus";
            sd_bus_get_description(bus_, &description);
            ReportAccessibilityFailure(description, ErrnoReason(r));
            return false;
        }
        if (r == 0) {
            break;
        }
    }
    // A connection still authenticating counts as open, so true does not mean that the bus has
    // answered yet.
    return sd_bus_is_open(bus_) > 0;
}

sd_bus_message* BusConnection::newCall(const BusMethod& method) {
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &message, method.destination, method.path,
                                           method.interface, method.member);
    if (r >= 0) {
        // Otherwise the bus could start a service just to answer this call. With it off, an absent
        // service gives an error reply that IsAbsentService recognizes.
        r = sd_bus_message_set_auto_start(message, 0);
    }
    if (r < 0) {
        ReportAccessibilityFailure(method.member, ErrnoReason(r));
        sd_bus_message_unref(message);
        return nullptr;
    }
    return message;
}

// Takes over the caller's reference to the message and releases it on success and failure alike. A
// failed append arrives in appended and skips the sending, so a half-filled message never goes
// out.
bool BusConnection::send(sd_bus_message* call, BusReplyHandler handler, void* userdata,
                         int appended) {
    int r = appended;
    if (r >= 0) {
        // With no slot asked for, the bus keeps the pending call itself and it cannot be cancelled
        // singly. If no reply comes in time, the handler gets an error reply instead.
        r = sd_bus_call_async(bus_, nullptr, call, handler, userdata, CALL_TIMEOUT_USEC);
    }
    if (r < 0) {
        ReportAccessibilityFailure(sd_bus_message_get_member(call), ErrnoReason(r));
    }
    // Only after the report above, which reads the member name out of the message.
    sd_bus_message_unref(call);
    return r >= 0;
}

// True means only that the request was queued; the bus's answer comes later, through process().
bool BusConnection::listen(const std::string& rule, BusReplyHandler handler, void* userdata) {
    // Without an install handler a refused rule fails the connection, which is then given up.
    const int r = sd_bus_add_match_async(bus_, nullptr, rule.c_str(), handler, nullptr, userdata);
    if (r < 0) {
        ReportAccessibilityFailure(rule, ErrnoReason(r));
    }
    return r >= 0;
}

std::optional<std::string> SessionBusAddress() {
    // A variable that is set but empty counts as unset, so the next source is tried.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With XDG_RUNTIME_DIR at /run/user/1000 this gives "unix:path=/run/user/1000/bus". Only
        // the directory is escaped; nothing here checks that the socket exists.
        return "unix:path=" + EscapedAddressValue(runtime) + "/bus";
    }
    return std::nullopt;
}

bool StartsNoProcess(std::string_view address) {
    const std::vector<std::string_view> entries = AddressEntries(address);
    // Names the transports that are allowed, so one it does not know, such as unixexec, is
    // refused. All entries must pass, as sd-bus may go on to the next when one fails.
    return !entries.empty() && std::all_of(entries.begin(), entries.end(), [](auto entry) {
        const std::string_view transport = Transport(entry);
        return transport == "unix" || transport == "tcp";
    });
}

bool LooksUpNoHost(std::string_view address) {
    const std::vector<std::string_view> entries = AddressEntries(address);
    return std::none_of(entries.begin(), entries.end(), [](auto entry) {
        return Transport(entry) == "tcp" && !NamesNumericHost(entry);
    });
}

// Appends a key only for a part that is given: sender "a.b" and member "C" alone make
// "type='signal',sender='a.b',member='C'".
std::string SignalRule(const char* sender, const char* path, const char* interface,
                       const char* member, const char* firstArgument) {
    std::string rule = "type='signal'";
    const std::pair<const char*, const char*> parts[] = {{"sender", sender},
                                                         {"path", path},
                                                         {"interface", interface},
                                                         {"member", member},
                                                         {"arg0", firstArgument}};
    for (const auto& [key, value] : parts) {
        if (value != nullptr && *value != '\0') {
            rule += std::string(",") + key + "='" + value + "'";
        }
    }
    return rule;
}

void ReportAccessibilityFailure(std::string_view what, std::string_view why) {
    if (std::getenv("QUORVANTIDE_DEBUG_A11Y") == nullptr) {
        return;
    }
    // The views need not end in a null character, so their lengths are passed along as precisions,
    // which printf takes as int.
    std::fprintf(stderr, "quorvantide: accessibility: %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(why.size()), why.data());
}

// sd-bus returns errors as negated errno values, so -ENOTCONN is turned back into ENOTCONN before
// the lookup.
std::string ErrnoReason(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

std::string ErrorReason(sd_bus_message* errorReply) {
    const sd_bus_error* error = sd_bus_message_get_error(errorReply);
    if (error == nullptr) {
        return "no error";
    }
    // Copies the texts, because the error belongs to the message and goes with it. The result
    // reads "name (message)", or the name alone when there is no message.
    std::string reason = error->name != nullptr ? error->name : "error";
    if (error->message != nullptr) {
        reason += std::string(" (") + error->message + ")";
    }
    return reason;
}

// The pointer is into the reply, so it may be used only while the caller holds that message.
const char* ErrorName(sd_bus_message* reply) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    return error != nullptr ? error->name : nullptr;
}

// The two names cover a call to a name that cannot be started and one to a name without an owner.
// A method return has no error name and gives false.
bool IsAbsentService(sd_bus_message* reply) {
    const char* name = ErrorName(reply);
    return name != nullptr && (std::strcmp(name, SD_BUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                               std::strcmp(name, SD_BUS_ERROR_NAME_HAS_NO_OWNER) == 0);
}

}  // namespace platform
