// Any bytes as the compiled resources: the dialog looked up the way the dialog manager looks it
// up, and the same bytes read as a dialog template of their own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/resources/Resources.h"
#include "res/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto dialog = platform::FindResourceData(bytes, platform::RT_DIALOG_ID, IDD_MAIN)) {
        platform::ParseDialogTemplate(*dialog);
    }
    platform::FindResourceEntry(bytes, platform::RT_GROUP_ICON_ID, IDI_APPICON);
    platform::ParseDialogTemplate(bytes);
    return 0;
}
