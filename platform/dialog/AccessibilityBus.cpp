/*
 * Puts one dialog on the accessibility bus and keeps listeners told of its focus and activation.
 * connect() opens the connection and start() publishes the objects and subscribes to signals; the
 * rest waits for the Connected signal, after which the application embeds itself in the registry
 * and asks which events are wanted. Calls are answered later, through callbacks that run inside
 * process() and record their outcome in refused_, context_ and listeners_. A change of the
 * registry's owner repeats the embedding and the question. Events go out if the listeners' list
 * has a taker for them.
 */
#include "platform/dialog/AccessibilityBus.h"

#include <utility>

namespace platform {

namespace {

constexpr const char* REGISTRY_NAME = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";
constexpr const char* REGISTRY_INTERFACE = "org.a11y.atspi.Registry";

constexpr BusMethod EMBED{REGISTRY_NAME, ATSPI_ROOT_PATH, "org.a11y.atspi.Socket", "Embed"};
constexpr BusMethod GET_REGISTERED_EVENTS{REGISTRY_NAME, REGISTRY_PATH, REGISTRY_INTERFACE,
                                          "GetRegisteredEvents"};

const AccessibleNode DIALOG_NODE{AccessibleKind::DIALOG};

// Every callback here is registered with the AccessibilityBus itself as userdata, so this cast is
// valid for them alone. The callbacks are lambdas without captures, because sd-bus takes plain
// function pointers.
AccessibilityBus& BusOf(void* userdata) {
    return *static_cast<AccessibilityBus*>(userdata);
}

}  // namespace

std::unique_ptr<AccessibilityBus> AccessibilityBus::connect(const std::string& address,
                                                            const AccessibleDialog& dialog) {
    auto connection = BusConnection::open(address, "accessibility bus");
    if (!connection) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. The object has to be on the
    // heap before start(), which hands its address to the callbacks and the addresses of its
    // members to sd-bus.
    std::unique_ptr<AccessibilityBus> bus(new AccessibilityBus(std::move(connection), dialog));
    if (!bus->start()) {
        return nullptr;
    }
    return bus;
}

AccessibilityBus::AccessibilityBus(std::unique_ptr<BusConnection> connection,
                                   const AccessibleDialog& dialog)
    : connection_(std::move(connection)),
      context_{dialog, {}, std::nullopt, 0, std::nullopt},
      focus_(FocusedControl(dialog)),
      active_(dialog.hasKeyboardFocus()) {
    // Each object points to context_, and start() gives sd-bus pointers to the elements of
    // objects_. The vector is therefore filled completely here; adding to it after start() could
    // move the elements and leave sd-bus with dangling pointers.
    for (const AccessibleNode& node : AllNodes(dialog)) {
        objects_.push_back(AccessibleObject{&context_, node});
    }
}

bool AccessibilityBus::start() {
    sd_bus* bus = connection_->bus();
    auto connected = [](sd_bus_message*, void* self, sd_bus_error*) {
        BusOf(self).onConnected();
        return 0;
    };
    auto listenersChanged = [](sd_bus_message*, void* self, sd_bus_error*) {
        BusOf(self).askForListeners();
        return 0;
    };
    auto registryOwner = [](sd_bus_message* signal, void* self, sd_bus_error*) {
        BusOf(self).onRegistryOwner(signal);
        return 0;
    };
    // The chain stops at the first step that fails, and connect() then drops the whole bus.
    // Publishing comes first so that the objects can answer before the registry or a screen reader
    // hears of the application. Connected is raised locally by sd-bus once its handshake is
    // complete, so it has to be subscribed to before anything is processed.
    return PublishAccessibleObjects(bus, objects_, context_) &&
           connection_->listen(
               SignalRule("org.freedesktop.DBus.Local", "/org/freedesktop/DBus/Local",
                          "org.freedesktop.DBus.Local", "Connected"),
               connected, this) &&
           connection_->listen(SignalRule(REGISTRY_NAME, REGISTRY_PATH, REGISTRY_INTERFACE,
                                          "EventListenerRegistered"),
                               listenersChanged, this) &&
           connection_->listen(SignalRule(REGISTRY_NAME, REGISTRY_PATH, REGISTRY_INTERFACE,
                                          "EventListenerDeregistered"),
                               listenersChanged, this) &&
           connection_->listen(
               SignalRule("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameOwnerChanged", REGISTRY_NAME),
               registryOwner, this);
}

bool AccessibilityBus::process() {
    // The connection is processed before refused_ is read, so a refusal that a callback records
    // during this very call already makes the result false.
    return connection_->process() && !refused_;
}

std::optional<std::size_t> AccessibilityBus::takePressRequest() {
    // Reading the request also empties it, so one request leads to one press however often this is
    // called.
    return std::exchange(context_.pressRequest, std::nullopt);
}

void AccessibilityBus::onConnected() {
    const char* name = nullptr;
    // The bus runs by now, so this asks nothing of it.
    if (sd_bus_get_unique_name(connection_->bus(), &name) < 0 || name == nullptr) {
        ReportAccessibilityFailure("accessibility bus", "no unique name");
        refused_ = true;
        return;
    }
    // Set before embed(), which sends this name as the application's own address. While it is
    // empty, onRegistryOwner() knows that the connection is not complete and leaves the embedding
    // to this method.
    context_.uniqueName = name;
    embed();
    askForListeners();
}

void AccessibilityBus::embed() {
    auto embedded = [](sd_bus_message* reply, void* self, sd_bus_error*) {
        BusOf(self).onEmbedded(reply);
        return 0;
    };
    // Once refused_ is true it stays true, and the short circuit sends no further call. The
    // argument is the reference (unique name, root path) by which the registry finds the
    // application; its answer goes to onEmbedded().
    refused_ = refused_ || !connection_->call(EMBED, embedded, this, "(so)",
                                              context_.uniqueName.c_str(), ATSPI_ROOT_PATH);
}

void AccessibilityBus::onEmbedded(sd_bus_message* reply) {
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        ReportAccessibilityFailure("Embed", ErrorReason(reply));
        // Without a registry there is nobody to embed in, until one starts.
        refused_ = refused_ || !IsAbsentService(reply);
        return;
    }
    if (const int r = sd_bus_message_read(reply, "(so)", &name, &path); r < 0) {
        ReportAccessibilityFailure("Embed", "a malformed reply: " + ErrnoReason(r));
        refused_ = true;
        return;
    }
    context_.desktop = BusReference{name, path};
}

void AccessibilityBus::askForListeners() {
    auto listeners = [](sd_bus_message* reply, void* self, sd_bus_error*) {
        BusOf(self).onListeners(reply);
        return 0;
    };
    refused_ = refused_ || !connection_->call(GET_REGISTERED_EVENTS, listeners, this);
}

void AccessibilityBus::onListeners(sd_bus_message* reply) {
    // Emptied before the reply is looked at, so an error or a malformed reply leaves no listeners
    // rather than outdated ones. Unlike a refused Embed, neither ends the connection.
    listeners_.clear();
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        if (!IsAbsentService(reply)) {
            ReportAccessibilityFailure("GetRegisteredEvents", ErrorReason(reply));
        }
        return;
    }
    std::vector<std::string> events;
    int r = sd_bus_message_enter_container(reply, 'a', "(ss)");
    const char* listener = nullptr;
    const char* event = nullptr;
    // The read returns 1 for an entry, 0 at the end of the array and a negative number on error.
    // With two entries r goes 1, 1, 0 and both events are kept. The strings are copied, since the
    // pointers belong to the message, and the listener's name is dropped because only the event
    // matters here.
    while (r > 0 && (r = sd_bus_message_read(reply, "(ss)", &listener, &event)) > 0) {
        events.emplace_back(event);
    }
    if (r < 0) {
        ReportAccessibilityFailure("GetRegisteredEvents", "a malformed reply: " + ErrnoReason(r));
        return;
    }
    listeners_.replace(std::move(events));
}

void AccessibilityBus::onRegistryOwner(sd_bus_message* signal) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) {
        return;
    }
    // The list and the desktop came from the previous owner, so both go even when a new owner
    // follows at once. An empty newOwner means that the registry has left the bus; the signal for
    // its successor then brings a new embedding.
    listeners_.clear();
    context_.desktop.reset();
    if (*newOwner != '\0' && !context_.uniqueName.empty()) {
        embed();
        askForListeners();
    }
}

void AccessibilityBus::focusChanged() {
    const auto focus = FocusedControl(context_.dialog);
    if (focus == focus_) {
        return;
    }
    // A move from control 0 to control 1 sends "focused" 0 for the first and then "focused" 1 for
    // the second. With no control focused before or after, the matching half is left out.
    if (focus_) {
        emitStateChanged(AccessibleNode{AccessibleKind::CONTROL, *focus_}, "focused", false);
    }
    if (focus) {
        emitStateChanged(AccessibleNode{AccessibleKind::CONTROL, *focus}, "focused", true);
    }
    // Recorded whether or not a listener wanted the events, so a listener that registers later is
    // sent changes from then on and not old ones.
    focus_ = focus;
}

// The focus goes with the activation: it is lost before the dialog says it is no longer active
// and found after it says it is, as toolkits send them, so that a screen reader announces the
// window and then the control in it.
void AccessibilityBus::activationChanged() {
    const bool active = context_.dialog.hasKeyboardFocus();
    if (active == active_) {
        return;
    }
    if (!active) {
        focusChanged();
    }
    active_ = active;
    emitStateChanged(DIALOG_NODE, "active", active);
    const char* member = active ? "Activate" : "Deactivate";
    // Listeners register for lower-case names such as "window:activate", while the signal's member
    // is "Activate"; the two spellings are not interchangeable.
    if (listeners_.anyHears(std::string("window:") + (active ? "activate" : "deactivate"))) {
        EmitWindowEvent(connection_->bus(), DIALOG_NODE, member);
    }
    if (active) {
        focusChanged();
    }
}

void AccessibilityBus::emitStateChanged(const AccessibleNode& node, const char* state, bool set) {
    // For "focused" the name tested is "object:state-changed:focused". Testing first keeps the bus
    // free of signals that no listener asked for.
    if (listeners_.anyHears(std::string("object:state-changed:") + state)) {
        EmitStateChanged(connection_->bus(), node, state, set);
    }
}

}  // namespace platform
