// The dialog, visible to screen readers on the AT-SPI2 accessibility bus, as the Windows dialog
// manager makes every dialog accessible. The bridge finds the bus, follows whether accessibility
// is wanted, and answers for the dialog there; the dialog's loop polls its descriptors and tells
// it when the focus or the activation changes. Nothing it does waits on a bus, starts a process or
// activates a service, and any failure turns it off silently (QUORVANTIDE_DEBUG_A11Y set: one
// line on standard error for each).
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/dialog/AccessibleDialog.h"

struct sd_bus_message;

namespace platform {

class AccessibilityBus;
class BusConnection;

class AccessibilityBridge {
  public:
    using PressControl = std::function<void(std::size_t control)>;
    // The window system's own record of the bus's address (the X root window's AT_SPI_BUS), for
    // sessions whose bus offers no org.a11y.Bus.
    using AddressHint = std::function<std::optional<std::string>()>;

    static constexpr std::size_t MAX_DESCRIPTORS = 2;

    // Starts looking for the accessibility bus: AT_SPI_BUS_ADDRESS, else the session bus's
    // org.a11y.Bus once its status says a screen reader wants it, else the hint. The dialog and
    // the press outlive the bridge; press is called from process() alone.
    AccessibilityBridge(const AccessibleDialog& dialog, PressControl press,
                        AddressHint addressHint = {});
    ~AccessibilityBridge();
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // Fills out with the descriptors to poll, and the events to poll them for; their number.
    std::size_t descriptors(std::span<pollfd> out) const;
    // Milliseconds until process() is due whatever the descriptors say; -1 for no deadline.
    int millisecondsUntilDue() const;
    // Handles what the buses have sent; called when a descriptor is ready or the deadline due.
    // A press a screen reader asked for is made last.
    void process();

    // The dialog's focus or its activation may have changed.
    void focusChanged();
    void activationChanged();

    // Connected to an accessibility bus (not necessarily embedded in its registry yet).
    bool connected() const { return accessibility_ != nullptr; }

  private:
    void startFromSession();
    void askForStatus();
    void askForAddress();
    void onStatus(sd_bus_message* reply);
    void onStatusChanged(sd_bus_message* signal);
    void onLauncherOwner(sd_bus_message* signal);
    void onAddress(sd_bus_message* reply);
    void connectWithHint();
    void connectTo(const std::string& address);
    void followStatus();
    // The connections open, or null.
    std::array<const BusConnection*, MAX_DESCRIPTORS> buses() const;

    const AccessibleDialog& dialog_;
    PressControl press_;
    AddressHint addressHint_;
    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<AccessibilityBus> accessibility_;
    // org.a11y.Status on the session bus.
    bool isEnabled_ = false;
    bool screenReaderEnabled_ = false;
    bool addressAsked_ = false;
    // The accessibility bus is to be left when process() is done with it.
    bool leaveAccessibility_ = false;
};

}  // namespace platform
