// The keyboard's keymap as a compositor shares it: through a file descriptor, replaceable at any
// time, and read defensively, since the compositor's bytes are the only input of the keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>

#include "platform/dialog/WindowSystem.h"
#include "platform/wayland/KeyboardMap.h"

namespace platform {

namespace {

// The text of a keymap for this layout, as a compositor writes it.
std::string KeymapText(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{nullptr, "pc105", layout, nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text =
        keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string result = text != nullptr ? text : "";
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return result;
}

// A file holding bytes, as the compositor hands it over.
int SharedFile(const std::string& bytes) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Gives the keymap its text with the NUL that ends it counted, as compositors do.
void Share(KeyboardMap& keyboard, const std::string& text) {
    std::string bytes = text;
    bytes.push_back('\0');
    const int fd = SharedFile(bytes);
    keyboard.replaceKeymap(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                           static_cast<std::uint32_t>(bytes.size()));
    EXPECT_FALSE(IsOpen(fd));
}

std::uint32_t ModifierMask(const std::string& text, const char* modifier) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, modifier);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

TEST(KeyboardMap, KeysAreTheirShiftLevelZeroSymbolWithTheModifiersHeld) {
    const std::string us = KeymapText("us");
    ASSERT_FALSE(us.empty());
    KeyboardMap keyboard;
    Share(keyboard, us);
    EXPECT_EQ(keyboard.keysym(KEY_ENTER), static_cast<std::uint32_t>(XKB_KEY_Return));
    EXPECT_EQ(keyboard.keysym(KEY_KPENTER), static_cast<std::uint32_t>(XKB_KEY_KP_Enter));
    EXPECT_EQ(keyboard.modifiers(), 0u);

    keyboard.updateModifiers(ModifierMask(us, XKB_MOD_NAME_SHIFT), 0, 0, 0);
    EXPECT_EQ(keyboard.keysym(KEY_ENTER), static_cast<std::uint32_t>(XKB_KEY_Return));
    EXPECT_EQ(keyboard.keysym(KEY_A), static_cast<std::uint32_t>(XKB_KEY_a));
    EXPECT_EQ(keyboard.modifiers(), unsigned{KEY_MODIFIER_SHIFT});

    keyboard.updateModifiers(ModifierMask(us, XKB_MOD_NAME_ALT), 0, 0, 0);
    EXPECT_EQ(keyboard.keysym(KEY_F4), static_cast<std::uint32_t>(XKB_KEY_F4));
    EXPECT_EQ(keyboard.modifiers(), unsigned{KEY_MODIFIER_ALT});
    keyboard.updateModifiers(0, 0, 0, 0);
    EXPECT_EQ(keyboard.modifiers(), 0u);
}

TEST(KeyboardMap, AReplacedKeymapTakesOver) {
    KeyboardMap keyboard;
    Share(keyboard, KeymapText("us"));
    EXPECT_EQ(keyboard.keysym(KEY_Y), static_cast<std::uint32_t>(XKB_KEY_y));
    Share(keyboard, KeymapText("de"));
    EXPECT_EQ(keyboard.keysym(KEY_Y), static_cast<std::uint32_t>(XKB_KEY_z));
}

// Whatever the compositor sends, the file is closed and a keymap that cannot be read leaves the
// keys doing nothing (the one before it included).
TEST(KeyboardMap, AKeymapThatCannotBeReadLeavesNoKeys) {
    const std::string us = KeymapText("us");
    struct Case {
        const char* name;
        std::uint32_t format;
        std::string bytes;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"no keymap format", WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, us,
         static_cast<std::uint32_t>(us.size())},
        {"empty", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, "", 0},
        {"not a keymap", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, std::string("xkb_keymap {{{ \0", 16),
         16},
        {"cut short", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, us.substr(0, us.size() / 2),
         static_cast<std::uint32_t>(us.size() / 2)},
        {"larger than the file", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, "", 1u << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardMap keyboard;
        Share(keyboard, us);
        const int fd = SharedFile(c.bytes);
        keyboard.replaceKeymap(c.format, fd, c.size);
        EXPECT_FALSE(IsOpen(fd));
        EXPECT_EQ(keyboard.keysym(KEY_ENTER), 0u);
        EXPECT_EQ(keyboard.modifiers(), 0u);
    }
}

}  // namespace

}  // namespace platform
