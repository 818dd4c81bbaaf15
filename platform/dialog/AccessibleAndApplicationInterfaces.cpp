// The Accessible interface of every object, and the application's Application interface.
#include "platform/dialog/AccessibleReplies.h"

#include <string_view>

#include "ProjectIdentity.h"

namespace platform {

namespace {

constexpr const char* ATSPI_VERSION = "2.1";

// Property getters append exactly one value of the type declared in the table, and sd-bus wraps it
// in the reply. A negative result becomes an error for the caller. The name is worked out at each
// read, so a changed caption shows without any notification here.
int GetName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 Name(ObjectOf(userdata).node, DialogOf(userdata)).c_str());
}

// Serves both Description and AccessibleId, which have no value for these objects. The property
// still has to append a string, or the reply would not match its declared type.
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
    // The cast matters because "i" makes sd-bus take a 32-bit integer from the variable arguments,
    // where a std::size_t would have the wrong width. The count comes from the same Children()
    // that GetChildAtIndex and GetChildren use, so the three agree.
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
    // The sign is tested before the conversion to an unsigned type. With three children, 0 to 2
    // choose one, while -1 and 3 leave child empty; the call then still gets a reply, built by
    // AppendReference from the empty optional, and not an error.
    if (index >= 0 && static_cast<std::size_t>(index) < children.size()) {
        child = children[static_cast<std::size_t>(index)];
    }
    return Reply(call,
                 [&](sd_bus_message* m) { return AppendReference(m, *object.context, child); });
}

int GetChildren(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const AccessibleObject& object = ObjectOf(userdata);
    return Reply(call, [&](sd_bus_message* m) {
        // The first failure is kept in r: the remaining children are skipped and the container is
        // not closed, so Reply receives the original error code. No children gives an empty array.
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
    // The position follows from the node alone, without asking the dialog, so it has to match the
    // order in which Children() lists the nodes.
    return sd_bus_reply_method_return(call, "i", IndexInParent(ObjectOf(userdata).node));
}

// These objects have no relations, but the array must still be opened with its full element type
// and closed, as an empty array carries its signature in the reply.
int GetRelationSet(sd_bus_message* call, void*, sd_bus_error*) {
    return Reply(call, [](sd_bus_message* m) {
        const int r = sd_bus_message_open_container(m, 'a', "(ua(so))");
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

int GetRole(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "u", Role(ObjectOf(userdata).node.kind));
}

// Answers GetLocalizedRoleName as well, so both methods give the same text whatever the locale.
int GetRoleName(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", RoleName(ObjectOf(userdata).node.kind));
}

int GetState(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return Reply(call, [&](sd_bus_message* m) {
        return AppendStates(m, ObjectOf(userdata).node, DialogOf(userdata));
    });
}

// An empty dictionary, written as an array of "{ss}" entries with none in it, for the same reason
// as the empty relation set.
int GetAttributes(sd_bus_message* call, void*, sd_bus_error*) {
    return Reply(call, [](sd_bus_message* m) {
        const int r = sd_bus_message_open_container(m, 'a', "{ss}");
        return r >= 0 ? sd_bus_message_close_container(m) : r;
    });
}

// Whichever object is asked, the answer refers to the application node, which screen readers use
// to get from a control to its program.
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

}  // namespace

// The signatures here are a contract with the handlers above: sd-bus checks incoming arguments
// against them, and each handler must append just what its entry declares. The property offsets
// are 0, so the getters receive the registered AccessibleObject unchanged. The table lies outside
// the unnamed namespace because the code that publishes the objects refers to it from another
// source file.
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

namespace {

// One getter for three properties, told apart by the name that sd-bus passes in. AtspiVersion is
// the fallback, so another property given this getter without a case of its own would answer
// "2.1". The std::string_view makes == compare characters and not pointers.
int GetConstantString(sd_bus*, const char*, const char*, const char* property,
                      sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string_view name = property;
    const char* value = name == "ToolkitName" ? QUORVANTIDE_PRODUCT_NAME
                        : name == "Version"   ? QUORVANTIDE_VERSION
                                              : ATSPI_VERSION;
    return sd_bus_message_append(reply, "s", value);
}

// The number is 0 until somebody writes it. It lies in the context that all objects share, and not
// in the application's object.
int GetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
          sd_bus_error*) {
    return sd_bus_message_append(reply, "i", ObjectOf(userdata).context->applicationId);
}

// AT-SPI has the registry assign this number after embedding, which is why the property is
// writable. The value is read straight into the field that GetId reports, and a failed read
// returns its error to the writer.
int SetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
          sd_bus_error*) {
    return sd_bus_message_read(value, "i", &ObjectOf(userdata).context->applicationId);
}

// The category is read as the signature has it, but the answer is the same for every category and
// equals the Locale property of the Accessible interface.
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

}  // namespace

// The three CONST properties keep their value for the life of the process, which lets clients
// cache them. Id must not carry that flag, since SetId changes it.
const sd_bus_vtable APPLICATION_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", GetConstantString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", GetId, SetId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", GetLocaleMethod, 0),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", GetApplicationBusAddress, 0),
    SD_BUS_VTABLE_END};

}  // namespace platform
