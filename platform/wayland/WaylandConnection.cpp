/*
 * Opens the connection to the compositor, binds the globals the dialog needs, follows outputs and
 * seats as they come and go, and starts libdecor on the same display. The constructor runs
 * connect, then bindGlobals, then libdecor, and stops at the first step that fails, leaving the
 * reason in unopened_. Later events arrive through the static listeners, whose data pointer leads
 * back to the connection or to one of its outputs. Display errors and libdecor's own errors both
 * end in fail(), which the constructor also checks before it counts the connection as opened.
 */
#include "platform/wayland/WaylandConnection.h"

#include <libdecor.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/DeviceScale.h"
#include "platform/wayland/WaylandSeat.h"
#include "xdg-activation-v1-client-protocol.h"

namespace platform {

namespace {

// The highest versions whose requests and events this code knows.
constexpr std::uint32_t COMPOSITOR_VERSION = 4;
constexpr std::uint32_t SEAT_VERSION = 5;
constexpr std::uint32_t OUTPUT_VERSION = 3;
// wl_output.scale and .done came with version 2; release with 3.
constexpr std::uint32_t OUTPUT_SCALE_VERSION = 2;
constexpr std::uint32_t OUTPUT_RELEASE_VERSION = 3;

// libdecor's context reports its errors without a pointer of ours; one connection has it.
WaylandConnection* decoratedConnection = nullptr;

// An empty variable counts as unset, so the messages in connect() treat both alike.
const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// libwayland logs protocol errors itself; the connection's failure says them once, as the
// program's own message.
void DiscardLog(const char*, va_list) {}

void OnDecorationError(libdecor*, libdecor_error, const char* message) {
    if (decoratedConnection != nullptr) {
        decoratedConnection->fail(std::string("libdecor: ") + message);
    }
}

// Value-initialised, for the reserved members after the one this code sets.
libdecor_interface DECORATION_INTERFACE = [] {
    libdecor_interface interface {};
    interface.error = OnDecorationError;
    return interface;
}();

}  // namespace

const wl_registry_listener WaylandConnection::REGISTRY_LISTENER = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            static_cast<WaylandConnection*>(data)->onGlobal(registry, name, interface, version);
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
            static_cast<WaylandConnection*>(data)->onGlobalRemove(name);
        },
};

const wl_output_listener WaylandConnection::OUTPUT_LISTENER = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done =
        [](void* data, wl_output*) {
            auto* output = static_cast<Output*>(data);
            if (output->scale != output->pendingScale) {
                // An output's events form one group that done closes, so the scale takes effect
                // here rather than in .scale; an output that repeats its old scale announces
                // nothing.
                output->scale = output->pendingScale;
                output->connection->announceOutputsChanged();
            }
        },
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<Output*>(data)->pendingScale = factor; },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

WaylandConnection::WaylandConnection() {
    // Installed before connecting, so that messages from the attempt itself are dropped as well.
    wl_log_set_handler_client(DiscardLog);
    connect();
    if (display_ == nullptr) {
        return;
    }
    bindGlobals();
    if (!opened()) {
        return;
    }
    // Set before libdecor_new, so that an error reported while it starts already reaches fail()
    // and is found by the failed() test below.
    decoratedConnection = this;
    decorations_ = libdecor_new(display_, &DECORATION_INTERFACE);
    if (decorations_ == nullptr) {
        unopened_ = "the Wayland display \"" + displayLabel_ + "\" (libdecor cannot start on it)";
    } else if (failed()) {
        unopened_ = "the Wayland display \"" + displayLabel_ + "\" (" + failure() + ")";
    }
}

// Everything made from the display goes before wl_display_disconnect. A seat whose button is still
// held reports a release to the input target as it goes, so that target must still be alive or
// have been cleared with setInputTarget.
WaylandConnection::~WaylandConnection() {
    if (display_ == nullptr) {
        return;
    }
    // After a lost compositor the objects are only the client's memory: destroying them sends
    // nothing that could fail.
    seats_.clear();
    if (decorations_ != nullptr) {
        libdecor_unref(decorations_);
    }
    if (decoratedConnection == this) {
        decoratedConnection = nullptr;
    }
    for (const auto& output : outputs_) {
        wl_output_destroy(output->output);
    }
    if (activation_ != nullptr) {
        xdg_activation_v1_destroy(activation_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    wl_display_disconnect(display_);
}

void WaylandConnection::connect() {
    // Both are read before wl_display_connect, which removes WAYLAND_SOCKET from the environment
    // when it uses it.
    const char* socket = Environment("WAYLAND_SOCKET");
    const char* name = Environment("WAYLAND_DISPLAY");
    display_ = wl_display_connect(nullptr);
    if (display_ != nullptr) {
        // With neither variable set, libwayland tries wayland-0 by itself, hence the last label.
        displayLabel_ = socket != nullptr ? std::string("WAYLAND_SOCKET=") + socket
                                          : (name != nullptr ? name : "wayland-0");
        return;
    }
    // Copied at once, before a later call can change errno.
    const std::string reason = std::strerror(errno);
    if (socket != nullptr) {
        unopened_ =
            std::string("the Wayland socket WAYLAND_SOCKET=") + socket + " (" + reason + ")";
    } else if (name == nullptr) {
        unopened_ = "a Wayland display (WAYLAND_DISPLAY is not set)";
    } else if (name[0] != '/' && Environment("XDG_RUNTIME_DIR") == nullptr) {
        // A relative name is looked up in XDG_RUNTIME_DIR; an absolute path does not need it and
        // gets the system's reason instead.
        unopened_ =
            std::string("the Wayland display \"") + name + "\" (XDG_RUNTIME_DIR is not set)";
    } else {
        unopened_ = std::string("the Wayland display \"") + name + "\" (" + reason + ")";
    }
}

void WaylandConnection::bindGlobals() {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, this);
    // The registry announces its globals ahead of the roundtrip's reply, so onGlobal has run for
    // each of them once this succeeds.
    if (wl_display_roundtrip(display_) < 0) {
        checkDisplayError();
        unopened_ = "the Wayland display \"" + displayLabel_ + "\" (" + failure() + ")";
        return;
    }
    const std::string missing = missingGlobals();
    if (!missing.empty()) {
        unopened_ = "the Wayland display \"" + displayLabel_ + "\" (it offers no " + missing + ")";
        return;
    }
    // The outputs bound in the first answer their scales in a second, so that a window knows
    // them before it first draws.
    if (!outputs_.empty() && wl_display_roundtrip(display_) < 0) {
        checkDisplayError();
        unopened_ = "the Wayland display \"" + displayLabel_ + "\" (" + failure() + ")";
    }
}

std::string WaylandConnection::missingGlobals() const {
    std::string missing;
    for (auto [present, name] :
         {std::pair{compositor_ != nullptr, "wl_compositor"}, std::pair{shm_ != nullptr, "wl_shm"},
          std::pair{hasWmBase_, "xdg_wm_base"}}) {
        if (!present) {
            // With wl_shm and xdg_wm_base both absent the result is "wl_shm, xdg_wm_base"; an
            // empty string means that nothing is missing.
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    return missing;
}

void WaylandConnection::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    const std::string_view kind = interface;
    if (kind == wl_compositor_interface.name && compositor_ == nullptr) {
        // Binding above the offered version is a protocol error, and binding above ours could
        // bring events without a handler: an offer of 6 binds 4, an offer of 3 binds 3.
        compositorVersion_ = std::min(version, COMPOSITOR_VERSION);
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, compositorVersion_));
    } else if (kind == wl_shm_interface.name && shm_ == nullptr) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == "xdg_wm_base") {
        // libdecor binds it for itself.
        hasWmBase_ = true;
    } else if (kind == xdg_activation_v1_interface.name && activation_ == nullptr) {
        activation_ = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    } else if (kind == wl_seat_interface.name) {
        auto* seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, SEAT_VERSION)));
        // The registry name is kept, since a later global_remove carries nothing else to find the
        // seat by.
        seats_.push_back(std::make_unique<WaylandSeat>(*this, seat, name));
    } else if (kind == wl_output_interface.name && version >= OUTPUT_SCALE_VERSION) {
        addOutput(registry, name, version);
    }
}

void WaylandConnection::addOutput(wl_registry* registry, std::uint32_t name,
                                  std::uint32_t version) {
    // Held by pointer, because the listener keeps the address while outputs_ grows and moves its
    // elements. Both scales start at 1, which stands if the compositor sends none.
    auto output = std::make_unique<Output>(Output{this, name, nullptr, 1, 1});
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, OUTPUT_VERSION)));
    wl_output_add_listener(output->output, &OUTPUT_LISTENER, output.get());
    outputs_.push_back(std::move(output));
}

void WaylandConnection::onGlobalRemove(std::uint32_t name) {
    // A name belongs to one global at a time, so once it has matched a seat the search among the
    // outputs finds nothing.
    std::erase_if(seats_, [name](const auto& seat) { return seat->name() == name; });
    auto output = std::find_if(outputs_.begin(), outputs_.end(),
                               [name](const auto& o) { return o->name == name; });
    if (output == outputs_.end()) {
        return;
    }
    if (wl_output_get_version((*output)->output) >= OUTPUT_RELEASE_VERSION) {
        wl_output_release((*output)->output);
    } else {
        wl_output_destroy((*output)->output);
    }
    outputs_.erase(output);
    // Announced after the erase, so that a callback asking for largestOutputScale no longer counts
    // this output.
    announceOutputsChanged();
}

int WaylandConnection::outputScale(const wl_output* output) const {
    auto found = std::find_if(outputs_.begin(), outputs_.end(),
                              [output](const auto& o) { return o->output == output; });
    // The stored scale is whatever the compositor sent, so it is limited here: 0 or -2 becomes 1,
    // and a result of 0 stays reserved for an unknown output.
    return found != outputs_.end() ? std::clamp((*found)->scale, 1, HIGHEST_OUTPUT_SCALE) : 0;
}

int WaylandConnection::largestOutputScale() const {
    int largest = 1;
    for (const auto& output : outputs_) {
        largest = std::max(largest, outputScale(output->output));
    }
    return largest;
}

void WaylandConnection::announceOutputsChanged() {
    if (outputsChanged_) {
        outputsChanged_();
    }
}

// Neither pointer is owned. The seats compare the surface when an enter event is handled, so it
// has to be set before the one for that surface is dispatched.
void WaylandConnection::setInputTarget(wl_surface* surface, WaylandInputTarget* target) {
    inputSurface_ = surface;
    inputTarget_ = target;
}

void WaylandConnection::checkDisplayError() {
    const int error = wl_display_get_error(display_);
    if (error == 0) {
        return;
    }
    // libwayland keeps the details of a protocol error for EPROTO; any other error, such as EPIPE,
    // is reported as a lost connection.
    if (error != EPROTO) {
        fail("the connection to the Wayland compositor was lost");
        return;
    }
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    // interface can come back null, hence the fallback name in the message.
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    fail("the Wayland compositor reported protocol error " + std::to_string(code) + " on " +
         (interface != nullptr ? interface->name : "an unknown object"));
}

}  // namespace platform
