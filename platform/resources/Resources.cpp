#include "platform/resources/Resources.h"

#include <cstddef>
#include <new>

namespace platform {

namespace {

constexpr WORD ORDINAL_MARKER = 0xFFFF;

// Little-endian reads from a byte span, each checked against its end. A failed read leaves the
// reader where it was and says so; nothing ever reads outside the span.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }

    bool skip(std::size_t count) {
        if (count > remaining()) {
            return false;
        }
        offset_ += count;
        return true;
    }

    // Offsets are measured from the start of the span, which the caller places on a DWORD
    // boundary of the original data.
    bool alignToDword() { return skip((4 - offset_ % 4) % 4); }

    std::optional<WORD> word() {
        if (remaining() < 2) {
            return std::nullopt;
        }
        const auto value = static_cast<WORD>(bytes_[offset_] | bytes_[offset_ + 1] << 8);
        offset_ += 2;
        return value;
    }

    std::optional<DWORD> dword() {
        if (remaining() < 4) {
            return std::nullopt;
        }
        DWORD value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= static_cast<DWORD>(bytes_[offset_ + i]) << (8 * i);
        }
        offset_ += 4;
        return value;
    }

    std::optional<std::int16_t> int16() {
        const auto unit = word();
        if (!unit) {
            return std::nullopt;
        }
        return static_cast<std::int16_t>(*unit);  // two's complement, defined since C++20
    }

    // A zero-terminated UTF-16 string whose first unit has already been read.
    std::optional<std::u16string> stringFrom(WORD first) {
        std::u16string text;
        for (WORD unit = first; unit != 0;) {
            text.push_back(static_cast<char16_t>(unit));
            const auto next = word();
            if (!next) {
                return std::nullopt;
            }
            unit = *next;
        }
        return text;
    }

    std::optional<std::u16string> string() {
        const auto first = word();
        if (!first) {
            return std::nullopt;
        }
        return stringFrom(*first);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// A name in a .res header or a template: 0xFFFF and an ordinal, or a zero-terminated string.
// Templates also use a lone 0x0000 for "none", which reads here as the empty string.
struct NameOrOrdinal {
    WORD ordinal = 0;
    std::u16string name;
    bool isOrdinal = false;
};

std::optional<NameOrOrdinal> ReadNameOrOrdinal(ByteReader& reader) {
    const auto first = reader.word();
    if (!first) {
        return std::nullopt;
    }
    if (*first == ORDINAL_MARKER) {
        const auto ordinal = reader.word();
        if (!ordinal) {
            return std::nullopt;
        }
        return NameOrOrdinal{*ordinal, {}, true};
    }
    auto name = reader.stringFrom(*first);
    if (!name) {
        return std::nullopt;
    }
    return NameOrOrdinal{0, std::move(*name), false};
}

// A type or name in a .res header. Walking headers needs no allocation, so names given as
// strings are skipped rather than kept.
struct HeaderName {
    bool isOrdinal = false;
    WORD ordinal = 0;

    bool is(WORD id) const { return isOrdinal && ordinal == id; }
};

std::optional<HeaderName> ReadHeaderName(ByteReader& reader) {
    const auto first = reader.word();
    if (!first) {
        return std::nullopt;
    }
    if (*first == ORDINAL_MARKER) {
        const auto ordinal = reader.word();
        if (!ordinal) {
            return std::nullopt;
        }
        return HeaderName{true, *ordinal};
    }
    for (WORD unit = *first; unit != 0;) {
        const auto next = reader.word();
        if (!next) {
            return std::nullopt;
        }
        unit = *next;
    }
    return HeaderName{};
}

struct ResourceHeader {
    HeaderName type;
    HeaderName name;
    WORD languageId = 0;
    std::span<const std::uint8_t> data;
    std::size_t entrySize = 0;  // header and data, without the padding after the data
};

constexpr std::size_t EMPTY_ENTRY_SIZE = 32;

// Reads one RESOURCEHEADER and its data from the start of entryBytes; the header's HeaderSize
// must cover exactly what its fields occupy, and the data must lie within entryBytes.
std::optional<ResourceHeader> ReadResourceHeader(std::span<const std::uint8_t> entryBytes) {
    ByteReader reader(entryBytes);
    const auto dataSize = reader.dword();
    const auto headerSize = reader.dword();
    if (!dataSize || !headerSize) {
        return std::nullopt;
    }
    const auto type = ReadHeaderName(reader);
    if (!type) {
        return std::nullopt;
    }
    const auto name = ReadHeaderName(reader);
    if (!name || !reader.alignToDword()) {
        return std::nullopt;
    }
    const auto dataVersion = reader.dword();
    const auto memoryFlags = reader.word();
    const auto languageId = reader.word();
    const auto version = reader.dword();
    const auto characteristics = reader.dword();
    if (!dataVersion || !memoryFlags || !languageId || !version || !characteristics) {
        return std::nullopt;
    }
    if (reader.offset() != *headerSize || *dataSize > reader.remaining()) {
        return std::nullopt;
    }
    return ResourceHeader{*type, *name, *languageId, entryBytes.subspan(*headerSize, *dataSize),
                          std::size_t{*headerSize} + *dataSize};
}

bool IsEmptyMarker(const ResourceHeader& header) {
    return header.entrySize == EMPTY_ENTRY_SIZE && header.data.empty() && header.type.is(0) &&
           header.name.is(0);
}

}  // namespace

std::optional<ResourceEntry> FindResourceEntry(std::span<const std::uint8_t> resFile, WORD type,
                                               WORD id) {
    std::optional<ResourceEntry> found;
    std::size_t offset = 0;
    bool first = true;
    // Every entry is checked, not only those before the match: a damaged file is no .res file.
    while (offset < resFile.size()) {
        const auto header = ReadResourceHeader(resFile.subspan(offset));
        if (!header) {
            return std::nullopt;
        }
        const std::size_t dataEnd = offset + header->entrySize;
        if (first && !IsEmptyMarker(*header)) {
            return std::nullopt;
        }
        if (!first && !found && header->type.is(type) && header->name.is(id)) {
            found = ResourceEntry{header->data, header->languageId};
        }
        first = false;
        const std::size_t padding = (4 - dataEnd % 4) % 4;
        // The file may end right after the last entry's data, without its padding.
        offset = dataEnd == resFile.size() ? dataEnd : dataEnd + padding;
        if (offset > resFile.size()) {
            return std::nullopt;
        }
    }
    if (first) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::span<const std::uint8_t>> FindResourceData(std::span<const std::uint8_t> resFile,
                                                              WORD type, WORD id) {
    const auto entry = FindResourceEntry(resFile, type, id);
    if (!entry) {
        return std::nullopt;
    }
    return entry->data;
}

namespace {

constexpr WORD EXTENDED_TEMPLATE_SIGNATURE = 0xFFFF;

struct Rect16 {
    std::int16_t x, y, cx, cy;
};

std::optional<Rect16> ReadRect(ByteReader& reader) {
    const auto x = reader.int16();
    const auto y = reader.int16();
    const auto cx = reader.int16();
    const auto cy = reader.int16();
    if (!x || !y || !cx || !cy) {
        return std::nullopt;
    }
    return Rect16{*x, *y, *cx, *cy};
}

std::optional<DialogItemTemplate> ReadDialogItem(ByteReader& reader) {
    if (!reader.alignToDword()) {
        return std::nullopt;
    }
    const auto style = reader.dword();
    const auto exStyle = reader.dword();
    if (!style || !exStyle) {
        return std::nullopt;
    }
    const auto rect = ReadRect(reader);
    const auto id = reader.word();
    if (!rect || !id) {
        return std::nullopt;
    }
    auto windowClass = ReadNameOrOrdinal(reader);
    if (!windowClass) {
        return std::nullopt;
    }
    auto text = ReadNameOrOrdinal(reader);
    if (!text) {
        return std::nullopt;
    }
    // The creation data: a byte count and that many bytes, which the program's controls never
    // use.
    const auto creationDataSize = reader.word();
    if (!creationDataSize || !reader.skip(*creationDataSize)) {
        return std::nullopt;
    }
    return DialogItemTemplate{*style,
                              *exStyle,
                              rect->x,
                              rect->y,
                              rect->cx,
                              rect->cy,
                              *id,
                              windowClass->ordinal,
                              std::move(windowClass->name),
                              text->ordinal,
                              std::move(text->name)};
}

std::optional<DialogTemplate> ReadDialogTemplate(ByteReader& reader) {
    const auto style = reader.dword();
    const auto exStyle = reader.dword();
    if (!style || !exStyle) {
        return std::nullopt;
    }
    if ((*style & 0xFFFF) == 1 && (*style >> 16) == EXTENDED_TEMPLATE_SIGNATURE) {
        return std::nullopt;  // a DLGTEMPLATEEX, which this reader does not take
    }
    const auto itemCount = reader.word();
    const auto rect = ReadRect(reader);
    if (!itemCount || !rect) {
        return std::nullopt;
    }
    auto menu = ReadNameOrOrdinal(reader);
    if (!menu) {
        return std::nullopt;
    }
    auto windowClass = ReadNameOrOrdinal(reader);
    if (!windowClass) {
        return std::nullopt;
    }
    auto caption = reader.string();
    if (!caption) {
        return std::nullopt;
    }
    DialogTemplate dialog{*style,
                          *exStyle,
                          rect->x,
                          rect->y,
                          rect->cx,
                          rect->cy,
                          menu->ordinal,
                          std::move(menu->name),
                          windowClass->ordinal,
                          std::move(windowClass->name),
                          std::move(*caption),
                          0,
                          {},
                          {}};
    if (*style & DS_SETFONT) {
        const auto pointSize = reader.word();
        if (!pointSize) {
            return std::nullopt;
        }
        auto faceName = reader.string();
        if (!faceName) {
            return std::nullopt;
        }
        dialog.pointSize = *pointSize;
        dialog.faceName = std::move(*faceName);
    }
    // Each item takes at least 24 bytes, so an absurd count runs out of input long before it
    // runs out of memory.
    for (WORD i = 0; i < *itemCount; ++i) {
        auto item = ReadDialogItem(reader);
        if (!item) {
            return std::nullopt;
        }
        dialog.items.push_back(std::move(*item));
    }
    return dialog;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes) {
    try {
        ByteReader reader(bytes);
        return ReadDialogTemplate(reader);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace platform
