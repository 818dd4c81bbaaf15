/*
 * Tests the resource reader on two kinds of input: the resource bytes that ExecutableModule()
 * holds, and small files and dialog templates put together here field by field. The Append and Put
 * helpers write little-endian values, AppendEntry builds whole entries from them, and the Read
 * helpers pick fields out of what the finders return. The version resource goes through
 * ParseVersionBlock, a reader of its own kept in these tests, into a tree searched by key.
 * Malformed input is largely made by damaging a valid copy in one place, at offsets that hold only
 * for the layout they were counted from, so a changed dialog means counting them again.
 */
#include "platform/resources/Resources.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ProjectIdentity.h"
#include "res/ExecutableModule.h"

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The language expected of the embedded entries looked up below, and the one ResFileWith gives to
// its own entries.
constexpr WORD LANGUAGE_NEUTRAL_DEFAULT = 0x0400;
// The platform never reads the version resource; only Windows does, from the executable.
constexpr WORD RT_VERSION_ID = 16;
constexpr WORD VS_VERSION_INFO_ID = 1;

std::span<const std::uint8_t> EmbeddedResources() {
    return ExecutableModule()->resources;
}

// Low byte first: the bytes 34 12 read as 0x1234. Nothing checks the offset, so the caller must
// know that two bytes are there; the tests assert a size first and ParseVersionBlock compares with
// the block's end.
WORD ReadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<WORD>(bytes[offset] | bytes[offset + 1] << 8);
}

// The high word is widened to DWORD before the shift; as a plain int, a word of 0x8000 or more
// would be shifted into the sign bit.
DWORD ReadDword(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ReadWord(bytes, offset) | static_cast<DWORD>(ReadWord(bytes, offset + 2)) << 16;
}

// Overwrites two bytes that must already exist; AppendWord is the one that makes the buffer grow.
void PutWord(Bytes& bytes, std::size_t offset, WORD value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutDword(Bytes& bytes, std::size_t offset, DWORD value) {
    PutWord(bytes, offset, static_cast<WORD>(value));
    PutWord(bytes, offset + 2, static_cast<WORD>(value >> 16));
}

void AppendWord(Bytes& bytes, WORD value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendDword(Bytes& bytes, DWORD value) {
    AppendWord(bytes, static_cast<WORD>(value));
    AppendWord(bytes, static_cast<WORD>(value >> 16));
}

// The terminator is written even for empty text, so u"" becomes a single zero word, the form in
// which a dialog template says that a menu, class or caption is absent.
void AppendString(Bytes& bytes, std::u16string_view text) {
    for (const char16_t unit : text) {
        AppendWord(bytes, unit);
    }
    AppendWord(bytes, 0);
}

// Counts from the start of the buffer, not of the entry. The two agree as long as each entry
// starts on a multiple of four, which AppendEntry ensures by padding after the data as well.
void PadToDword(Bytes& bytes) {
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// A resource name: an ordinal, or a string when name is not empty.
struct ResName {
    WORD ordinal = 0;
    std::u16string name;
};

// The word 0xFFFF announces an ordinal, so an ordinal takes four bytes and a string two for each
// unit plus two for its terminator.
void AppendName(Bytes& bytes, const ResName& name) {
    if (name.name.empty()) {
        AppendWord(bytes, 0xFFFF);
        AppendWord(bytes, name.ordinal);
    } else {
        AppendString(bytes, name.name);
    }
}

// Appends one RESOURCEHEADER with its data and the padding after it.
void AppendEntry(Bytes& file, const ResName& type, const ResName& name, WORD language,
                 const Bytes& data) {
    // Kept so that the header size can be filled in later: it depends on how long the two names
    // turn out to be.
    const std::size_t start = file.size();
    AppendDword(file, static_cast<DWORD>(data.size()));
    AppendDword(file, 0);  // HeaderSize, once known
    AppendName(file, type);
    AppendName(file, name);
    // Only string names can make this necessary. A dialog named "MAIN" takes 8 + 4 + 10 = 22 bytes
    // up to here and gets two more; two ordinals end at 16 and get none.
    PadToDword(file);
    AppendDword(file, 0);      // DataVersion
    AppendWord(file, 0x1030);  // MemoryFlags
    AppendWord(file, language);
    AppendDword(file, 0);  // Version
    AppendDword(file, 0);  // Characteristics
    // HeaderSize spans everything from the entry's start to its data, name padding included: with
    // two ordinals 8 + 8 + 16 = 32. It is taken before the data is added, and neither size field
    // counts the padding behind the data.
    PutDword(file, start + 4, static_cast<DWORD>(file.size() - start));
    file.insert(file.end(), data.begin(), data.end());
    PadToDword(file);
}

Bytes ResFileWith(const std::vector<std::pair<ResName, ResName>>& entries) {
    Bytes file;
    // The file opens with an entry of 32 bytes that has ordinals 0 and no data. The reader insists
    // on it: MalformedFilesFindNothing expects a file without it to yield nothing.
    AppendEntry(file, {0, {}}, {0, {}}, 0, {});
    for (const auto& [type, name] : entries) {
        // Three bytes of data, so that each entry ends in exactly one byte of padding; the tests
        // below count on that.
        AppendEntry(file, type, name, LANGUAGE_NEUTRAL_DEFAULT, {0xAB, 0xCD, 0xEF});
    }
    return file;
}

// Returns a copy that the tests may damage. A missing dialog is reported with ADD_FAILURE because
// the ASSERT macros work only in functions returning void; the empty result then fails the
// caller's first ASSERT.
Bytes EmbeddedDialogBytes() {
    const auto data = FindResourceData(EmbeddedResources(), RT_DIALOG_ID, IDD_MAIN);
    if (!data) {
        ADD_FAILURE() << "no dialog " << IDD_MAIN;
        return {};
    }
    return Bytes(data->begin(), data->end());
}

TEST(EmbeddedResources, MainDialogHasEveryFieldOfTheTemplate) {
    const auto entry = FindResourceEntry(EmbeddedResources(), RT_DIALOG_ID, IDD_MAIN);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->languageId, LANGUAGE_NEUTRAL_DEFAULT);

    const auto dialog = ParseDialogTemplate(entry->data);
    ASSERT_TRUE(dialog);
    // Bit 0x40 of the style is DS_SETFONT, without which the template would hold no point size and
    // face name to compare below.
    EXPECT_EQ(dialog->style, 0x00C800C0u);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ(dialog->x, 22);
    EXPECT_EQ(dialog->y, 17);
    EXPECT_EQ(dialog->cx, 124);
    EXPECT_EQ(dialog->cy, 136);
    EXPECT_EQ(dialog->menuId, 0);
    EXPECT_EQ(dialog->menu, u"");
    EXPECT_EQ(dialog->windowClassAtom, 0);
    EXPECT_EQ(dialog->windowClass, u"");
    EXPECT_EQ(dialog->caption, u"ZK Quorvantide GDI+");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->faceName, u"System");

    // Has to stop the test rather than just fail, since items[0] is read next.
    ASSERT_EQ(dialog->items.size(), 1u);
    const DialogItemTemplate& ok = dialog->items[0];
    EXPECT_EQ(ok.id, IDOK);
    // A class is given by atom or by name, and the form not used stays 0 or empty; the same goes
    // for textId and text.
    EXPECT_EQ(ok.classAtom, 0x0080);
    EXPECT_EQ(ok.className, u"");
    EXPECT_EQ(ok.textId, 0);
    EXPECT_EQ(ok.text, u"OK");
    EXPECT_EQ(ok.style, 0x50030001u);
    EXPECT_EQ(ok.exStyle, 0u);
    EXPECT_EQ(ok.x, 65);
    EXPECT_EQ(ok.y, 45);
    EXPECT_EQ(ok.cx, 30);
    EXPECT_EQ(ok.cy, 11);
}

TEST(EmbeddedResources, AppIconIsOne32By32ImageIn16Colours) {
    const auto group = FindResourceEntry(EmbeddedResources(), RT_GROUP_ICON_ID, IDI_APPICON);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->languageId, LANGUAGE_NEUTRAL_DEFAULT);
    // GRPICONDIR and its one GRPICONDIRENTRY.
    ASSERT_EQ(group->data.size(), 6u + 14u);
    EXPECT_EQ(ReadWord(group->data, 0), 0);   // reserved
    EXPECT_EQ(ReadWord(group->data, 2), 1);   // icon, not cursor
    EXPECT_EQ(ReadWord(group->data, 4), 1);   // images
    EXPECT_EQ(group->data[6], 32);            // width
    EXPECT_EQ(group->data[7], 32);            // height
    EXPECT_EQ(group->data[8], 16);            // colours
    EXPECT_EQ(ReadWord(group->data, 10), 1);  // planes
    EXPECT_EQ(ReadWord(group->data, 12), 4);  // bits per pixel
    // The group holds no pixels, only the size and the ordinal of the image, at 8 and 12 bytes
    // into the entry that starts at 6. Both are followed here, so a group that points to a wrong
    // or resized image fails.
    const DWORD imageSize = ReadDword(group->data, 14);
    const WORD imageId = ReadWord(group->data, 18);

    const auto image = FindResourceData(EmbeddedResources(), RT_ICON_ID, imageId);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), imageSize);
    // BITMAPINFOHEADER; the height counts the colour image and the mask.
    constexpr std::size_t header = 40, palette = 16 * 4, colourBits = 32 * 32 / 2,
                          maskBits = 32 * 4;
    // 40 + 64 + 512 + 128 = 744 bytes: sixteen palette entries of four bytes, half a byte for each
    // of 1024 pixels, and a mask of one bit per pixel, which makes 4 bytes for each of 32 rows.
    ASSERT_EQ(image->size(), header + palette + colourBits + maskBits);
    EXPECT_EQ(ReadDword(*image, 0), header);
    EXPECT_EQ(ReadDword(*image, 4), 32u);
    EXPECT_EQ(ReadDword(*image, 8), 64u);
    EXPECT_EQ(ReadWord(*image, 12), 1);    // planes
    EXPECT_EQ(ReadWord(*image, 14), 4);    // bits per pixel
    EXPECT_EQ(ReadDword(*image, 16), 0u);  // uncompressed
}

// One block of a VS_VERSIONINFO tree: wLength, wValueLength, wType, a terminated key, then the
// value and the child blocks, each aligned to a DWORD from the start of the resource.
struct VersionBlock {
    // As stored in wLength: it includes header, key, value and children, but not the padding
    // before the next sibling.
    std::size_t length = 0;
    std::u16string key;
    bool text = false;
    // Points into the resource that was parsed, so those bytes must outlive the tree.
    std::span<const std::uint8_t> value;
    std::vector<VersionBlock> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
std::size_t AlignToDword(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// Reads the block at offset and, by calling itself, the blocks inside it. Offsets are always
// counted from the start of the resource, which is what the alignment refers to; passing a child
// its own subspan would break that. One bad child makes the whole tree nullopt.
std::optional<VersionBlock> ParseVersionBlock(std::span<const std::uint8_t> resource,
                                              std::size_t offset) {
    if (offset + 6 > resource.size()) {
        return std::nullopt;
    }
    VersionBlock block;
    block.length = ReadWord(resource, offset);
    const std::size_t end = offset + block.length;
    const WORD valueLength = ReadWord(resource, offset + 2);
    block.text = ReadWord(resource, offset + 4) == 1;
    // A length below 6 would not even cover the header. Refusing it also guarantees that the loop
    // over the children moves forward with each block.
    if (block.length < 6 || end > resource.size()) {
        return std::nullopt;
    }
    std::size_t at = offset + 6;
    for (;; at += 2) {
        // The key must find its terminator inside this block, not merely somewhere in the
        // resource.
        if (at + 2 > end) {
            return std::nullopt;
        }
        if (const WORD unit = ReadWord(resource, at); unit != 0) {
            block.key.push_back(static_cast<char16_t>(unit));
        } else {
            break;
        }
    }
    // Steps over the terminator, then aligns. For the root the key has 15 units, so the terminator
    // is at 6 + 30 = 36 and the value starts at 38 rounded up, 40.
    at = AlignToDword(at + 2);
    // A text value's length counts UTF-16 units, its terminator included; a binary one, bytes.
    const std::size_t valueBytes = block.text ? valueLength * std::size_t{2} : valueLength;
    if (at + valueBytes > end) {
        return std::nullopt;
    }
    block.value = resource.subspan(at, valueBytes);
    // Aligning may carry the position past the end when the last block has no padding behind it,
    // hence the comparison with < instead of !=.
    for (at = AlignToDword(at + valueBytes); at < end;) {
        // The child has checked itself only against the whole resource; that it also stays within
        // its parent is checked here.
        auto child = ParseVersionBlock(resource, at);
        if (!child || at + child->length > end) {
            return std::nullopt;
        }
        at = AlignToDword(at + child->length);
        block.children.push_back(std::move(*child));
    }
    return block;
}

const VersionBlock* Child(const VersionBlock& block, std::u16string_view key) {
    for (const VersionBlock& child : block.children) {
        if (child.key == key) {
            return &child;
        }
    }
    return nullptr;
}

// Stops at the first zero unit, so the terminator that the value's length includes is left out; a
// value without one is taken whole.
std::u16string TextValue(const VersionBlock& block) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < block.value.size(); i += 2) {
        if (const WORD unit = ReadWord(block.value, i); unit != 0) {
            text.push_back(static_cast<char16_t>(unit));
        } else {
            break;
        }
    }
    return text;
}

// Widens char by char, which is right for ASCII only: a character of several UTF-8 bytes would
// come out as several units.
std::u16string Utf16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(EmbeddedResources, VersionResourceCarriesTheProjectsVersionAndNames) {
    const auto entry = FindResourceEntry(EmbeddedResources(), RT_VERSION_ID, VS_VERSION_INFO_ID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->languageId, LANGUAGE_NEUTRAL_DEFAULT);
    const auto root = ParseVersionBlock(entry->data, 0);
    ASSERT_TRUE(root);
    // The root spans the entry exactly, so nothing follows the tree unread.
    EXPECT_EQ(root->length, entry->data.size());
    EXPECT_EQ(root->key, u"VS_VERSION_INFO");

    // VS_FIXEDFILEINFO: thirteen DWORDs.
    ASSERT_FALSE(root->text);
    ASSERT_EQ(root->value.size(), 52u);
    const auto field = [&](std::size_t index) { return ReadDword(root->value, index * 4); };
    // Two numbers share each DWORD, the earlier in the high word: a version 2.5.3 would give
    // 0x00020005 and 0x00030000, the fourth number being zero.
    const DWORD versionHigh = QUORVANTIDE_VERSION_MAJOR << 16 | QUORVANTIDE_VERSION_MINOR;
    const DWORD versionLow = QUORVANTIDE_VERSION_PATCH << 16;
    EXPECT_EQ(field(0), 0xFEEF04BDu);  // signature
    EXPECT_EQ(field(1), 0x00010000u);  // structure version 1.0
    EXPECT_EQ(field(2), versionHigh);  // file version
    EXPECT_EQ(field(3), versionLow);
    EXPECT_EQ(field(4), versionHigh);  // product version
    EXPECT_EQ(field(5), versionLow);
    EXPECT_EQ(field(6), 0x3Fu);        // flags mask
    EXPECT_EQ(field(7), 0u);           // flags: no debug, pre-release or patched build
    EXPECT_EQ(field(8), 0x00040004u);  // VOS_NT_WINDOWS32
    EXPECT_EQ(field(9), 1u);           // VFT_APP
    EXPECT_EQ(field(10), 0u);          // subtype

    const VersionBlock* stringFileInfo = Child(*root, u"StringFileInfo");
    ASSERT_NE(stringFileInfo, nullptr);
    // The key is the language and the code page in hexadecimal, 0409 and 04B0; the translation
    // checked at the end holds the same two as numbers, 04B0 being 1200.
    const VersionBlock* table = Child(*stringFileInfo, u"040904B0");
    ASSERT_NE(table, nullptr);
    std::map<std::u16string, std::u16string> strings;
    for (const VersionBlock& value : table->children) {
        EXPECT_TRUE(value.text) << "not text: " << std::string(value.key.begin(), value.key.end());
        strings[value.key] = TextValue(value);
    }
    const std::map<std::u16string, std::u16string> expected{
        {u"CompanyName", Utf16(QUORVANTIDE_VENDOR)},
        {u"FileDescription", Utf16(QUORVANTIDE_DESCRIPTION)},
        {u"FileVersion", Utf16(QUORVANTIDE_VERSION)},
        {u"InternalName", u"quorvantide"},
        {u"LegalCopyright", Utf16(QUORVANTIDE_COPYRIGHT)},
        {u"OriginalFilename", u"quorvantide.exe"},
        {u"ProductName", u"ZK Quorvantide"},
        {u"ProductVersion", Utf16(QUORVANTIDE_VERSION)},
    };
    // Comparing whole maps means that a string too many fails as surely as one missing or changed.
    EXPECT_EQ(strings, expected);

    // The table that the translation names is the one that is there: US English, Unicode.
    const VersionBlock* varFileInfo = Child(*root, u"VarFileInfo");
    ASSERT_NE(varFileInfo, nullptr);
    const VersionBlock* translation = Child(*varFileInfo, u"Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    EXPECT_EQ(ReadWord(translation->value, 0), 0x0409);
    EXPECT_EQ(ReadWord(translation->value, 2), 1200);
}

TEST(FindResourceEntry, SkipsNamedEntriesAndFindsOrdinals) {
    // Each of the first two entries matches in one half only: the first has the name 7 under a
    // string type, the second the dialog type under a string name.
    const Bytes file = ResFileWith({{{0, u"PNG"}, {7, {}}},
                                    {{RT_DIALOG_ID, {}}, {0, u"MAIN"}},
                                    {{RT_DIALOG_ID, {}}, {7, {}}}});
    const auto found = FindResourceData(file, RT_DIALOG_ID, 7);
    ASSERT_TRUE(found);
    // The last entry ends in three bytes of data and one of padding, so its data begins four bytes
    // before the end. Equal pointers also show that the result is a view into the file and not a
    // copy.
    EXPECT_EQ(found->data(), file.data() + file.size() - 4);
    EXPECT_FALSE(FindResourceData(file, RT_DIALOG_ID, 8));
    EXPECT_FALSE(FindResourceData(file, RT_ICON_ID, 7));
}

TEST(FindResourceEntry, LastEntryMayEndWithoutPadding) {
    Bytes file = ResFileWith({{{RT_DIALOG_ID, {}}, {7, {}}}});
    file.pop_back();  // the data is three bytes long, followed by one byte of padding
    EXPECT_TRUE(FindResourceData(file, RT_DIALOG_ID, 7));
}

TEST(FindResourceEntry, MalformedFilesFindNothing) {
    // The two ends come from separate calls, so both calls must view the same memory.
    const Bytes embedded(EmbeddedResources().begin(), EmbeddedResources().end());
    // The empty first entry fills bytes 0 to 31; the second has its data size at 32 and its header
    // size at 36, the offsets patched below.
    const DWORD firstDataSize = ReadDword(embedded, 32);
    struct Case {
        const char* what;
        Bytes file;
    };
    // Damages a fresh copy each time, so no case inherits the harm done by another.
    auto changed = [&](auto change) {
        Bytes copy = embedded;
        change(copy);
        return copy;
    };
    // After the valid first entry comes a header that claims 64 bytes, but the file ends 12 bytes
    // into it, after the two letters of a type name. Looking for the terminator must stop at the
    // end of the file.
    Bytes unterminatedName = ResFileWith({});
    AppendDword(unterminatedName, 0);
    AppendDword(unterminatedName, 64);
    AppendWord(unterminatedName, u'A');
    AppendWord(unterminatedName, u'B');

    // The huge sizes also try the arithmetic: data at offset 64 with a size of 0xFFFFFFF0 would
    // end at 48 if the sum were kept in 32 bits, and so seem to fit.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"inside the first header", Bytes(embedded.begin(), embedded.begin() + 16)},
        {"inside the second header", Bytes(embedded.begin(), embedded.begin() + 40)},
        {"inside the second entry's data", Bytes(embedded.begin(), embedded.begin() + 100)},
        {"one byte short", Bytes(embedded.begin(), embedded.end() - 1)},
        {"without the empty first entry", Bytes(embedded.begin() + 32, embedded.end())},
        {"first entry not empty", changed([](Bytes& b) { PutDword(b, 0, 4); })},
        {"header size off by two", changed([](Bytes& b) { PutDword(b, 36, 34); })},
        {"header size beyond the file", changed([](Bytes& b) { PutDword(b, 36, 0x7FFFFFF0); })},
        {"data size beyond the file", changed([](Bytes& b) { PutDword(b, 32, 0xFFFFFFF0); })},
        {"data size off by one", changed([&](Bytes& b) { PutDword(b, 32, firstDataSize + 1); })},
        {"unterminated type name", unterminatedName},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FindResourceEntry(c.file, RT_DIALOG_ID, IDD_MAIN)) << c.what;
    }
}

TEST(ParseDialogTemplate, EveryTruncationFails) {
    const Bytes dialog = EmbeddedDialogBytes();
    // Without this the loop would prove nothing: bytes that never parse, or none at all, would
    // pass it.
    ASSERT_TRUE(ParseDialogTemplate(dialog));
    for (std::size_t length = 0; length < dialog.size(); ++length) {
        EXPECT_FALSE(ParseDialogTemplate(std::span(dialog).first(length))) << length;
    }
}

// The offsets below are those of the compiled IDD_MAIN: caption at 22, the item at 80 after two
// bytes of padding.
TEST(ParseDialogTemplate, MalformedTemplatesFail) {
    const Bytes dialog = EmbeddedDialogBytes();
    // The layout adds up as 18 bytes of fixed fields, 2 each for no menu and no class, 40 of
    // caption, 2 of point size, 14 of face name and 2 of padding, which is 80; then the item with
    // 18 fixed bytes, 4 of class, 6 of text and 2 of creation data size, 110 in all.
    ASSERT_EQ(dialog.size(), 110u);
    ASSERT_EQ(ReadWord(dialog, 80 + 18), 0xFFFF);  // the item's class atom marker
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto changed = [&](auto change) {
        Bytes copy = dialog;
        change(copy);
        return copy;
    };
    Bytes unterminatedCaption(dialog.begin(), dialog.begin() + 22);
    AppendWord(unterminatedCaption, u'Z');
    AppendWord(unterminatedCaption, u'K');
    // An extended template starts with the words 1 and 0xFFFF where a plain one has its style.
    // Only those four bytes are replaced, so the refusal has to come from recognising them.
    Bytes extended;
    AppendWord(extended, 1);
    AppendWord(extended, 0xFFFF);
    extended.insert(extended.end(), dialog.begin() + 4, dialog.end());

    // Offset 8 holds the item count and 108 the size of the creation data, the last word of the
    // template, with nothing behind it.
    const std::vector<Case> cases = {
        {"absurd item count", changed([](Bytes& b) { PutWord(b, 8, 0xFFFF); })},
        {"two items, one present", changed([](Bytes& b) { PutWord(b, 8, 2); })},
        {"unterminated caption", unterminatedCaption},
        {"item without its padding",
         changed([](Bytes& b) { b.erase(b.begin() + 78, b.begin() + 80); })},
        {"class name running off the end", changed([](Bytes& b) {
             // Overwrites the class marker and every word after it, leaving a class name with no
             // terminator before the end.
             for (std::size_t i = 80 + 18; i < b.size(); i += 2) {
                 PutWord(b, i, u'x');
             }
         })},
        {"creation data beyond the end", changed([](Bytes& b) { PutWord(b, 108, 2); })},
        {"extended template", extended},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseDialogTemplate(c.bytes)) << c.what;
    }
}

TEST(ParseDialogTemplate, ReadsNamesAndOrdinalsWhereTheDialogHasNone) {
    Bytes bytes;
    AppendDword(bytes, 0x80C80000);  // no DS_SETFONT: no font fields follow
    AppendDword(bytes, 0);
    AppendWord(bytes, 1);
    for (int i = 0; i < 4; ++i) {
        AppendWord(bytes, 10);
    }
    AppendWord(bytes, 0xFFFF);  // menu by ordinal
    AppendWord(bytes, 5);
    AppendString(bytes, u"Panel");  // class by name
    AppendString(bytes, u"");
    // Adds nothing with these strings: 18 + 4 + 12 + 2 = 36 is already a multiple of four. It
    // matters once a name changes length.
    PadToDword(bytes);
    AppendDword(bytes, 0x50000003);
    AppendDword(bytes, 0);
    for (int i = 0; i < 4; ++i) {
        AppendWord(bytes, 4);
    }
    AppendWord(bytes, 9);
    AppendString(bytes, u"Gauge");  // class by name
    AppendWord(bytes, 0xFFFF);      // an icon's resource identifier for text
    AppendWord(bytes, IDI_APPICON);
    // Here the count is in bytes and does not include itself; the three bytes after it must be
    // accepted though they mean nothing to the parser's result.
    AppendWord(bytes, 3);  // creation data
    bytes.insert(bytes.end(), {1, 2, 3});

    const auto dialog = ParseDialogTemplate(bytes);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->menuId, 5);
    EXPECT_EQ(dialog->windowClass, u"Panel");
    EXPECT_EQ(dialog->caption, u"");
    // Zero stands for no font, as the style announced none.
    EXPECT_EQ(dialog->pointSize, 0);
    ASSERT_EQ(dialog->items.size(), 1u);
    EXPECT_EQ(dialog->items[0].classAtom, 0);
    EXPECT_EQ(dialog->items[0].className, u"Gauge");
    EXPECT_EQ(dialog->items[0].textId, IDI_APPICON);
    EXPECT_EQ(dialog->items[0].text, u"");
}

}  // namespace

}  // namespace platform
