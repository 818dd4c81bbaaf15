/*
 * Derives what a node is and where it lies from its kind and the dialog's present state, storing
 * nothing between calls. Parent, Children and IndexInParent describe one tree and must be changed
 * together: application, dialog, then controls in the dialog's own index order. AllNodes walks
 * that tree through Children, and ChildAtPoint tests the same children against Extents. In the
 * switches one kind breaks out, and the code after the switch answers for it.
 */
#include "platform/dialog/AccessibleTree.h"

#include "ProjectIdentity.h"

namespace platform {

namespace {

// The number picks a word and then a bit in it: STATE_IS_DEFAULT, 39, sets bit 7 of word 1, while
// STATE_SHOWING, 25, sets bit 25 of word 0.
void Add(StateSet& states, AccessibleState state) {
    states[state / 32] |= 1u << (state % 32);
}

// The rectangle in the units the window's coordinates are counted in.
PixelRect InWindowUnits(const WindowRect& rect, WindowUnits units) {
    return units == WindowUnits::DEVICE_PIXELS ? rect.device : rect.logical;
}

// Control rectangles and the client area both count from the window here, which lets Extents
// subtract one from the other. A control node's index is passed on unchecked, so it must be below
// the dialog's control count.
PixelRect WindowExtents(const AccessibleNode& node, const AccessibleDialog& dialog) {
    const WindowRect rect = node.kind == AccessibleKind::CONTROL ? dialog.control(node.control).rect
                                                                 : dialog.clientArea();
    return InWindowUnits(rect, dialog.windowUnits());
}

PixelRect Offset(PixelRect rect, int dx, int dy) {
    rect.x += dx;
    rect.y += dy;
    return rect;
}

}  // namespace

// The control's index becomes part of its path, so the third control is at ".../control2". The
// path stays the same only as long as the control keeps its index.
std::string ObjectPath(const AccessibleNode& node) {
    switch (node.kind) {
        case AccessibleKind::APPLICATION:
            return ATSPI_ROOT_PATH;
        case AccessibleKind::DIALOG:
            return "/org/a11y/atspi/accessible/dialog";
        case AccessibleKind::CONTROL:
            break;
    }
    return "/org/a11y/atspi/accessible/control" + std::to_string(node.control);
}

std::uint32_t Role(AccessibleKind kind) {
    switch (kind) {
        case AccessibleKind::APPLICATION:
            return ROLE_APPLICATION;
        case AccessibleKind::DIALOG:
            return ROLE_DIALOG;
        case AccessibleKind::CONTROL:
            break;
    }
    return ROLE_PUSH_BUTTON;
}

const char* RoleName(AccessibleKind kind) {
    switch (kind) {
        case AccessibleKind::APPLICATION:
            return "application";
        case AccessibleKind::DIALOG:
            return "dialog";
        case AccessibleKind::CONTROL:
            break;
    }
    return "push button";
}

std::string Name(const AccessibleNode& node, const AccessibleDialog& dialog) {
    switch (node.kind) {
        case AccessibleKind::APPLICATION:
            return QUORVANTIDE_PROGRAM_NAME;
        case AccessibleKind::DIALOG:
            return dialog.caption();
        case AccessibleKind::CONTROL:
            break;
    }
    return dialog.control(node.control).name;
}

// Starts from an empty set, which is the application's whole answer. A dialog without the keyboard
// gives 0x42010000 in word 0 (bits 16, 25 and 30); gaining it adds bit 1, making 0x42010002.
StateSet States(const AccessibleNode& node, const AccessibleDialog& dialog) {
    StateSet states{};
    if (node.kind == AccessibleKind::APPLICATION) {
        return states;
    }
    Add(states, STATE_SHOWING);
    Add(states, STATE_VISIBLE);
    if (node.kind == AccessibleKind::DIALOG) {
        Add(states, STATE_MODAL);
        if (dialog.hasKeyboardFocus()) {
            Add(states, STATE_ACTIVE);
        }
        return states;
    }
    const AccessibleControl control = dialog.control(node.control);
    // Set for a control whatever its state, so together with showing and visible word 0 is at
    // least 0x43000900. Being the default changes word 1 instead, to 0x80.
    for (const AccessibleState state : {STATE_ENABLED, STATE_SENSITIVE, STATE_FOCUSABLE}) {
        Add(states, state);
    }
    if (control.isDefault) {
        Add(states, STATE_IS_DEFAULT);
    }
    if (control.focused) {
        Add(states, STATE_FOCUSED);
    }
    return states;
}

std::vector<const char*> Interfaces(AccessibleKind kind) {
    switch (kind) {
        case AccessibleKind::APPLICATION:
            return {"org.a11y.atspi.Accessible", "org.a11y.atspi.Application"};
        case AccessibleKind::DIALOG:
            return {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
        case AccessibleKind::CONTROL:
            break;
    }
    return {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Action"};
}

std::optional<AccessibleNode> Parent(const AccessibleNode& node) {
    switch (node.kind) {
        case AccessibleKind::APPLICATION:
            return std::nullopt;
        case AccessibleKind::DIALOG:
            return AccessibleNode{AccessibleKind::APPLICATION};
        case AccessibleKind::CONTROL:
            break;
    }
    return AccessibleNode{AccessibleKind::DIALOG};
}

std::vector<AccessibleNode> Children(const AccessibleNode& node, const AccessibleDialog& dialog) {
    switch (node.kind) {
        case AccessibleKind::APPLICATION:
            return {AccessibleNode{AccessibleKind::DIALOG}};
        case AccessibleKind::DIALOG:
            break;
        case AccessibleKind::CONTROL:
            return {};
    }
    std::vector<AccessibleNode> controls;
    for (std::size_t i = 0; i < dialog.controlCount(); ++i) {
        controls.push_back(AccessibleNode{AccessibleKind::CONTROL, i});
    }
    return controls;
}

// Has to match the order in which Children lists the nodes: the dialog is the sole child at 0, and
// a control's index is its place.
int IndexInParent(const AccessibleNode& node) {
    switch (node.kind) {
        case AccessibleKind::APPLICATION:
            return -1;
        case AccessibleKind::DIALOG:
            return 0;
        case AccessibleKind::CONTROL:
            break;
    }
    return static_cast<int>(node.control);
}

std::vector<AccessibleNode> AllNodes(const AccessibleDialog& dialog) {
    std::vector<AccessibleNode> nodes{AccessibleNode{AccessibleKind::APPLICATION}};
    // Grows the list it walks, breadth first: the application adds the dialog, which adds the
    // controls, which add none. It goes by index because push_back may move the elements and would
    // invalidate an iterator. With two controls the result has four nodes.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (const AccessibleNode& child : Children(nodes[i], dialog)) {
            nodes.push_back(child);
        }
    }
    return nodes;
}

PixelRect Extents(const AccessibleNode& node, const AccessibleDialog& dialog,
                  std::uint32_t coordinateType) {
    if (node.kind == AccessibleKind::APPLICATION) {
        return PixelRect{0, 0, 0, 0};
    }
    const PixelRect window = WindowExtents(node, dialog);
    if (coordinateType == COORDS_PARENT) {
        if (node.kind == AccessibleKind::DIALOG) {
            return window;
        }
        // Subtracting the client area's corner makes the position relative to the dialog: a
        // control at x 120 in a client area starting at x 20 is reported at 100. Width and height
        // stay as they are.
        const PixelRect parent = WindowExtents(AccessibleNode{AccessibleKind::DIALOG}, dialog);
        return Offset(window, -parent.x, -parent.y);
    }
    // The screen origin is added only when it is known and the window counts in device pixels.
    // Otherwise a request for screen coordinates gets the window's coordinates, as does an unknown
    // coordinate type.
    const auto origin = dialog.screenOrigin();
    if (coordinateType == COORDS_SCREEN && origin &&
        dialog.windowUnits() == WindowUnits::DEVICE_PIXELS) {
        return Offset(window, origin->x, origin->y);
    }
    return window;
}

std::optional<AccessibleNode> ChildAtPoint(const AccessibleNode& node,
                                           const AccessibleDialog& dialog, int x, int y,
                                           std::uint32_t coordinateType) {
    // The point and the extents must be in the same coordinate type, which is why it is passed
    // through. If children overlap, the one with the lowest index wins; only direct children are
    // tried.
    for (const AccessibleNode& child : Children(node, dialog)) {
        if (Extents(child, dialog, coordinateType).contains(x, y)) {
            return child;
        }
    }
    return std::nullopt;
}

}  // namespace platform
