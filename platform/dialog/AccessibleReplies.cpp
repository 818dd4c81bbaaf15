/*
 * Turns what the tree functions say of a node into D-Bus message parts for the interface handlers.
 * ObjectOf and DialogOf recover the object from a handler's userdata, and the Append functions
 * write to a message the caller owns. A negative sd-bus result is handed back for the caller to
 * return.
 */
#include "platform/dialog/AccessibleReplies.h"

#include <clocale>

namespace platform {

AccessibleObject& ObjectOf(void* userdata) {
    return *static_cast<AccessibleObject*>(userdata);
}

const AccessibleDialog& DialogOf(void* userdata) {
    return ObjectOf(userdata).context->dialog;
}

const char* Locale() {
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    return locale != nullptr ? locale : "C";
}

// A missing node still yields a well-formed reference, this connection's name with the null path.
// The path string is a temporary that lives until the append has copied it.
int AppendReference(sd_bus_message* m, const AccessibleContext& context,
                    const std::optional<AccessibleNode>& node) {
    return sd_bus_message_append(m, "(so)", context.uniqueName.c_str(),
                                 node ? ObjectPath(*node).c_str() : ATSPI_NULL_PATH);
}

int AppendParent(sd_bus_message* m, const AccessibleContext& context, const AccessibleNode& node) {
    if (node.kind == AccessibleKind::APPLICATION && context.desktop) {
        return sd_bus_message_append(m, "(so)", context.desktop->name.c_str(),
                                     context.desktop->path.c_str());
    }
    return AppendReference(m, context, Parent(node));
}

// The 2 is the array's length, which "au" expects before its elements.
int AppendStates(sd_bus_message* m, const AccessibleNode& node, const AccessibleDialog& dialog) {
    const StateSet states = States(node, dialog);
    return sd_bus_message_append(m, "au", 2, states[0], states[1]);
}

int AppendInterfaces(sd_bus_message* m, AccessibleKind kind) {
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const char* name : Interfaces(kind)) {
        if (r >= 0) {
            r = sd_bus_message_append(m, "s", name);
        }
    }
    return r >= 0 ? sd_bus_message_close_container(m) : r;
}

int InvalidArgument(sd_bus_error* error, const char* what) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, what);
}

}  // namespace platform
