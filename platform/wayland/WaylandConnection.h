// One connection to a Wayland compositor: the globals the dialog binds, the outputs with their
// scales, the seats, and libdecor's context on the same display. A protocol error or a lost
// compositor only marks the connection failed, so that the modal loop can end and say why.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/ConnectionFailure.h"

struct libdecor;
struct xdg_activation_v1;

namespace platform {

class WaylandSeat;
class WaylandInputTarget;

class WaylandConnection : public ConnectionFailure {
  public:
    // Connects with wl_display_connect(NULL) and binds the globals after one roundtrip. On
    // failure display() may be null; unopened() says what could not be opened and why, phrased
    // to follow "cannot open ".
    WaylandConnection();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool opened() const { return unopened_.empty(); }
    const std::string& unopened() const { return unopened_; }

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    std::uint32_t compositorVersion() const { return compositorVersion_; }
    wl_shm* shm() const { return shm_; }
    // Null where the compositor does not offer xdg_activation_v1.
    xdg_activation_v1* activation() const { return activation_; }
    libdecor* decorations() const { return decorations_; }

    // Fails the connection with libwayland's reason when the display reports an error.
    void checkDisplayError();

    // The scale an output has announced, from 1 to 8; 0 for an output this connection did not
    // bind (each binding of an output gets its own enter events, libdecor's too).
    int outputScale(const wl_output* output) const;
    // The largest scale among the outputs this connection bound; 1 without any.
    int largestOutputScale() const;
    // Called after an output's scale changed or an output went away.
    void setOutputsChanged(std::function<void()> outputsChanged) {
        outputsChanged_ = std::move(outputsChanged);
    }
    // Where the seats deliver keyboard and pointer input for this surface; null for none.
    void setInputTarget(wl_surface* surface, WaylandInputTarget* target);
    wl_surface* inputSurface() const { return inputSurface_; }
    WaylandInputTarget* inputTarget() const { return inputTarget_; }

  private:
    struct Output {
        WaylandConnection* connection;
        std::uint32_t name;
        wl_output* output;
        int scale;
        int pendingScale;
    };

    void connect();
    void bindGlobals();
    std::string missingGlobals() const;
    void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);
    void announceOutputsChanged();
    void addOutput(wl_registry* registry, std::uint32_t name, std::uint32_t version);

    static const wl_registry_listener REGISTRY_LISTENER;
    static const wl_output_listener OUTPUT_LISTENER;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    bool hasWmBase_ = false;
    xdg_activation_v1* activation_ = nullptr;
    libdecor* decorations_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::unique_ptr<WaylandSeat>> seats_;
    std::function<void()> outputsChanged_;
    wl_surface* inputSurface_ = nullptr;
    WaylandInputTarget* inputTarget_ = nullptr;
    std::string displayLabel_;
    std::string unopened_;
};

}  // namespace platform
