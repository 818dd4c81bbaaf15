// The wl_shm buffers a surface is shown from. Each is shared memory of its own, which the
// compositor reads from the commit that attaches it until it releases it; the client writes only
// into a released one. A buffer remembers the part of the client's pixels that changed since it
// was last filled, so that filling it copies no more than that.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/PixelRect.h"

namespace platform {

class ShmBufferSet;

class ShmBuffer {
  public:
    // Null when the memory cannot be had; every pixel starts stale.
    static std::unique_ptr<ShmBuffer> Create(ShmBufferSet& owner, wl_shm* shm, int width,
                                             int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool busy() const { return busy_; }
    void markBusy() { busy_ = true; }

    // Notes that these pixels of the client's changed (device pixels).
    void addStale(const PixelRect& area);
    // Copies the stale part of pixels (of this buffer's size) in; nothing is stale afterwards.
    void refresh(const HDC__& pixels);

  private:
    ShmBuffer(ShmBufferSet& owner, wl_buffer* buffer, std::uint32_t* memory, std::size_t bytes,
              int width, int height);
    void onRelease();

    ShmBufferSet& owner_;
    wl_buffer* buffer_;
    std::uint32_t* memory_;
    std::size_t bytes_;
    int width_;
    int height_;
    bool busy_ = false;
    PixelRect stale_;

    static const wl_buffer_listener LISTENER;
};

// At most MAX_BUFFERS buffers of the surface's size, made as they are needed: one while the
// compositor releases each before the next present, a second or a third only when it holds more.
class ShmBufferSet {
  public:
    static constexpr std::size_t MAX_BUFFERS = 3;

    // released is called whenever the compositor gives a buffer back.
    ShmBufferSet(wl_shm* shm, std::function<void()> released)
        : shm_(shm), released_(std::move(released)) {}

    // The buffers of another size are given up (those the compositor still holds when it
    // releases them).
    void resize(int width, int height);
    // Notes that these pixels changed in the client's surface, for every buffer.
    void addStale(const PixelRect& area);
    // A released buffer of the current size, made if need be; null when the compositor holds as
    // many as there may be, or when no memory can be had (failed() then).
    ShmBuffer* acquire();
    bool failed() const { return failed_; }

  private:
    friend class ShmBuffer;
    void onRelease(ShmBuffer* buffer);

    wl_shm* shm_;
    std::function<void()> released_;
    int width_ = 0;
    int height_ = 0;
    bool failed_ = false;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    std::vector<std::unique_ptr<ShmBuffer>> retired_;
};

}  // namespace platform
