// The Action interface of a push button: its one action, the click.
#include "platform/dialog/AccessibleReplies.h"

namespace platform {

namespace {

// Shared by GetActionName and GetActions, so both give the same name.
constexpr const char* CLICK_ACTION = "click";

// A push button's one action, the click.
int ReadActionIndex(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t index = 0;
    // A malformed message and an index other than 0 both come back negative, the latter with the
    // error filled in, so the handlers just return the result and sd-bus answers with an error.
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

// Serves both GetName and GetLocalizedName in the table below, so the localized name is the same
// untranslated word.
int GetActionName(sd_bus_message* call, void*, sd_bus_error* error) {
    const int r = ReadActionIndex(call, error);
    return r < 0 ? r : sd_bus_reply_method_return(call, "s", CLICK_ACTION);
}

// Serves GetDescription and GetKeyBinding. The index is still checked, so index 1 gets an error
// and not an empty string.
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
    // An unknown index is answered with false here, not with an error as in the methods that use
    // ReadActionIndex.
    const int r = sd_bus_reply_method_return(call, "b", index == 0);
    // The press is recorded only if the reply was accepted for sending. The context holds a single
    // request, so a second one before the first is taken replaces it.
    if (r >= 0 && index == 0) {
        ObjectOf(userdata).context->pressRequest = ObjectOf(userdata).node.control;
    }
    return r;
}

}  // namespace

// NActions is marked constant, which holds as long as GetNActions returns a fixed 1.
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

}  // namespace platform
