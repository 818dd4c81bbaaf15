// A dialog procedure for the tests of the X11 dialog manager, run on the program's own IDD_MAIN
// template. It reports every message it gets on standard output, one line each, and takes
// instructions from standard input, read whenever it handles a message:
//   fill AARRGGBB     fills the client area through GetDC
//   frame RRGGBB      draws an opaque frame of that colour as the program draws its frames:
//                     composed in a bitmap of the client's size, drawn into the window with GDI+
//   dc                reports "dc WIDTH HEIGHT DPI": the pixels GetDC hands out, and their scale
//   invalidate        InvalidateRect(whole client area, erase FALSE)
//   validate on|off   whether WM_PAINT validates the client area (on at first)
//   block MS          the next WM_TIMER sleeps this long before it returns
//   state             reports "state WIDTH HEIGHT active|inactive": the client rectangle and
//                     whether the dialog manager has the dialog holding the keyboard focus
//   end               EndDialog(7)
//   release-under-surface
//                     ReleaseDC while a GDI+ surface still draws on the device context
// WM_INITDIALOG reports "init WIDTH HEIGHT", the client rectangle the procedure sees. Started with
// "--keep-open", it ends the dialog on no command; otherwise on 1 and 2, like the program's own
// procedure.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/DeviceContext.h"
#include "platform/Win32.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/resources/Resources.h"
#include "res/ExecutableModule.h"
#include "res/resource.h"

namespace {

constexpr UINT_PTR PROBE_TIMER_ID = 1000;
constexpr UINT PROBE_TIMER_PERIOD_MS = 20;

bool keepOpen = false;
bool validateOnPaint = true;
int blockNextTickMs = 0;
std::string pendingInput;

void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

long long MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Fill(HWND window, std::uint32_t color) {
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        Report("fill failed");
        return;
    }
    // As the engine does: the window may still be showing these pixels.
    if (dc->presentable != nullptr) {
        dc->presentable->beforeDrawing(DrawnPixels{PixelRect{0, 0, dc->width, dc->height}});
    }
    for (int y = 0; y < dc->height; ++y) {
        std::uint32_t* row = dc->pixels + y * (dc->strideBytes / 4);
        for (int x = 0; x < dc->width; ++x) {
            row[x] = color;
        }
    }
    ReleaseDC(window, dc);
    Report("filled");
}

// A picture of one opaque pixel: a 24-bit BMP, whose decoder knows it opaque.
std::filesystem::path WriteOnePixelPicture(std::uint32_t rgb) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quorvantide-probe-" + std::to_string(getpid()) + ".bmp");
    const unsigned char bmp[58] = {'B',
                                   'M',
                                   58,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   54,
                                   0,
                                   0,
                                   0,  // the file's header
                                   40,
                                   0,
                                   0,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   1,
                                   0,
                                   24,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   4,
                                   0,
                                   0,
                                   0,
                                   0x13,
                                   0x0B,
                                   0,
                                   0,
                                   0x13,
                                   0x0B,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,  // the bitmap's header
                                   static_cast<unsigned char>(rgb),
                                   static_cast<unsigned char>(rgb >> 8),
                                   static_cast<unsigned char>(rgb >> 16),
                                   0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    return path;
}

void Frame(HWND window, std::uint32_t rgb) {
    const std::filesystem::path picturePath = WriteOnePixelPicture(rgb);
    const std::string path = picturePath.string();
    const std::u16string path16(path.begin(), path.end());
    HDC dc = GetDC(window);
    GpGraphics* windowSurface = nullptr;
    GdipCreateFromHDC(dc, &windowSurface);
    RECT client{};
    GetClientRect(window, &client);
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(client.right, client.bottom, 0, PixelFormat32bppARGB, nullptr,
                              &bitmap);
    GpGraphics* bitmapSurface = nullptr;
    GdipGetImageGraphicsContext(bitmap, &bitmapSurface);
    GpImage* picture = nullptr;
    GdipLoadImageFromFile(path16.c_str(), &picture);
    GpTexture* texture = nullptr;
    GdipCreateTexture(picture, WrapModeTile, &texture);
    GdipFillRectangleI(bitmapSurface, texture, 0, 0, client.right, client.bottom);
    GdipDrawImageRectI(windowSurface, bitmap, 0, 0, client.right, client.bottom);
    GdipDeleteBrush(texture);
    GdipDisposeImage(picture);
    GdipDeleteGraphics(bitmapSurface);
    GdipDisposeImage(bitmap);
    GdipDeleteGraphics(windowSurface);
    ReleaseDC(window, dc);
    std::filesystem::remove(picturePath);
    Report(picture != nullptr ? "framed" : "frame failed");
}

void ReportDeviceContext(HWND window) {
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        Report("dc failed");
        return;
    }
    Report("dc " + std::to_string(dc->width) + " " + std::to_string(dc->height) + " " +
           std::to_string(dc->scale.dotsPerInch));
    ReleaseDC(window, dc);
}

void ReportState(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const platform::DialogWindow* dialog = platform::DialogWindow::FromHandle(window);
    Report("state " + std::to_string(client.right) + " " + std::to_string(client.bottom) +
           (dialog != nullptr && dialog->isActive() ? " active" : " inactive"));
}

// Breaks the contract that a surface goes before its device context; deletes it afterwards.
void ReleaseUnderSurface(HWND window) {
    HDC dc = GetDC(window);
    GpGraphics* surface = nullptr;
    GdipCreateFromHDC(dc, &surface);
    ReleaseDC(window, dc);
    GdipDeleteGraphics(surface);
    Report("released under surface");
}

void Obey(HWND window, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "fill") {
        std::string hex;
        words >> hex;
        Fill(window, static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    } else if (verb == "frame") {
        std::string hex;
        words >> hex;
        Frame(window, static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    } else if (verb == "dc") {
        ReportDeviceContext(window);
    } else if (verb == "invalidate") {
        RECT client;
        GetClientRect(window, &client);
        InvalidateRect(window, &client, FALSE);
        Report("invalidated");
    } else if (verb == "validate") {
        std::string mode;
        words >> mode;
        validateOnPaint = mode == "on";
        Report("validate " + mode);
    } else if (verb == "block") {
        words >> blockNextTickMs;
        Report("will block");
    } else if (verb == "state") {
        ReportState(window);
    } else if (verb == "end") {
        EndDialog(window, 7);
    } else if (verb == "release-under-surface") {
        ReleaseUnderSurface(window);
    }
}

void ReadInstructions(HWND window) {
    char buffer[512];
    ssize_t count = 0;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        pendingInput.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t newline = 0;
    while ((newline = pendingInput.find('\n')) != std::string::npos) {
        const std::string line = pendingInput.substr(0, newline);
        pendingInput.erase(0, newline + 1);
        Obey(window, line);
    }
}

INT_PTR CALLBACK ProbeDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(window, PROBE_TIMER_ID, PROBE_TIMER_PERIOD_MS, nullptr);
            {
                RECT client{};
                GetClientRect(window, &client);
                Report("init " + std::to_string(client.right) + " " +
                       std::to_string(client.bottom));
            }
            return TRUE;
        case WM_COMMAND:
            Report("command " + std::to_string(LOWORD(wParam)));
            if (!keepOpen && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                EndDialog(window, 0);
            }
            ReadInstructions(window);
            return TRUE;
        case WM_TIMER:
            Report("timer " + std::to_string(wParam) + " " +
                   std::to_string(MonotonicMicroseconds()));
            if (blockNextTickMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(blockNextTickMs));
                blockNextTickMs = 0;
                Report("unblocked");
            }
            ReadInstructions(window);
            return TRUE;
        case WM_PAINT:
            Report("paint");
            if (validateOnPaint) {
                ValidateRect(window, nullptr);
            }
            ReadInstructions(window);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    keepOpen = argc > 1 && std::strcmp(argv[1], "--keep-open") == 0;
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    ULONG_PTR gdiplusToken = 0;
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    GdiplusStartup(&gdiplusToken, &input, nullptr);
    const INT_PTR result = DialogBoxParamA(platform::ExecutableModule(), MAKEINTRESOURCEA(IDD_MAIN),
                                           nullptr, ProbeDlgProc, 0);
    GdiplusShutdown(gdiplusToken);
    Report("result " + std::to_string(result));
    return result == -1 ? 1 : 0;
}
