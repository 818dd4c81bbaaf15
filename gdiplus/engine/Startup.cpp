// GDI+'s start and end. The engine needs no background thread and starts none; the token is an
// opaque non-zero number.
#include "gdiplus/engine/DecodeMemo.h"
#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/KeptImageFile.h"
#include "gdiplus/engine/PresentSwap.h"

namespace gdiplus_engine {
namespace {

// GDI+ counts its start-ups: each successful GdiplusStartup needs its own GdiplusShutdown.
int startCount = 0;
constexpr ULONG_PTR STARTUP_TOKEN = 0x51;

}  // namespace

bool IsStarted() {
    return startCount > 0;
}

}  // namespace gdiplus_engine

extern "C" GpStatus WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                          GdiplusStartupOutput* output) {
    if (token == nullptr || input == nullptr) {
        return InvalidParameter;
    }
    // A caller that suppresses the background thread must take the hooks that replace it; the
    // engine has no such thread and offers no hooks.
    if (input->SuppressBackgroundThread) {
        return output == nullptr ? InvalidParameter : NotImplemented;
    }
    if (input->GdiplusVersion != 1) {
        return UnsupportedGdiplusVersion;
    }
    ++gdiplus_engine::startCount;
    *token = gdiplus_engine::STARTUP_TOKEN;
    return Ok;
}

extern "C" void WINAPI GdiplusShutdown(ULONG_PTR token) {
    if (token == gdiplus_engine::STARTUP_TOKEN && gdiplus_engine::startCount > 0) {
        --gdiplus_engine::startCount;
        if (gdiplus_engine::startCount == 0) {
            gdiplus_engine::ImageFileMemo().Forget();
            gdiplus_engine::ImageFileKept().Forget();
            gdiplus_engine::ReleaseKeptShowableMemory();
            gdiplus_engine::ReleaseKeptBitmapMemory();
            gdiplus_engine::ReleaseKeptDeviceContextSurface();
        }
    }
}
