// What Wine's dialog manager makes of the program's own dialog template, as a yardstick for the
// window the program shows: it loads quorvantide.exe as a data file, creates IDD_MAIN hidden from
// it (the template has no WS_VISIBLE) and prints the client size it got and the face colour:
//   client WIDTH HEIGHT
//   face RRGGBB
// Run as: e2e_template_probe.exe PATH\TO\quorvantide.exe
#include <cstdio>

#include "platform/Win32.h"
#include "res/resource.h"

// The few USER32 and KERNEL32 names only this probe needs; the program itself never calls them.
extern "C" {
typedef struct HMODULE__* HMODULE;
HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, void* reserved, DWORD flags);
BOOL WINAPI FreeLibrary(HMODULE module);
HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam);
BOOL WINAPI DestroyWindow(HWND window);
DWORD WINAPI GetSysColor(INT index);
}

namespace {

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr INT COLOR_BTNFACE = 15;

INT_PTR CALLBACK LeaveEverythingToTheDialogManager(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

LPCSTR IntegerResource(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(id));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_template_probe PROGRAM.exe\n");
        return 2;
    }
    HMODULE program = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr) {
        std::fprintf(stderr, "e2e_template_probe: cannot load %s\n", argv[1]);
        return 1;
    }
    HWND dialog =
        CreateDialogParamA(reinterpret_cast<HINSTANCE>(program), IntegerResource(IDD_MAIN), nullptr,
                           LeaveEverythingToTheDialogManager, 0);
    if (dialog == nullptr) {
        std::fprintf(stderr, "e2e_template_probe: the dialog was not created\n");
        FreeLibrary(program);
        return 1;
    }
    RECT client{};
    GetClientRect(dialog, &client);
    const DWORD face = GetSysColor(COLOR_BTNFACE);  // 0x00BBGGRR
    std::printf("client %ld %ld\n", static_cast<long>(client.right),
                static_cast<long>(client.bottom));
    std::printf("face %02lX%02lX%02lX\n", static_cast<unsigned long>(face & 0xFF),
                static_cast<unsigned long>((face >> 8) & 0xFF),
                static_cast<unsigned long>((face >> 16) & 0xFF));
    DestroyWindow(dialog);
    FreeLibrary(program);
    return 0;
}
