// The Component interface of the dialog and its controls: where they are, in the coordinates asked
// for.
#include "platform/dialog/AccessibleReplies.h"

namespace platform {

namespace {

// Reads the trailing coordinate type of a call, refusing one the protocol does not name.
int ReadCoordinateType(sd_bus_message* call, std::uint32_t& type, sd_bus_error* error) {
    // The value lands in an unsigned integer, so the check against COORDS_PARENT below needs no
    // lower bound.
    const int r = sd_bus_message_read(call, "u", &type);
    if (r < 0) {
        return r;
    }
    // The callers go on only when the result is not negative, so 0 stands for a type that was read
    // and is known.
    return type <= COORDS_PARENT ? 0 : InvalidArgument(error, "unknown coordinate type");
}

// Reads a point and the coordinate type it is in.
int ReadPoint(sd_bus_message* call, std::int32_t& x, std::int32_t& y, std::uint32_t& type,
              sd_bus_error* error) {
    // Arguments leave the message in the order they were sent, so the two coordinates must be read
    // before the type that follows them in "iiu".
    const int r = sd_bus_message_read(call, "ii", &x, &y);
    return r < 0 ? r : ReadCoordinateType(call, type, error);
}

// The control's rectangle is fetched in the coordinate type the caller named, so the point is
// compared as it came and needs no conversion.
int Contains(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = ReadPoint(call, x, y, type, error); r < 0) {
        return r;
    }
    const PixelRect extents = Extents(ObjectOf(userdata).node, DialogOf(userdata), type);
    return sd_bus_reply_method_return(call, "b", extents.contains(x, y));
}

// Passes the point on with its type, and the search starts from the object that was called. The
// lambda fills the "(so)" reply with the reference to what was hit.
int GetAccessibleAtPoint(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = ReadPoint(call, x, y, type, error); r < 0) {
        return r;
    }
    const AccessibleObject& object = ObjectOf(userdata);
    const auto hit = ChildAtPoint(object.node, DialogOf(userdata), x, y, type);
    return Reply(call, [&](sd_bus_message* m) { return AppendReference(m, *object.context, hit); });
}

// Answers with one structure of four integers, where GetPosition and GetSize answer with two
// separate ones; the signatures here and in the table must agree.
int GetExtents(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::uint32_t type = 0;
    if (const int r = ReadCoordinateType(call, type, error); r < 0) {
        return r;
    }
    const PixelRect e = Extents(ObjectOf(userdata).node, DialogOf(userdata), type);
    return sd_bus_reply_method_return(call, "(iiii)", e.x, e.y, e.width, e.height);
}

int GetPosition(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::uint32_t type = 0;
    if (const int r = ReadCoordinateType(call, type, error); r < 0) {
        return r;
    }
    const PixelRect e = Extents(ObjectOf(userdata).node, DialogOf(userdata), type);
    return sd_bus_reply_method_return(call, "ii", e.x, e.y);
}

// The call carries no coordinate type, so window coordinates are asked for and only the width and
// height are used.
int GetSize(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const PixelRect e = Extents(ObjectOf(userdata).node, DialogOf(userdata), COORDS_WINDOW);
    return sd_bus_reply_method_return(call, "ii", e.width, e.height);
}

int GetLayer(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const bool window = ObjectOf(userdata).node.kind == AccessibleKind::DIALOG;
    return sd_bus_reply_method_return(call, "u", window ? LAYER_WINDOW : LAYER_WIDGET);
}

// A constant 0 for every object, sent as the 16-bit integer that "n" stands for.
int GetMDIZOrder(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "n", static_cast<std::int16_t>(0));
}

// The literal must stay a double: the reply takes variable arguments, and a plain 1 would be
// passed as an int where "d" reads a double.
int GetAlpha(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "d", 1.0);
}

// The dialog's layout is fixed, and its focus stays where its keyboard rules put it.
int Refuse(sd_bus_message* call, void*, sd_bus_error*) {
    // A normal reply holding false, not a D-Bus error. No argument is read, which lets one handler
    // serve methods with different input signatures.
    return sd_bus_reply_method_return(call, "b", 0);
}

}  // namespace

// Each entry pairs a method's input and output signatures with its handler. sd-bus checks a call
// against the input signature before the handler runs, so a signature changed here must be changed
// in the handler's reads or reply too.
const sd_bus_vtable COMPONENT_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", Contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", GetAccessibleAtPoint, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", GetExtents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", GetPosition, 0),
    SD_BUS_METHOD("GetSize", "", "ii", GetSize, 0),
    SD_BUS_METHOD("GetLayer", "", "u", GetLayer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", GetMDIZOrder, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", Refuse, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", GetAlpha, 0),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", Refuse, 0),
    SD_BUS_METHOD("SetPosition", "iiu", "b", Refuse, 0),
    SD_BUS_METHOD("SetSize", "ii", "b", Refuse, 0),
    SD_BUS_METHOD("ScrollTo", "u", "b", Refuse, 0),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", Refuse, 0),
    SD_BUS_VTABLE_END};

}  // namespace platform
