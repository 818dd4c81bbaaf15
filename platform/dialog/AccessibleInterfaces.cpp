#include "platform/dialog/AccessibleInterfaces.h"

#include <cerrno>
#include <clocale>
#include <memory>

#include "ProjectIdentity.h"
#include "platform/dialog/BusConnection.h"

namespace platform {

namespace {

constexpr const char* CACHE_PATH = "/org/a11y/atspi/cache";
constexpr const char* ATSPI_VERSION = "2.1";
constexpr const char* CLICK_ACTION = "click";

using MessagePointer = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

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

int InvalidArgument(sd_bus_error* error, const char* what) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, what);
}

// --- Accessible -----------------------------------------------------------------------------

int GetName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 Name(ObjectOf(userdata).node, DialogOf(userdata)).c_str());
}

int GetEmptyString(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "");
}

int GetParent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
    return AppendParent(reply, *ObjectOf(userdata).context, ObjectOf(userdata).node);
}

int GetChildCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                  void* userdata, sd_bus_error*) {
    const auto count = Children(ObjectOf(userdata).node, DialogOf(userdata)).size();
    return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(count));
}

int GetLocaleProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "s", Locale());
}

int GetChildAtIndex(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t index = 0;
    if (const int r = sd_bus_message_read(call, "i", &index); r < 0) {
        return r;
    }
    const AccessibleObject& object = ObjectOf(userdata);
    const auto children = Children(object.node, DialogOf(userdata));
    std::optional<AccessibleNode> child;
    if (index >= 0 && static_cast<std::size_t>(index) < children.size()) {
        child = children[static_cast<std::size_t>(index)];
    }
    return Reply(call,
                 [&](sd_bus_message* m) { return AppendReference(m, *object.context, child); });
}

int GetChildren(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const AccessibleObject& object = ObjectOf(userdata);
    return Reply(call, [&](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "(so)");
        for (const AccessibleNode& child : Children(object.node, DialogOf(userdata))) {
            if (r >= 0) {
                r = AppendReference(m, *object.context, child);
            }
        }
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

int GetIndexInParent(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "i", IndexInParent(ObjectOf(userdata).node));
}

int GetRelationSet(sd_bus_message* call, void*, sd_bus_error*) {
    return Reply(call, [](sd_bus_message* m) {
        const int r = sd_bus_message_open_container(m, 'a', "(ua(so))");
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

int GetRole(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "u", Role(ObjectOf(userdata).node.kind));
}

int GetRoleName(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", RoleName(ObjectOf(userdata).node.kind));
}

int GetState(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return Reply(call, [&](sd_bus_message* m) {
        return AppendStates(m, ObjectOf(userdata).node, DialogOf(userdata));
    });
}

int GetAttributes(sd_bus_message* call, void*, sd_bus_error*) {
    return Reply(call, [](sd_bus_message* m) {
        const int r = sd_bus_message_open_container(m, 'a', "{ss}");
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

int GetApplication(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const AccessibleContext& context = *ObjectOf(userdata).context;
    return Reply(call, [&](sd_bus_message* m) {
        return AppendReference(m, context, AccessibleNode{AccessibleKind::APPLICATION});
    });
}

int GetInterfaces(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return Reply(
        call, [&](sd_bus_message* m) { return AppendInterfaces(m, ObjectOf(userdata).node.kind); });
}

const sd_bus_vtable ACCESSIBLE_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", GetName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", GetEmptyString, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", GetParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", GetChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", GetLocaleProperty, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", GetEmptyString, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", GetChildAtIndex, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", GetChildren, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", GetIndexInParent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", GetRelationSet, 0),
    SD_BUS_METHOD("GetRole", "", "u", GetRole, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", GetRoleName, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", GetRoleName, 0),
    SD_BUS_METHOD("GetState", "", "au", GetState, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", GetAttributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", GetApplication, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", GetInterfaces, 0),
    SD_BUS_VTABLE_END};

// --- Application ----------------------------------------------------------------------------

int GetConstantString(sd_bus*, const char*, const char*, const char* property,
                      sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string_view name = property;
    const char* value = name == "ToolkitName" ? QUORVANTIDE_PRODUCT_NAME
                        : name == "Version"   ? QUORVANTIDE_VERSION
                                              : ATSPI_VERSION;
    return sd_bus_message_append(reply, "s", value);
}

int GetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
          sd_bus_error*) {
    return sd_bus_message_append(reply, "i", ObjectOf(userdata).context->applicationId);
}

int SetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
          sd_bus_error*) {
    return sd_bus_message_read(value, "i", &ObjectOf(userdata).context->applicationId);
}

int GetLocaleMethod(sd_bus_message* call, void*, sd_bus_error*) {
    std::uint32_t category = 0;
    if (const int r = sd_bus_message_read(call, "u", &category); r < 0) {
        return r;
    }
    return sd_bus_reply_method_return(call, "s", Locale());
}

// Screen readers ask for a bus of the application's own; this one answers on the shared bus alone.
int GetApplicationBusAddress(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", "");
}

const sd_bus_vtable APPLICATION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", GetId, SetId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", GetLocaleMethod, 0),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", GetApplicationBusAddress, 0),
    SD_BUS_VTABLE_END};

// --- Component ------------------------------------------------------------------------------

// Reads the trailing coordinate type of a call, refusing one the protocol does not name.
int ReadCoordinateType(sd_bus_message* call, std::uint32_t& type, sd_bus_error* error) {
    const int r = sd_bus_message_read(call, "u", &type);
    if (r < 0) {
        return r;
    }
    return type <= COORDS_PARENT ? 0 : InvalidArgument(error, "unknown coordinate type");
}

int Contains(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r >= 0) {
        r = ReadCoordinateType(call, type, error);
    }
    if (r < 0) {
        return r;
    }
    const PixelRect extents = Extents(ObjectOf(userdata).node, DialogOf(userdata), type);
    return sd_bus_reply_method_return(call, "b", extents.contains(x, y));
}

int GetAccessibleAtPoint(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r >= 0) {
        r = ReadCoordinateType(call, type, error);
    }
    if (r < 0) {
        return r;
    }
    const AccessibleObject& object = ObjectOf(userdata);
    const auto hit = ChildAtPoint(object.node, DialogOf(userdata), x, y, type);
    return Reply(call, [&](sd_bus_message* m) { return AppendReference(m, *object.context, hit); });
}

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

int GetSize(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const PixelRect e = Extents(ObjectOf(userdata).node, DialogOf(userdata), COORDS_WINDOW);
    return sd_bus_reply_method_return(call, "ii", e.width, e.height);
}

int GetLayer(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const bool window = ObjectOf(userdata).node.kind == AccessibleKind::DIALOG;
    return sd_bus_reply_method_return(call, "u", window ? LAYER_WINDOW : LAYER_WIDGET);
}

int GetMDIZOrder(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "n", static_cast<std::int16_t>(0));
}

int GetAlpha(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "d", 1.0);
}

// The dialog's layout is fixed, and its focus stays where its keyboard rules put it.
int Refuse(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "b", 0);
}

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

// --- Action ---------------------------------------------------------------------------------

// A push button's one action, the click.
int ReadActionIndex(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t index = 0;
    const int r = sd_bus_message_read(call, "i", &index);
    if (r < 0) {
        return r;
    }
    return index == 0 ? 0 : InvalidArgument(error, "no such action");
}

int GetNActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 1);
}

int GetActionName(sd_bus_message* call, void*, sd_bus_error* error) {
    const int r = ReadActionIndex(call, error);
    return r < 0 ? r : sd_bus_reply_method_return(call, "s", CLICK_ACTION);
}

int GetActionEmptyString(sd_bus_message* call, void*, sd_bus_error* error) {
    const int r = ReadActionIndex(call, error);
    return r < 0 ? r : sd_bus_reply_method_return(call, "s", "");
}

int GetActions(sd_bus_message* call, void*, sd_bus_error*) {
    return Reply(call, [](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "(sss)");
        if (r >= 0) {
            r = sd_bus_message_append(m, "(sss)", CLICK_ACTION, "", "");
        }
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

// The reply goes first; the press follows once this call's handling is over, as the click it
// makes may end the dialog.
int DoAction(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t index = 0;
    if (const int r = sd_bus_message_read(call, "i", &index); r < 0) {
        return r;
    }
    const int r = sd_bus_reply_method_return(call, "b", index == 0);
    if (r >= 0 && index == 0) {
        ObjectOf(userdata).context->pressRequest = ObjectOf(userdata).node.control;
    }
    return r;
}

const sd_bus_vtable ACTION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", GetNActions, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetDescription", "i", "s", GetActionEmptyString, 0),
    SD_BUS_METHOD("GetName", "i", "s", GetActionName, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", GetActionName, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", GetActionEmptyString, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", GetActions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", DoAction, 0),
    SD_BUS_VTABLE_END};

// --- Cache ----------------------------------------------------------------------------------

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
    return ACTION_VTABLE;
}

int EmitEvent(sd_bus* bus, const AccessibleNode& node, const char* interface, const char* member,
              const char* detail, std::int32_t detail1) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_signal(bus, &raw, ObjectPath(node).c_str(), interface, member);
    const MessagePointer signal(raw, &sd_bus_message_unref);
    if (r >= 0) {
        r = sd_bus_message_append(signal.get(), "siiv", detail, detail1, 0, "i", 0);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(signal.get(), 'a', "{sv}");
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(signal.get());
    }
    if (r >= 0) {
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
            const int r = sd_bus_add_object_vtable(bus, nullptr, path.c_str(), interface,
                                                   VtableOf(interface), &object);
            if (r < 0) {
                ReportAccessibilityFailure(interface, ErrnoReason(r));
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
