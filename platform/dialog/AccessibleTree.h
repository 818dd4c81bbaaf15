// The dialog as assistive technologies see it on the AT-SPI2 bus: an application whose one child
// is the dialog, whose children are its push buttons. Each object's role, states, children and
// extents, in the numbers and names of the AT-SPI2 protocol, apart from the bus that carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/AccessibleDialog.h"

namespace platform {

inline constexpr const char* ATSPI_ROOT_PATH = "/org/a11y/atspi/accessible/root";
inline constexpr const char* ATSPI_NULL_PATH = "/org/a11y/atspi/null";

enum class AccessibleKind { APPLICATION, DIALOG, CONTROL };

struct AccessibleNode {
    AccessibleKind kind;
    // Which control, for a CONTROL.
    std::size_t control = 0;
    friend bool operator==(const AccessibleNode&, const AccessibleNode&) = default;
};

// AtspiRole.
enum AccessibleRole : std::uint32_t {
    ROLE_DIALOG = 16,
    ROLE_PUSH_BUTTON = 43,
    ROLE_APPLICATION = 75,
};

// AtspiStateType: bit numbers of a state set, which travels as two 32-bit words.
enum AccessibleState : unsigned {
    STATE_ACTIVE = 1,
    STATE_ENABLED = 8,
    STATE_FOCUSABLE = 11,
    STATE_FOCUSED = 12,
    STATE_MODAL = 16,
    STATE_SENSITIVE = 24,
    STATE_SHOWING = 25,
    STATE_VISIBLE = 30,
    STATE_IS_DEFAULT = 39,
};
using StateSet = std::array<std::uint32_t, 2>;

// AtspiCoordType.
enum CoordinateType : std::uint32_t { COORDS_SCREEN = 0, COORDS_WINDOW = 1, COORDS_PARENT = 2 };

// AtspiComponentLayer.
enum ComponentLayer : std::uint32_t { LAYER_WIDGET = 3, LAYER_WINDOW = 7 };

std::string ObjectPath(const AccessibleNode& node);
std::uint32_t Role(AccessibleKind kind);
const char* RoleName(AccessibleKind kind);
std::string Name(const AccessibleNode& node, const AccessibleDialog& dialog);
StateSet States(const AccessibleNode& node, const AccessibleDialog& dialog);
// The D-Bus interfaces the object answers on, Accessible first.
std::vector<const char*> Interfaces(AccessibleKind kind);

// The application has none: its parent is the registry's desktop, known once it embeds it.
std::optional<AccessibleNode> Parent(const AccessibleNode& node);
std::vector<AccessibleNode> Children(const AccessibleNode& node, const AccessibleDialog& dialog);
// -1 for the application, whose place among the desktop's children only the registry knows.
int IndexInParent(const AccessibleNode& node);
// Every object, parents before their children.
std::vector<AccessibleNode> AllNodes(const AccessibleDialog& dialog);

// Where a dialog or a control is, in the coordinates asked for; the application has no extents.
PixelRect Extents(const AccessibleNode& node, const AccessibleDialog& dialog,
                  std::uint32_t coordinateType);
// The child of the node whose extents hold the point.
std::optional<AccessibleNode> ChildAtPoint(const AccessibleNode& node,
                                           const AccessibleDialog& dialog, int x, int y,
                                           std::uint32_t coordinateType);

}  // namespace platform
