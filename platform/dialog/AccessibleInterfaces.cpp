/*
 * Registers the dialog's objects and their cache with sd-bus, and builds the event signals sent in
 * their name. PublishAccessibleObjects ties every interface of an object to the table that answers
 * for it, with the object as userdata; the cache gets the shared context instead. GetItems then
 * describes the nodes in a single reply, read from the dialog at the time of the call. Both public
 * emit functions go through EmitEvent, which gives their signals the same body.
 */
#include "platform/dialog/AccessibleInterfaces.h"

#include <string_view>

#include "platform/dialog/AccessibleReplies.h"
#include "platform/dialog/BusConnection.h"

namespace platform {

namespace {

constexpr const char* CACHE_PATH = "/org/a11y/atspi/cache";

// The fields must follow the signature exactly: the node, its application, its parent, index and
// child count, interfaces, name, role, description and states. After a failure r stays negative,
// the later steps are skipped and the structure is left open for the caller to give up on.
int AppendCacheItem(sd_bus_message* m, const AccessibleContext& context,
                    const AccessibleNode& node) {
    const AccessibleDialog& dialog = context.dialog;
    int r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)iiassusau");
    if (r >= 0) {
        r = AppendReference(m, context, node);
    }
    if (r >= 0) {
        r = AppendReference(m, context, AccessibleNode{AccessibleKind::APPLICATION});
    }
    if (r >= 0) {
        r = AppendParent(m, context, node);
    }
    if (r >= 0) {
        r = sd_bus_message_append(m, "ii", IndexInParent(node),
                                  static_cast<std::int32_t>(Children(node, dialog).size()));
    }
    if (r >= 0) {
        r = AppendInterfaces(m, node.kind);
    }
    if (r >= 0) {
        // The last, empty string is the description, in agreement with the empty Description
        // property. The temporary name lives until the call ends, by which time sd-bus has copied
        // it into the message.
        r = sd_bus_message_append(m, "sus", Name(node, dialog).c_str(), Role(node.kind), "");
    }
    if (r >= 0) {
        r = AppendStates(m, node, dialog);
    }
    return r >= 0 ? sd_bus_message_close_container(m) : r;
}

// The application itself is left out: a screen reader knows it from the registry, under the
// desktop, and an entry here would set its parent anew.
int GetItems(sd_bus_message* call, void* userdata, sd_bus_error*) {
    // Here userdata is the context, as the cache is registered with it, and not an
    // AccessibleObject as for the other tables.
    const AccessibleContext& context = *static_cast<AccessibleContext*>(userdata);
    return Reply(call, [&](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "((so)(so)(so)iiassusau)");
        for (const AccessibleNode& node : AllNodes(context.dialog)) {
            if (r >= 0 && node.kind != AccessibleKind::APPLICATION) {
                r = AppendCacheItem(m, context, node);
            }
        }
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

const sd_bus_vtable CACHE_VTABLE[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", GetItems, 0),
    SD_BUS_SIGNAL("AddAccessible", "((so)(so)(so)iiassusau)", 0),
    SD_BUS_SIGNAL("RemoveAccessible", "(so)", 0), SD_BUS_VTABLE_END};

const sd_bus_vtable* VtableOf(std::string_view interface) {
    if (interface == "org.a11y.atspi.Accessible") {
        return ACCESSIBLE_VTABLE;
    }
    if (interface == "org.a11y.atspi.Application") {
        return APPLICATION_VTABLE;
    }
    if (interface == "org.a11y.atspi.Component") {
        return COMPONENT_VTABLE;
    }
    // Anything not matched above is taken for the Action interface. An interface added to
    // Interfaces() needs a case here as well, or it would be published with the wrong table.
    return ACTION_VTABLE;
}

int EmitEvent(sd_bus* bus, const AccessibleNode& node, const char* interface, const char* member,
              const char* detail, std::int32_t detail1) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_signal(bus, &raw, ObjectPath(node).c_str(), interface, member);
    // Takes over the message at once, so every path below releases it. If creation failed, raw is
    // still null and the remaining steps are skipped.
    const MessagePointer signal(raw, &sd_bus_message_unref);
    if (r >= 0) {
        // The body is a detail string, two integers, a variant and a dictionary, of which the
        // second integer, the variant and the dictionary have fixed contents. A control gaining
        // the focus sends "focused", 1, 0, a variant holding 0, and an empty dictionary.
        r = sd_bus_message_append(signal.get(), "siiv", detail, detail1, 0, "i", 0);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(signal.get(), 'a', "{sv}");
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(signal.get());
    }
    if (r >= 0) {
        // The null cookie says that no reply is expected. What cannot be written at once is queued
        // by sd-bus, which holds its own reference to the message, so releasing ours is fine.
        r = sd_bus_send(bus, signal.get(), nullptr);
    }
    if (r < 0) {
        ReportAccessibilityFailure(member, ErrnoReason(r));
    }
    return r;
}

}  // namespace

bool PublishAccessibleObjects(sd_bus* bus, std::vector<AccessibleObject>& objects,
                              AccessibleContext& context) {
    for (AccessibleObject& object : objects) {
        const std::string path = ObjectPath(object.node);
        for (const char* interface : Interfaces(object.node.kind)) {
            // With a null slot the registration lasts as long as the bus object, and sd-bus keeps
            // the raw pointer to the object. Neither the vector's elements nor the context may
            // move while calls can still arrive.
            const int r = sd_bus_add_object_vtable(bus, nullptr, path.c_str(), interface,
                                                   VtableOf(interface), &object);
            if (r < 0) {
                ReportAccessibilityFailure(interface, ErrnoReason(r));
                // Interfaces registered before the failure stay registered, so the caller has to
                // drop the connection rather than go on with it.
                return false;
            }
        }
    }
    const int r = sd_bus_add_object_vtable(bus, nullptr, CACHE_PATH, "org.a11y.atspi.Cache",
                                           CACHE_VTABLE, &context);
    if (r < 0) {
        ReportAccessibilityFailure("org.a11y.atspi.Cache", ErrnoReason(r));
    }
    return r >= 0;
}

bool EmitStateChanged(sd_bus* bus, const AccessibleNode& node, const char* state, bool set) {
    return EmitEvent(bus, node, "org.a11y.atspi.Event.Object", "StateChanged", state,
                     set ? 1 : 0) >= 0;
}

bool EmitWindowEvent(sd_bus* bus, const AccessibleNode& node, const char* member) {
    return EmitEvent(bus, node, "org.a11y.atspi.Event.Window", member, "", 0) >= 0;
}

}  // namespace platform
