// What the AT-SPI2 interfaces of the dialog's objects share: the object a call is for, the
// references and state sets they answer with, and their replies. For the files of the interfaces
// alone (AccessibleAndApplicationInterfaces.cpp, ComponentInterface.cpp, ActionInterface.cpp and
// AccessibleInterfaces.cpp).
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <optional>

#include "platform/dialog/AccessibleInterfaces.h"

namespace platform {

extern const sd_bus_vtable ACCESSIBLE_VTABLE[];
extern const sd_bus_vtable APPLICATION_VTABLE[];
extern const sd_bus_vtable COMPONENT_VTABLE[];
extern const sd_bus_vtable ACTION_VTABLE[];

using MessagePointer = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

// The object that a vtable's userdata points to.
AccessibleObject& ObjectOf(void* userdata);
const AccessibleDialog& DialogOf(void* userdata);
const char* Locale();

int AppendReference(sd_bus_message* m, const AccessibleContext& context,
                    const std::optional<AccessibleNode>& node);
int AppendParent(sd_bus_message* m, const AccessibleContext& context, const AccessibleNode& node);
int AppendStates(sd_bus_message* m, const AccessibleNode& node, const AccessibleDialog& dialog);
int AppendInterfaces(sd_bus_message* m, AccessibleKind kind);
int InvalidArgument(sd_bus_error* error, const char* what);

// Replies to a call with what fill appends.
template <typename Fill>
int Reply(sd_bus_message* call, Fill fill) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(call, &raw);
    const MessagePointer reply(raw, &sd_bus_message_unref);
    if (r >= 0) {
        r = fill(reply.get());
    }
    return r >= 0 ? sd_bus_send(nullptr, reply.get(), nullptr) : r;
}

}  // namespace platform
