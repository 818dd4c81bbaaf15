// The wl_shm buffers a surface is shown from. Each is shared memory of its own, which the
// compositor reads from the commit that attaches it until it releases it; the client writes only
// into a released one. The window's pixels may live in one of them, and a frame's bitmap may be
// drawn in another (PresentableMemory), which the window then shows without a copy. A buffer
// remembers, row by row, where it differs from the window's pixels, so that bringing it up to
// date copies no more than that.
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

class ShmBuffer final : public PresentableMemory {
  public:
    // Null when the memory cannot be had; every pixel starts stale.
    static std::shared_ptr<ShmBuffer> Create(ShmBufferSet& owner, wl_shm* shm, int width,
                                             int height);
    ~ShmBuffer() override;
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    std::uint32_t* pixels() const override { return memory_; }
    wl_buffer* buffer() const { return buffer_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int strideBytes() const { return width_ * 4; }
    bool busy() const { return busy_; }
    void markBusy() { busy_ = true; }

    // Notes that the window's pixels change there (device pixels), or everywhere.
    void addStale(const DrawnPixels& drawn);
    void addStaleEverywhere();
    // Copies the stale part of `pixels` (of this buffer's size, `strideBytes` to a row) in;
    // nothing is stale afterwards.
    void refresh(const std::uint32_t* pixels, int strideBytes);
    // refresh, but for the stale columns of the rows `drawn` writes, which are left to its
    // drawer: `unmoved` gets them, a span to each row of drawn.box.
    void refreshBesides(const std::uint32_t* pixels, int strideBytes, const DrawnPixels& drawn,
                        std::vector<RowSpan>& unmoved);
    // Ends the buffer on the compositor's side; the memory stays while anyone holds it.
    void detach();

  private:
    ShmBuffer(ShmBufferSet& owner, wl_buffer* buffer, std::uint32_t* memory, std::size_t bytes,
              int width, int height);
    void onRelease();
    void refreshEverywhere(const std::uint32_t* pixels, int strideBytes);

    ShmBufferSet* owner_;
    wl_buffer* buffer_;
    std::uint32_t* memory_;
    std::size_t bytes_;
    int width_;
    int height_;
    bool busy_ = false;
    // One span a row: the columns where the buffer may differ from the window's pixels. While
    // the whole buffer is stale the rows are all empty and the flag says it, so that marking a
    // buffer stale everywhere, as every swapped frame does for each buffer, costs nothing.
    std::vector<RowSpan> stale_;
    bool staleEverywhere_ = true;

    static const wl_buffer_listener LISTENER;
};

// At most MAX_BUFFERS buffers, made as they are needed: two while the compositor releases each
// once the next is shown, a third for a frame's bitmap drawn while the window's pixels move from
// one to the other.
class ShmBufferSet {
  public:
    static constexpr std::size_t MAX_BUFFERS = 3;

    // released is called whenever the compositor gives a buffer back.
    ShmBufferSet(wl_shm* shm, std::function<void()> released)
        : shm_(shm), released_(std::move(released)) {}
    // The buffers end on the compositor's side; those the engine holds keep their memory.
    ~ShmBufferSet();
    ShmBufferSet(const ShmBufferSet&) = delete;
    ShmBufferSet& operator=(const ShmBufferSet&) = delete;

    // The buffers of another size are given up, each once the compositor has released it and
    // nobody else holds it.
    void resize(int width, int height);
    // Notes that the window's pixels change there, for every buffer but `except`.
    void addStale(const DrawnPixels& drawn, const ShmBuffer* except);
    void addStaleEverywhere(const ShmBuffer* except);
    // A buffer of the current size, other than `except`, that the compositor has released and
    // nobody else holds, made if need be; null when there is none to be had, or when no memory
    // can be had (failed() then, until the next call).
    ShmBuffer* acquire(const ShmBuffer* except);
    // The buffer of the current size that `memory` is, or null.
    std::shared_ptr<ShmBuffer> find(const PresentableMemory* memory) const;
    bool failed() const { return failed_; }

  private:
    friend class ShmBuffer;
    void onRelease();
    void forgetRetired();

    wl_shm* shm_;
    std::function<void()> released_;
    int width_ = 0;
    int height_ = 0;
    bool failed_ = false;
    std::vector<std::shared_ptr<ShmBuffer>> buffers_;
    std::vector<std::shared_ptr<ShmBuffer>> retired_;
};

}  // namespace platform
