// The dialog on the accessibility bus: its objects published, the application embedded in the
// registry's desktop, the events that listeners want sent. One connection, for as long as
// accessibility is on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/AccessibleInterfaces.h"
#include "platform/dialog/BusConnection.h"
#include "platform/dialog/EventListeners.h"

namespace platform {

class AccessibilityBus {
  public:
    // Connects to the accessibility bus at address; null, reported, when that cannot begin.
    static std::unique_ptr<AccessibilityBus> connect(const std::string& address,
                                                     const AccessibleDialog& dialog);
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const BusConnection& connection() const { return *connection_; }
    // Handles what has arrived; false once the bus is lost or has refused the application.
    bool process();
    // The control a screen reader asked to press, once: its reply has gone already.
    std::optional<std::size_t> takePressRequest();

    // The dialog's focus or activation may have changed: the changes since the last call are
    // sent to the listeners that want them.
    void focusChanged();
    void activationChanged();

  private:
    AccessibilityBus(std::unique_ptr<BusConnection> connection, const AccessibleDialog& dialog);
    bool start();
    void embed();
    void askForListeners();
    void onConnected();
    void onEmbedded(sd_bus_message* reply);
    void onListeners(sd_bus_message* reply);
    void onRegistryOwner(sd_bus_message* signal);
    void emitStateChanged(const AccessibleNode& node, const char* state, bool set);

    std::unique_ptr<BusConnection> connection_;
    AccessibleContext context_;
    std::vector<AccessibleObject> objects_;
    EventListeners listeners_;
    bool refused_ = false;
    // What the listeners last heard.
    std::optional<std::size_t> focus_;
    bool active_;
};

}  // namespace platform
