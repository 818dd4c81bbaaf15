/*
 * Keeps a small set of shared-memory pixel buffers that the compositor reads, and brings each up
 * to date by copying only stale columns. A caller sizes the set, acquires a buffer, refreshes it
 * from the window's pixels and marks it busy when it is shown; the release event clears that mark,
 * drops retired buffers and calls back the set's user. Changes to the window's pixels collect in
 * the buffers as stale spans until a refresh uses them up. Ownership is shared through shared_ptr,
 * whose use count decides whether a buffer may be reused or dropped.
 */
#include "platform/wayland/ShmBuffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "ProjectIdentity.h"
#include "platform/PixelRect.h"

namespace platform {

const wl_buffer_listener ShmBuffer::LISTENER = {
    .release = [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->onRelease(); },
};

std::shared_ptr<ShmBuffer> ShmBuffer::Create(ShmBufferSet& owner, wl_shm* shm, int width,
                                             int height) {
    // wl_shm takes a pool's size and a row's stride as 32-bit signed numbers; a larger buffer
    // would wrap round to a pool smaller than its pixels.
    constexpr auto MAXIMUM_POOL_BYTES =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // Dividing the limit by the height avoids a product that could itself overflow. A width of
    // 30000 and a height of 20000 give 120000 > 107374 (2147483647 / 20000), so no buffer is made;
    // 1920 by 1080 gives 7680 against 1988410 and passes.
    if (width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) * 4 >
            MAXIMUM_POOL_BYTES / static_cast<std::size_t>(height)) {
        return nullptr;
    }
    const int stride = width * 4;
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // Without MFD_ALLOW_SEALING the file would start out closed to further seals, and the
    // F_ADD_SEALS below would fail.
    const int fd =
        memfd_create(QUORVANTIDE_PROGRAM_NAME "-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
    // Starting from MAP_FAILED lets a failed ftruncate and a failed mmap leave by the same exit,
    // which closes the file.
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // The compositor maps the file too; sealed, it cannot be shrunk under either side.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on both sides.
    wl_shm_pool_destroy(pool);
    close(fd);
    return std::shared_ptr<ShmBuffer>(
        new ShmBuffer(owner, buffer, static_cast<std::uint32_t*>(memory), bytes, width, height));
}

ShmBuffer::ShmBuffer(ShmBufferSet& owner, wl_buffer* buffer, std::uint32_t* memory,
                     std::size_t bytes, int width, int height)
    : owner_(&owner),
      buffer_(buffer),
      memory_(memory),
      bytes_(bytes),
      width_(width),
      height_(height),
      stale_(static_cast<std::size_t>(height), RowSpan{0, 0}) {
    wl_buffer_add_listener(buffer_, &LISTENER, this);
}

ShmBuffer::~ShmBuffer() {
    detach();
    munmap(memory_, bytes_);
}

// Can be called twice: the set's destructor calls it, and so does the buffer's own once its last
// holder lets go. Clearing owner_ keeps a buffer that outlives its set from calling into it.
void ShmBuffer::detach() {
    if (buffer_ != nullptr) {
        wl_buffer_destroy(buffer_);
        buffer_ = nullptr;
    }
    owner_ = nullptr;
}

// busy_ falls first because the set tests it when it drops retired buffers. That may destroy this
// very buffer, so nothing here may touch a member after the call.
void ShmBuffer::onRelease() {
    busy_ = false;
    if (owner_ != nullptr) {
        owner_->onRelease();
    }
}

void ShmBuffer::addStale(const DrawnPixels& drawn) {
    if (staleEverywhere_) {
        return;
    }
    const PixelRect box = Intersection(drawn.box, PixelRect{0, 0, width_, height_});
    for (int row = box.y; row < box.y + box.height; ++row) {
        int left = box.x;
        int right = box.x + box.width;
        if (!drawn.rows.empty()) {
            // rows is indexed from the unclipped box: with drawn.box.y at -5, buffer row 0 reads
            // rows[5].
            const RowSpan& span = drawn.rows[static_cast<std::size_t>(row - drawn.box.y)];
            left = std::max(left, span.left);
            right = std::min(right, span.right);
        }
        if (left < right) {
            RowSpan& stale = stale_[static_cast<std::size_t>(row)];
            if (stale.left >= stale.right) {
                stale = RowSpan{left, right};
            } else {
                // One span must cover both, so a gap between them becomes stale too: 10 to 20
                // joined with 50 to 60 gives 10 to 60.
                stale = RowSpan{std::min(stale.left, left), std::max(stale.right, right)};
            }
        }
    }
}

void ShmBuffer::addStaleEverywhere() {
    if (!staleEverywhere_) {
        std::fill(stale_.begin(), stale_.end(), RowSpan{0, 0});
        staleEverywhere_ = true;
    }
}

void ShmBuffer::refreshBesides(const std::uint32_t* pixels, int strideBytes,
                               const DrawnPixels& drawn, std::vector<RowSpan>& unmoved) {
    if (staleEverywhere_) {
        // The flag is spelt out as full-width spans, since the rows left to the drawer have to be
        // taken out one by one.
        std::fill(stale_.begin(), stale_.end(), RowSpan{0, width_});
        staleEverywhere_ = false;
    }
    const PixelRect box = Intersection(drawn.box, PixelRect{0, 0, width_, height_});
    // Sized by the unclipped height, so that rows cut off by the buffer's edge keep an empty span
    // and the indexes match drawn.rows.
    unmoved.assign(static_cast<std::size_t>(std::max(drawn.box.height, 0)), RowSpan{0, 0});
    for (int row = box.y; row < box.y + box.height; ++row) {
        const auto at = static_cast<std::size_t>(row - drawn.box.y);
        const bool drawnOn = drawn.rows.empty() || drawn.rows[at].left < drawn.rows[at].right;
        RowSpan& stale = stale_[static_cast<std::size_t>(row)];
        if (drawnOn && stale.left < stale.right) {
            // The whole stale span goes to the drawer, even the columns outside its own: with 0 to
            // 100 stale and 40 to 60 drawn, unmoved gets 0 to 100 and refresh skips the row.
            unmoved[at] = stale;
            stale = RowSpan{0, 0};
        }
    }
    refresh(pixels, strideBytes);
}

void ShmBuffer::refresh(const std::uint32_t* pixels, int strideBytes) {
    if (staleEverywhere_) {
        refreshEverywhere(pixels, strideBytes);
        return;
    }
    for (int row = 0; row < height_; ++row) {
        RowSpan& stale = stale_[static_cast<std::size_t>(row)];
        if (stale.left < stale.right) {
            const auto* source = reinterpret_cast<const unsigned char*>(pixels) +
                                 static_cast<std::ptrdiff_t>(row) * strideBytes;
            std::memcpy(memory_ + static_cast<std::ptrdiff_t>(row) * width_ + stale.left,
                        reinterpret_cast<const std::uint32_t*>(source) + stale.left,
                        static_cast<std::size_t>(stale.right - stale.left) * 4);
            stale = RowSpan{0, 0};
        }
    }
}

// The rows are empty already while the whole buffer is stale.
void ShmBuffer::refreshEverywhere(const std::uint32_t* pixels, int strideBytes) {
    for (int row = 0; row < height_; ++row) {
        std::memcpy(memory_ + static_cast<std::ptrdiff_t>(row) * width_,
                    reinterpret_cast<const unsigned char*>(pixels) +
                        static_cast<std::ptrdiff_t>(row) * strideBytes,
                    static_cast<std::size_t>(width_) * 4);
    }
    staleEverywhere_ = false;
}

ShmBufferSet::~ShmBufferSet() {
    for (const auto& buffer : buffers_) {
        buffer->detach();
    }
    for (const auto& buffer : retired_) {
        buffer->detach();
    }
}

void ShmBufferSet::resize(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    for (auto& buffer : buffers_) {
        retired_.push_back(std::move(buffer));
    }
    buffers_.clear();
    forgetRetired();
}

// A buffer of an old size is not filled again; it goes once the compositor and the engine are
// done with it.
void ShmBufferSet::forgetRetired() {
    // A use count of 1 is the set's own reference, so nobody else can still be drawing into the
    // memory.
    std::erase_if(retired_,
                  [](const auto& retired) { return !retired->busy() && retired.use_count() == 1; });
}

void ShmBufferSet::addStale(const DrawnPixels& drawn, const ShmBuffer* except) {
    for (const auto& buffer : buffers_) {
        if (buffer.get() != except) {
            buffer->addStale(drawn);
        }
    }
}

void ShmBufferSet::addStaleEverywhere(const ShmBuffer* except) {
    for (const auto& buffer : buffers_) {
        if (buffer.get() != except) {
            buffer->addStaleEverywhere();
        }
    }
}

ShmBuffer* ShmBufferSet::acquire(const ShmBuffer* except) {
    // A buffer that could not be made for an earlier asker, which made do without, is no reason
    // for this one to give up.
    failed_ = false;
    forgetRetired();
    auto released = std::find_if(buffers_.begin(), buffers_.end(), [except](const auto& buffer) {
        return buffer.get() != except && !buffer->busy() && buffer.use_count() == 1;
    });
    if (released != buffers_.end()) {
        return released->get();
    }
    // Retired buffers still count: with two of them held by the compositor and one current buffer
    // in use, the caller gets null while failed() stays false, and can ask again after a release.
    if (buffers_.size() + retired_.size() >= MAX_BUFFERS) {
        return nullptr;
    }
    auto buffer = ShmBuffer::Create(*this, shm_, width_, height_);
    if (buffer == nullptr) {
        failed_ = true;
        return nullptr;
    }
    buffers_.push_back(std::move(buffer));
    // The pointer carries no ownership: until the caller marks the buffer busy or takes a share
    // through find(), another acquire may return it again.
    return buffers_.back().get();
}

std::shared_ptr<ShmBuffer> ShmBufferSet::find(const PresentableMemory* memory) const {
    auto found = std::find_if(buffers_.begin(), buffers_.end(),
                              [memory](const auto& buffer) { return buffer.get() == memory; });
    return found != buffers_.end() ? *found : nullptr;
}

// Retired buffers go first, so that a callback that calls acquire finds their places free.
void ShmBufferSet::onRelease() {
    forgetRetired();
    if (released_) {
        released_();
    }
}

}  // namespace platform
