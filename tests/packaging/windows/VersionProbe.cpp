// What Windows reads from an executable's version resource, through version.dll as Explorer's
// properties do: the fixed file information, and every string of the table that the file's first
// translation names. Prints, one to a line:
//   fixed FileVersion 1.0.0.0
//   fixed ProductVersion 1.0.0.0
//   translation 040904B0
//   string CompanyName ...
// Run as: packages_version_probe.exe PATH\TO\program.exe
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Win32.h"

// The version.dll names only this probe needs; the program itself never calls them.
extern "C" {
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, void* data);
BOOL WINAPI VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length);
}

namespace {

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

constexpr DWORD FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;

// The names that version resources commonly carry.
constexpr const char* STRING_NAMES[] = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild",
};

void PrintVersion(const char* name, DWORD high, DWORD low) {
    std::printf("fixed %s %lu.%lu.%lu.%lu\n", name, static_cast<unsigned long>(high >> 16),
                static_cast<unsigned long>(high & 0xFFFF), static_cast<unsigned long>(low >> 16),
                static_cast<unsigned long>(low & 0xFFFF));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: packages_version_probe PROGRAM.exe\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, block.data())) {
        std::fprintf(stderr, "packages_version_probe: no version resource in %s\n", argv[1]);
        return 1;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        if (fixed->dwSignature == FIXED_FILE_INFO_SIGNATURE) {
            PrintVersion("FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
            PrintVersion("ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        }
    }
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < 4) {
        return 0;
    }
    const auto* translation = static_cast<const WORD*>(value);
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", translation[0], translation[1]);
    std::printf("translation %s\n", table);
    for (const char* name : STRING_NAMES) {
        const std::string path = std::string("\\StringFileInfo\\") + table + "\\" + name;
        if (VerQueryValueA(block.data(), path.c_str(), &value, &length) && length > 0) {
            std::printf("string %s %s\n", name, static_cast<const char*>(value));
        }
    }
    return 0;
}
