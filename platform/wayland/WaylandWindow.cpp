#include "platform/wayland/WaylandWindow.h"

#include <libdecor.h>

#include <algorithm>
#include <cstdlib>

#include "ProjectIdentity.h"
#include "platform/PixelRect.h"
#include "xdg-activation-v1-client-protocol.h"

namespace platform {

namespace {

// wl_surface.set_buffer_scale came with wl_compositor 3, damage_buffer with 4.
constexpr std::uint32_t BUFFER_SCALE_VERSION = 3;
constexpr std::uint32_t DAMAGE_BUFFER_VERSION = 4;

DeviceScale ScaleOf(int scale) {
    return DeviceScale{LOGICAL_DOTS_PER_INCH * scale};
}

// Value-initialised, for the reserved members after the ones this code sets.
libdecor_frame_interface FRAME_INTERFACE = [] {
    libdecor_frame_interface interface {};
    interface.configure = [](libdecor_frame* frame, libdecor_configuration* configuration,
                             void* window) {
        static_cast<WaylandWindow*>(window)->onConfigureFromDecorations(frame, configuration);
    };
    interface.close = [](libdecor_frame*, void* window) {
        static_cast<WaylandWindow*>(window)->onCloseFromDecorations();
    };
    interface.commit = [](libdecor_frame*, void* window) {
        static_cast<WaylandWindow*>(window)->onCommitFromDecorations();
    };
    interface.dismiss_popup = [](libdecor_frame*, const char*, void*) {};
    return interface;
}();

}  // namespace

const wl_surface_listener WaylandWindow::SURFACE_LISTENER = {
    .enter =
        [](void* window, wl_surface*, wl_output* output) {
            static_cast<WaylandWindow*>(window)->onOutputEntered(output);
        },
    .leave = [](void* window, wl_surface*,
                wl_output* output) { static_cast<WaylandWindow*>(window)->onOutputLeft(output); },
};

WaylandWindow::WaylandWindow(WaylandConnection& connection, const WindowRequest& request,
                             WindowEvents& events)
    : connection_(connection),
      events_(events),
      request_(request),
      buffers_(connection.shm(), [this] { commitPendingDamage(); }) {
    surface_ = wl_compositor_create_surface(connection_.compositor());
    wl_surface_add_listener(surface_, &SURFACE_LISTENER, this);
    connection_.setInputTarget(surface_, this);
    connection_.setOutputsChanged([this] { followOutputs(); });
    applyScale(wantedScale());
}

WaylandWindow::~WaylandWindow() {
    connection_.setInputTarget(nullptr, nullptr);
    connection_.setOutputsChanged(nullptr);
    if (frame_ != nullptr) {
        libdecor_frame_unref(frame_);
    }
    wl_surface_destroy(surface_);
    if (!connection_.failed()) {
        wl_display_flush(connection_.display());
    }
}

HDC__ WaylandWindow::pixels() const {
    return HDC__{currentPixels(), deviceWidth_, deviceHeight_, deviceWidth_ * 4, ScaleOf(scale_)};
}

std::uint32_t* WaylandWindow::currentPixels() const {
    return shown_ != nullptr ? shown_->pixels() : ownPixels_->pixels();
}

std::shared_ptr<PresentableMemory> WaylandWindow::makeSpare() {
    if (connection_.failed()) {
        return nullptr;
    }
    ShmBuffer* const spare = buffers_.acquire(shown_);
    if (spare == nullptr) {
        return nullptr;
    }
    // A bitmap's pixels from now on, nothing like the window's.
    spare->addStaleEverywhere();
    return buffers_.find(spare);
}

bool WaylandWindow::canShow(const PresentableMemory& memory) const {
    const std::shared_ptr<ShmBuffer> buffer = buffers_.find(&memory);
    if (buffer == nullptr || buffer.get() == shown_ || buffer->busy()) {
        return false;
    }
    // The engine may draw a bitmap in it from now on.
    buffer->addStaleEverywhere();
    return true;
}

std::shared_ptr<PresentableMemory> WaylandWindow::swapIn(
    const std::shared_ptr<PresentableMemory>& memory) {
    const std::shared_ptr<ShmBuffer> buffer = buffers_.find(memory.get());
    if (buffer == nullptr || buffer.get() == shown_ || buffer->busy() || connection_.failed()) {
        return nullptr;
    }
    std::shared_ptr<PresentableMemory> former;
    if (shown_ != nullptr) {
        former = buffers_.find(shown_);
    } else {
        former = std::move(ownPixels_);
    }
    shown_ = buffer.get();
    buffers_.addStaleEverywhere(shown_);
    return former;
}

void WaylandWindow::beforeDrawing(const DrawnPixels& drawn) {
    // Until the toplevel is configured nothing is shown, and the client's own pixels serve.
    const bool movable = shown_ != nullptr ? shown_->busy() : configured_;
    if (movable) {
        // A released buffer brought up to date takes the pixels, where there is one.
        if (ShmBuffer* const free = buffers_.acquire(shown_)) {
            free->refresh(currentPixels(), deviceWidth_ * 4);
            shown_ = free;
        } else if (shown_ != nullptr) {
            moveToOwnPixels();
        }
    }
    buffers_.addStale(drawn, shown_);
}

UnmovedPixels WaylandWindow::beforeDrawingOver(const DrawnPixels& drawn) {
    const bool movable = shown_ != nullptr && shown_->busy();
    ShmBuffer* const free = movable ? buffers_.acquire(shown_) : nullptr;
    if (free == nullptr) {
        beforeDrawing(drawn);
        return {};
    }
    const std::uint32_t* const held = currentPixels();
    free->refreshBesides(held, deviceWidth_ * 4, drawn, unmoved_);
    shown_ = free;
    buffers_.addStale(drawn, shown_);
    return UnmovedPixels{held, deviceWidth_ * 4, unmoved_};
}

// The whole of the held buffer, as today's copy would have it; it happens only while every
// buffer is held.
void WaylandWindow::moveToOwnPixels() {
    const std::size_t count =
        static_cast<std::size_t>(deviceWidth_) * static_cast<std::size_t>(deviceHeight_);
    if (ownPixels_ == nullptr) {
        ownPixels_ = std::make_shared<OwnPixels>();
    }
    ownPixels_->memory.assign(shown_->pixels(), shown_->pixels() + count);
    shown_ = nullptr;
}

void WaylandWindow::show() {
    frame_ = libdecor_decorate(connection_.decorations(), surface_, &FRAME_INTERFACE, this);
    if (frame_ == nullptr) {
        connection_.fail("libdecor cannot make the dialog a toplevel");
        return;
    }
    libdecor_frame_set_title(frame_, request_.caption.c_str());
    libdecor_frame_set_app_id(frame_, QUORVANTIDE_APP_ID);
    // A fixed size, which tiling compositors take as a dialog to float.
    const int width = request_.frame.width;
    const int height = request_.frame.height;
    libdecor_frame_set_min_content_size(frame_, width, height);
    libdecor_frame_set_max_content_size(frame_, width, height);
    // The caption Windows gives the dialog's style: a close box, no minimize or maximize box.
    // (libdecor 0.1's own frame still lays out those two, drawn unavailable, doing nothing.)
    libdecor_frame_unset_capabilities(
        frame_,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_MINIMIZE |
                                           LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_map(frame_);
    requestActivation();
}

// A launcher that hands the program an activation token asks that its window open with the
// focus; the token is for this window alone, so no child of the program inherits it.
void WaylandWindow::requestActivation() {
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    if (token == nullptr) {
        return;
    }
    if (*token != '\0' && connection_.activation() != nullptr) {
        xdg_activation_v1_activate(connection_.activation(), token, surface_);
    }
    unsetenv("XDG_ACTIVATION_TOKEN");
}

// Whatever size the compositor proposes (a maximised or fullscreen state proposes the output's),
// the dialog keeps its own, as it does on X11.
void WaylandWindow::onConfigureFromDecorations(libdecor_frame* frame,
                                               libdecor_configuration* configuration) {
    libdecor_state* state = libdecor_state_new(request_.frame.width, request_.frame.height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    followActivation(configuration);
    if (configured_) {
        // The acknowledgement takes effect with a commit; the pixels shown stay.
        wl_surface_commit(surface_);
        return;
    }
    configured_ = true;
    queued_.push_back([this] {
        events_.onExpose(PixelRect{0, 0, request_.frame.width, request_.frame.height});
    });
}

// Whether the toplevel is the active window is the compositor's word in each configure, the same
// that libdecor's title bar and a compositor's own show. The keyboard's enter and leave would not
// do: a seat may have no keyboard at all, and one comes and goes with its devices (every virtual
// keyboard's connection enters and leaves) while the window stays the active one.
void WaylandWindow::followActivation(libdecor_configuration* configuration) {
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    if (!libdecor_configuration_get_window_state(configuration, &state)) {
        return;
    }
    const bool active = (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0;
    if (active == active_) {
        return;
    }
    active_ = active;
    queued_.push_back([this, active] { events_.onActivation(active); });
}

void WaylandWindow::onCloseFromDecorations() {
    queued_.push_back([this] { events_.onCloseRequest(); });
}

void WaylandWindow::onCommitFromDecorations() {
    wl_surface_commit(surface_);
}

void WaylandWindow::onOutputEntered(wl_output* output) {
    if (connection_.outputScale(output) == 0 ||
        std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) {
        return;
    }
    outputs_.push_back(output);
    enteredAnOutput_ = true;
    followOutputs();
}

void WaylandWindow::onOutputLeft(wl_output* output) {
    std::erase(outputs_, output);
    followOutputs();
}

// The scale is delivered as an event of its own, so that the pixels handed out stay valid until
// the core hears that they changed.
void WaylandWindow::followOutputs() {
    std::erase_if(outputs_,
                  [this](wl_output* output) { return connection_.outputScale(output) == 0; });
    if (wantedScale() == scale_ || scaleChangeQueued_) {
        return;
    }
    scaleChangeQueued_ = true;
    queued_.push_back([this] {
        scaleChangeQueued_ = false;
        const int scale = wantedScale();
        if (scale != scale_) {
            applyScale(scale);
            events_.onScaleChange();
        }
    });
}

// The largest scale of the outputs the surface is on, so that it is sharp on each; off every
// output it keeps the one it has. A compositor tells which outputs those are only once the window
// shows, after its first frames: until then the largest scale of all the outputs (the one output's
// where there is one) saves those frames from being enlarged.
int WaylandWindow::wantedScale() const {
    if (connection_.compositorVersion() < BUFFER_SCALE_VERSION) {
        return scale_;
    }
    if (!enteredAnOutput_) {
        return connection_.largestOutputScale();
    }
    if (outputs_.empty()) {
        return scale_;
    }
    int scale = 1;
    for (wl_output* output : outputs_) {
        scale = std::max(scale, connection_.outputScale(output));
    }
    return scale;
}

void WaylandWindow::applyScale(int scale) {
    scale_ = scale;
    const DeviceScale device = ScaleOf(scale);
    deviceWidth_ = device.DeviceEdge(request_.frame.width);
    deviceHeight_ = device.DeviceEdge(request_.frame.height);
    if (ownPixels_ == nullptr) {
        ownPixels_ = std::make_shared<OwnPixels>();
    }
    ownPixels_->memory.assign(
        static_cast<std::size_t>(deviceWidth_) * static_cast<std::size_t>(deviceHeight_),
        request_.fillColor);
    shown_ = nullptr;
    buffers_.resize(deviceWidth_, deviceHeight_);
    buffers_.addStaleEverywhere(nullptr);
    pendingDamage_ = EMPTY_PIXEL_RECT;
}

void WaylandWindow::present(const PixelRect& area) {
    const PixelRect logical =
        Intersection(area, PixelRect{0, 0, request_.frame.width, request_.frame.height});
    if (logical.empty() || connection_.failed()) {
        return;
    }
    pendingDamage_ = Enclosing(pendingDamage_, DeviceRect(logical, ScaleOf(scale_)));
    commitPendingDamage();
}

// Shows what was presented since the last commit: the buffer that holds the pixels as it is, or
// the client's own pixels copied into a buffer the compositor has released. With none released
// the pixels wait, and the next release shows them. A buffer the compositor still holds has not
// changed since it was committed: nothing is new.
void WaylandWindow::commitPendingDamage() {
    if (!configured_ || pendingDamage_.empty() || connection_.failed()) {
        return;
    }
    ShmBuffer* buffer = shown_;
    if (buffer != nullptr && buffer->busy()) {
        pendingDamage_ = EMPTY_PIXEL_RECT;
        return;
    }
    if (buffer == nullptr) {
        buffer = buffers_.acquire(nullptr);
        if (buffer == nullptr) {
            if (buffers_.failed()) {
                connection_.fail("cannot allocate shared memory for the dialog's pixels");
            }
            return;
        }
        buffer->refresh(currentPixels(), deviceWidth_ * 4);
    }
    if (bufferScaleShown_ != scale_) {
        wl_surface_set_buffer_scale(surface_, scale_);
        bufferScaleShown_ = scale_;
        pendingDamage_ = PixelRect{0, 0, deviceWidth_, deviceHeight_};
    }
    wl_surface_attach(surface_, buffer->buffer(), 0, 0);
    damageSurface(pendingDamage_);
    wl_surface_commit(surface_);
    buffer->markBusy();
    pendingDamage_ = EMPTY_PIXEL_RECT;
}

void WaylandWindow::damageSurface(const PixelRect& device) {
    if (connection_.compositorVersion() >= DAMAGE_BUFFER_VERSION) {
        wl_surface_damage_buffer(surface_, device.x, device.y, device.width, device.height);
        return;
    }
    // Older compositors take damage in the surface's logical pixels.
    const PixelRect logical = LogicalRectEnclosing(device, ScaleOf(scale_));
    wl_surface_damage(surface_, logical.x, logical.y, logical.width, logical.height);
}

bool WaylandWindow::deliverQueuedEvent() {
    if (queued_.empty()) {
        return false;
    }
    auto event = std::move(queued_.front());
    queued_.pop_front();
    event();
    return true;
}

void WaylandWindow::pointerPressed(int x, int y) {
    queued_.push_back([this, x, y] { events_.onPointerPress(x, y); });
}

void WaylandWindow::pointerMoved(int x, int y) {
    queued_.push_back([this, x, y] { events_.onPointerMotion(x, y); });
}

void WaylandWindow::pointerReleased(int x, int y) {
    queued_.push_back([this, x, y] { events_.onPointerRelease(x, y); });
}

void WaylandWindow::keyPressed(std::uint32_t keysym, unsigned modifiers) {
    queued_.push_back([this, keysym, modifiers] { events_.onKeyPress(keysym, modifiers); });
}

void WaylandWindow::keyReleased(std::uint32_t keysym, unsigned modifiers) {
    queued_.push_back([this, keysym, modifiers] { events_.onKeyRelease(keysym, modifiers); });
}

}  // namespace platform
