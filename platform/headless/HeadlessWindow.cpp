/*
 * Implements windows in memory and the Win32 calls that act on them. A window's handle is the
 * address of its State; each call that reads or changes a window looks that address up in the list
 * of live windows and fails when it is not there. GetDC lends out the surface's own device
 * context, so drawing lands in the pixels that readPixels later converts. The tick script and the
 * record of dialog calls belong to the process, not to a window, and so carry over from one window
 * to the next.
 */
#include "platform/headless/HeadlessWindow.h"

#include <algorithm>
#include <deque>

#include "platform/PixelRect.h"
#include "platform/Premultiply.h"
#include "platform/headless/HeadlessSurface.h"

namespace platform::headless {

struct Window::State {
    // The order of width, height, scale and surface matters: members are initialized in the order
    // declared, and the surface is sized from the clamped width and height and the accepted scale.
    int width;
    int height;
    DeviceScale scale;
    Surface surface;
    // The update region, kept as its bounding rectangle: what the tests ask is whether a
    // repaint is pending, and a full-client validation must empty it.
    bool updatePending = false;
    // Within the client area and meaningful only while updatePending is set; all zero otherwise.
    RECT update{};
    bool eraseRequested = false;
    int invalidateCount = 0;
    int getDcCount = 0;
    int releaseDcCount = 0;

    State(int w, int h, DeviceScale s)
        : width(std::max(w, 0)),
          height(std::max(h, 0)),
          scale(Surface::Supports(s) ? s : DeviceScale{}),
          surface(scale.DeviceEdge(width), scale.DeviceEdge(height), scale) {}
};

namespace {

// Pointers that are not owned: the Window constructor adds its state and the destructor takes it
// out.
std::vector<Window::State*>& LiveWindows() {
    static std::vector<Window::State*> windows;
    return windows;
}

// The window behind a handle, or null for a handle that names no live headless window.
Window::State* StateOf(HWND handle) {
    const auto& windows = LiveWindows();
    // Only the pointer's value is compared; the handle is not read through until it is found, so
    // one left from a destroyed window gives null.
    const auto found =
        std::find(windows.begin(), windows.end(), reinterpret_cast<Window::State*>(handle));
    return found == windows.end() ? nullptr : *found;
}

// Divides by alpha, rounding to nearest: a channel of 64 at alpha 128 gives (64 * 255 + 64) / 128
// = 128. Alpha 0 has no colour to recover and would divide by zero. The cap at 255 keeps a channel
// larger than its alpha from spilling into the bits of the next one.
std::uint32_t Unpremultiply(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    if (alpha == 0) {
        return 0;
    }
    auto channel = [&](int shift) {
        const std::uint32_t value = (argb >> shift) & 0xFFu;
        return std::min(255u, (value * 255u + alpha / 2u) / alpha) << shift;
    };
    return alpha << 24 | channel(16) | channel(8) | channel(0);
}

RECT ClientRect(const Window::State& window) {
    return RECT{0, 0, window.width, window.height};
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

struct TickScript {
    std::deque<DWORD> readings;
    DWORD last = 0;
    DWORD stepAfter = 0;
    // Set by the first reading. Until then last is a starting value that has not been returned, so
    // stepAfter is not added to it.
    bool started = false;
    int readCount = 0;
};

TickScript& Ticks() {
    static TickScript script;
    return script;
}

}  // namespace

bool SupportsDeviceScale(const DeviceScale& scale) {
    return Surface::Supports(scale);
}

Window::Window(int width, int height, std::uint32_t fillArgb, DeviceScale scale)
    : state_(std::make_unique<State>(width, height, scale)) {
    // Null for a window with an empty side, which has nothing to fill but is still registered and
    // has a working handle.
    if (std::uint32_t* pixels = state_->surface.pixels()) {
        std::fill_n(
            pixels,
            static_cast<std::size_t>(deviceWidth()) * static_cast<std::size_t>(deviceHeight()),
            Premultiply(fillArgb));
    }
    LiveWindows().push_back(state_.get());
}

Window::~Window() {
    // Runs before state_ is freed, so the list never holds a pointer to a destroyed state.
    std::erase(LiveWindows(), state_.get());
}

HWND Window::handle() const {
    return reinterpret_cast<HWND>(state_.get());
}

int Window::width() const {
    return state_->width;
}

int Window::height() const {
    return state_->height;
}

const DeviceScale& Window::scale() const {
    return state_->scale;
}

int Window::deviceWidth() const {
    // The same calculation that sized the surface; the fill and readPixels count on it to stay
    // within the buffer.
    return state_->scale.DeviceEdge(state_->width);
}

int Window::deviceHeight() const {
    return state_->scale.DeviceEdge(state_->height);
}

std::vector<std::uint32_t> Window::readPixels() const {
    const std::uint32_t* pixels = state_->surface.pixels();
    if (pixels == nullptr) {
        return {};
    }
    state_->surface.flush();
    std::vector<std::uint32_t> result(pixels,
                                      pixels + static_cast<std::size_t>(deviceWidth()) *
                                                   static_cast<std::size_t>(deviceHeight()));
    std::transform(result.begin(), result.end(), result.begin(), Unpremultiply);
    return result;
}

bool Window::repaintPending() const {
    return state_->updatePending;
}

bool Window::eraseRequested() const {
    return state_->eraseRequested;
}

int Window::invalidateCount() const {
    return state_->invalidateCount;
}

int Window::getDcCount() const {
    return state_->getDcCount;
}

int Window::releaseDcCount() const {
    return state_->releaseDcCount;
}

void ScriptTickCount(std::vector<DWORD> readings, DWORD stepAfter) {
    // Replaces the whole script, so the last reading, the started flag and the read count begin
    // again too.
    Ticks() = TickScript{.readings = {readings.begin(), readings.end()}, .stepAfter = stepAfter};
}

int TickCountReadCount() {
    return Ticks().readCount;
}

DialogCalls& RecordedDialogCalls() {
    static DialogCalls calls;
    return calls;
}

}  // namespace platform::headless

using WindowState = platform::headless::Window::State;
using platform::headless::ClientRect;
using platform::headless::Contains;
using platform::headless::DialogCalls;
using platform::headless::RecordedDialogCalls;
using platform::headless::StateOf;
using platform::headless::Ticks;
using platform::headless::TickScript;

extern "C" {

HDC WINAPI GetDC(HWND window) {
    WindowState* state = StateOf(window);
    if (state == nullptr) {
        return nullptr;
    }
    ++state->getDcCount;
    return state->surface.deviceContext();
}

INT WINAPI ReleaseDC(HWND window, HDC dc) {
    WindowState* state = StateOf(window);
    // Only the window's own device context counts as released. Any other returns 0 and leaves the
    // count alone, so outstandingDcs still shows the one not given back.
    if (state == nullptr || dc == nullptr || dc != state->surface.deviceContext()) {
        return 0;
    }
    state->surface.checkReleasedDeviceContext();
    ++state->releaseDcCount;
    return 1;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    const WindowState* state = StateOf(window);
    if (state == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = ClientRect(*state);
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    WindowState* state = StateOf(window);
    if (state == nullptr) {
        return FALSE;
    }
    // Counted before clipping, so a call whose rectangle lies outside the client area counts
    // although it marks nothing.
    ++state->invalidateCount;
    const RECT client = ClientRect(*state);
    const RECT marked = rect == nullptr ? client : Intersection(*rect, client);
    if (IsEmpty(marked)) {
        return TRUE;
    }
    // Marking (0,0)-(10,10) and then (50,50)-(60,60) leaves (0,0)-(60,60) pending, which takes in
    // area that neither call named.
    state->update = state->updatePending ? Enclosing(state->update, marked) : marked;
    state->updatePending = true;
    state->eraseRequested = erase != FALSE;
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect) {
    WindowState* state = StateOf(window);
    if (state == nullptr) {
        return FALSE;
    }
    // A partial validation leaves the bounding rectangle as it is: still pending, as on a real
    // window where part of the region would remain.
    if (rect == nullptr || Contains(*rect, state->update)) {
        state->updatePending = false;
        state->update = RECT{};
    }
    return TRUE;
}

DWORD WINAPI GetTickCount(void) {
    TickScript& script = Ticks();
    ++script.readCount;
    // Readings 100 and 200 with stepAfter 16 give 100, 200, 216, 232.
    if (!script.readings.empty()) {
        script.last = script.readings.front();
        script.readings.pop_front();
        script.started = true;
    } else if (script.started) {
        script.last += script.stepAfter;  // unsigned: wraps like the real counter
    } else {
        // The first reading without a list is last as it stands, 0; steps begin with the second,
        // so stepAfter 5 gives 0, 5, 10.
        script.started = true;
    }
    return script.last;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    RecordedDialogCalls().timers.push_back({window, id, elapse, timerProc});
    return id;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    RecordedDialogCalls().endDialogs.push_back({dialog, result});
    return TRUE;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
    DialogCalls& calls = RecordedDialogCalls();
    calls.dialogBoxes.push_back({instance, templateName, owner, dialogProc, initParam});
    return calls.dialogBoxResult;
}

}  // extern "C"
