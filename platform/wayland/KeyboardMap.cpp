#include "platform/wayland/KeyboardMap.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <cstring>

#include "platform/dialog/WindowSystem.h"

namespace platform {

KeyboardMap::KeyboardMap() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    // A keymap that does not compile leaves the keys doing nothing; xkbcommon need not say why
    // on the program's stderr.
    if (context_ != nullptr) {
        xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
    }
}

KeyboardMap::~KeyboardMap() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void KeyboardMap::replaceKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    state_ = nullptr;
    keymap_ = nullptr;
    // A size beyond the file's end would fault on reading the mapping.
    struct stat file {};
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || context_ == nullptr || size == 0 ||
        fstat(fd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) < size) {
        close(fd);
        return;
    }
    // Private: the compositor may share one read-only mapping with every client.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    // The text ends with a NUL within size; a hostile one without it is read no further.
    const std::size_t length = strnlen(static_cast<const char*>(text), size);
    keymap_ = xkb_keymap_new_from_buffer(context_, static_cast<const char*>(text), length,
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap_ != nullptr) {
        state_ = xkb_state_new(keymap_);
    }
}

void KeyboardMap::updateModifiers(std::uint32_t depressed, std::uint32_t latched,
                                  std::uint32_t locked, std::uint32_t group) {
    if (state_ != nullptr) {
        xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
    }
}

std::uint32_t KeyboardMap::keysym(std::uint32_t key) const {
    if (state_ == nullptr) {
        return 0;
    }
    // Wayland key codes are evdev's; xkb's are those plus 8, as X11's.
    const xkb_keycode_t code = key + 8;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, code);
    if (layout == XKB_LAYOUT_INVALID) {
        return 0;
    }
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &symbols);
    return count > 0 ? symbols[0] : 0;
}

unsigned KeyboardMap::modifiers() const {
    if (state_ == nullptr) {
        return 0;
    }
    unsigned held = 0;
    for (auto [name, bit] : {std::pair{XKB_MOD_NAME_SHIFT, KEY_MODIFIER_SHIFT},
                             std::pair{XKB_MOD_NAME_CTRL, KEY_MODIFIER_CONTROL},
                             std::pair{XKB_MOD_NAME_ALT, KEY_MODIFIER_ALT}}) {
        if (xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0) {
            held |= bit;
        }
    }
    return held;
}

}  // namespace platform
