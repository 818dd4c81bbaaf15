// The AT-SPI2 interfaces of the dialog's accessible objects on a bus (Accessible, Application,
// Component, Action and the Cache), answered from the dialog's view as each call comes, and the
// event signals they send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/dialog/AccessibleTree.h"

namespace platform {

// A reference to an object on the bus: its connection's name and its path.
struct BusReference {
    std::string name;
    std::string path;
};

// What the objects share: the dialog, where they are, and what the bus asked of them.
struct AccessibleContext {
    const AccessibleDialog& dialog;
    // This connection's unique name, once the bus has given it.
    std::string uniqueName;
    // The registry's desktop, which the application is a child of once embedded.
    std::optional<BusReference> desktop;
    // The number the registry gives the application.
    std::int32_t applicationId = 0;
    // A control that DoAction asked to press, after its reply has gone.
    std::optional<std::size_t> pressRequest;
};

struct AccessibleObject {
    AccessibleContext* context;
    AccessibleNode node;
};

// Puts every object of the dialog and the cache on the bus. The objects must outlive the bus's
// slots, which go with the bus.
bool PublishAccessibleObjects(sd_bus* bus, std::vector<AccessibleObject>& objects,
                              AccessibleContext& context);

// object:state-changed:<state>, from the node.
bool EmitStateChanged(sd_bus* bus, const AccessibleNode& node, const char* state, bool set);
// window:<event> (Activate, Deactivate), from the node.
bool EmitWindowEvent(sd_bus* bus, const AccessibleNode& node, const char* member);

}  // namespace platform
