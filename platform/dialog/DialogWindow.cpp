#include "platform/dialog/DialogWindow.h"

#include <algorithm>

#include "platform/DeviceContextRelease.h"
#include "platform/PixelRect.h"
#include "platform/Utf8FromUtf16.h"
#include "platform/dialog/DialogLayout.h"
#include "platform/dialog/SystemColors.h"

namespace platform {

namespace {

// Non-owning pointers: the constructor adds a dialog and the destructor removes it, so an entry
// never outlives its object.
std::vector<DialogWindow*> liveDialogs;

}  // namespace

DialogWindow::DialogWindow(WindowSystem& system, DLGPROC dialogProc)
    : system_(system), dialogProc_(dialogProc), handle_{this} {
    liveDialogs.push_back(this);
}

DialogWindow::~DialogWindow() {
    std::erase(liveDialogs, this);
    // A device context still out outlives the window, which can show nothing for it any more.
    for (std::unique_ptr<HDC__>& dc : deviceContexts_) {
        dc->presentable = nullptr;
        DisposeDeviceContext(std::move(dc));
    }
}

DialogWindow* DialogWindow::FromHandle(HWND window) {
    // The handle is compared by address and never dereferenced, so null, a control's handle or the
    // handle of a destroyed dialog gives null.
    auto found = std::find_if(liveDialogs.begin(), liveDialogs.end(),
                              [window](DialogWindow* d) { return &d->handle_ == window; });
    return found != liveDialogs.end() ? *found : nullptr;
}

bool DialogWindow::create(const DialogTemplate& dialogTemplate) {
    // Laid out at 96 dpi, as Windows lays out a program that declares no awareness of the
    // screen's resolution; the window system shows it at the desktop's scale.
    font_ = CreateTemplateFont(dialogTemplate, LOGICAL_DOTS_PER_INCH);
    const DialogBaseUnits base = font_->baseUnits();
    const PixelRect frame = DialogRectInPixels(dialogTemplate, base);
    caption_ = *Utf8FromUtf16(dialogTemplate.caption, LoneSurrogate::Replace);
    window_ = system_.createWindow(WindowRequest{caption_, frame, COLOR_FACE}, *this);
    if (window_ == nullptr || system_.failed()) {
        return false;
    }
    client_ = RECT{0, 0, frame.width, frame.height};
    createControls(dialogTemplate, base);
    return !system_.failed();
}

void DialogWindow::end(INT_PTR result) {
    result_ = result;
    ended_ = true;
}

void DialogWindow::setTimer(UINT_PTR id, UINT periodMs, TIMERPROC timerProc) {
    timers_.set(id, periodMs, timerProc, TimerList::Clock::now());
}

// Held minimized, the dialog has no client area, as a minimized window has none on Windows.
RECT DialogWindow::clientRect() const {
    return minimized_ ? RECT{0, 0, 0, 0} : client_;
}

RECT DialogWindow::clippedToClient(const RECT& rect) const {
    return Intersection(rect, clientRect());
}

void DialogWindow::invalidate(const RECT* rect, bool erase) {
    update_.add(clippedToClient(rect != nullptr ? *rect : clientRect()));
    erasePending_ = erasePending_ || erase;
}

void DialogWindow::validate(const RECT* rect) {
    update_.remove(rect != nullptr ? *rect : clientRect());
    // While some area still waits for painting, the erase request must survive a partial
    // validation.
    if (update_.empty()) {
        erasePending_ = false;
    }
}

HDC DialogWindow::getDC() {
    HDC__ dc = window_->pixels();
    dc.presentable = this;
    std::unique_ptr<HDC__> out =
        spareDeviceContext_ != nullptr ? std::move(spareDeviceContext_) : std::make_unique<HDC__>();
    *out = dc;
    deviceContexts_.push_back(std::move(out));
    return deviceContexts_.back().get();
}

std::shared_ptr<PresentableMemory> DialogWindow::makeSpare() {
    return window_->makeSpare();
}

bool DialogWindow::canShow(const PresentableMemory& memory) const {
    return window_->canShow(memory);
}

std::shared_ptr<PresentableMemory> DialogWindow::swapIn(
    const std::shared_ptr<PresentableMemory>& memory) {
    std::shared_ptr<PresentableMemory> former = window_->swapIn(memory);
    if (former != nullptr) {
        renamePixels(former->pixels(), memory->pixels());
    }
    return former;
}

void DialogWindow::beforeDrawing(const DrawnPixels& drawn) {
    std::uint32_t* const before = window_->pixels().pixels;
    window_->beforeDrawing(drawn);
    renamePixels(before, window_->pixels().pixels);
}

UnmovedPixels DialogWindow::beforeDrawingOver(const DrawnPixels& drawn) {
    std::uint32_t* const before = window_->pixels().pixels;
    const UnmovedPixels unmoved = window_->beforeDrawingOver(drawn);
    renamePixels(before, window_->pixels().pixels);
    return unmoved;
}

void DialogWindow::beforeDrawing(const PixelRect& logical) {
    beforeDrawing(DrawnPixels{DeviceRect(logical, window_->pixels().scale)});
}

void DialogWindow::renamePixels(const std::uint32_t* from, std::uint32_t* to) {
    if (from == to) {
        return;
    }
    for (const auto& dc : deviceContexts_) {
        if (dc->pixels == from) {
            dc->pixels = to;
        }
    }
}

bool DialogWindow::releaseDC(HDC dc) {
    auto found =
        std::find_if(deviceContexts_.begin(), deviceContexts_.end(),
                     [dc](const std::unique_ptr<HDC__>& owned) { return owned.get() == dc; });
    if (found == deviceContexts_.end()) {
        return false;
    }
    CheckNoSurfaceOnReleasedDc(dc);
    // What is drawn from now on is not the window's to show in place of its pixels.
    dc->presentable = nullptr;
    // One that no surface counts on any more serves the next GetDC: a frame takes one and gives
    // it back, and need not allocate it each time.
    if (dc->gdiplusSurfaces == 0 && spareDeviceContext_ == nullptr) {
        spareDeviceContext_ = std::move(*found);
        DisposeDeviceContext(nullptr);
    } else {
        DisposeDeviceContext(std::move(*found));
    }
    deviceContexts_.erase(found);
    // Nobody sees a minimized dialog; it is painted afresh once restored.
    if (!minimized_) {
        window_->present(PixelRect{0, 0, client_.right, client_.bottom});
    }
    return true;
}

}  // namespace platform
