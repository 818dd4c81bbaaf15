// Compiled Win32 resources (the binary .res format that the resource compiler writes) and the
// classic dialog template inside them. The Linux window services read the program's dialog from
// here; on Windows the system does the same from the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Win32.h"

// A module on Linux: the compiled resources linked into the executable.
struct HINSTANCE__ {
    std::span<const std::uint8_t> resources;
};

namespace platform {

// The icon images that a group icon names: Windows shows them, and the tests check them.
inline constexpr WORD RT_ICON_ID = 3;
inline constexpr WORD RT_DIALOG_ID = 5;
inline constexpr WORD RT_GROUP_ICON_ID = 14;

struct ResourceEntry {
    std::span<const std::uint8_t> data;
    WORD languageId;
};

// The first resource of this type and integer identifier, whatever its language; nullopt when
// there is none or when resFile is not a whole, well-formed .res file.
std::optional<ResourceEntry> FindResourceEntry(std::span<const std::uint8_t> resFile, WORD type,
                                               WORD id);

// The data of the resource of this type and integer identifier, whatever its language.
std::optional<std::span<const std::uint8_t>> FindResourceData(std::span<const std::uint8_t> resFile,
                                                              WORD type, WORD id);

struct DialogItemTemplate {
    DWORD style;
    DWORD exStyle;
    std::int16_t x, y, cx, cy;  // dialog units
    WORD id;
    WORD classAtom;            // 0 when the class is given by name
    std::u16string className;  // empty when given by atom
    WORD textId;               // a resource identifier instead of text (icons); 0 otherwise
    std::u16string text;
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    std::int16_t x, y, cx, cy;  // dialog units
    WORD menuId;                // 0 when the menu is named, or there is none
    std::u16string menu;
    WORD windowClassAtom;  // 0 when the class is named, or is the default dialog class
    std::u16string windowClass;
    std::u16string caption;
    WORD pointSize;  // present when style has DS_SETFONT
    std::u16string faceName;
    std::vector<DialogItemTemplate> items;
};

inline constexpr DWORD DS_SETFONT = 0x40;

// Parses a classic (not extended) DLGTEMPLATE; nullopt when the bytes are not a whole, valid one.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes);

}  // namespace platform
