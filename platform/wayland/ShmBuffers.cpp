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

std::unique_ptr<ShmBuffer> ShmBuffer::Create(ShmBufferSet& owner, wl_shm* shm, int width,
                                             int height) {
    // wl_shm takes a pool's size and a row's stride as 32-bit signed numbers; a larger buffer
    // would wrap round to a pool smaller than its pixels.
    constexpr auto MAXIMUM_POOL_BYTES =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) * 4 >
            MAXIMUM_POOL_BYTES / static_cast<std::size_t>(height)) {
        return nullptr;
    }
    const int stride = width * 4;
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd =
        memfd_create(QUORVANTIDE_PROGRAM_NAME "-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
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
    return std::unique_ptr<ShmBuffer>(
        new ShmBuffer(owner, buffer, static_cast<std::uint32_t*>(memory), bytes, width, height));
}

ShmBuffer::ShmBuffer(ShmBufferSet& owner, wl_buffer* buffer, std::uint32_t* memory,
                     std::size_t bytes, int width, int height)
    : owner_(owner),
      buffer_(buffer),
      memory_(memory),
      bytes_(bytes),
      width_(width),
      height_(height),
      stale_{0, 0, width, height} {
    wl_buffer_add_listener(buffer_, &LISTENER, this);
}

ShmBuffer::~ShmBuffer() {
    wl_buffer_destroy(buffer_);
    munmap(memory_, bytes_);
}

void ShmBuffer::onRelease() {
    busy_ = false;
    owner_.onRelease(this);
}

void ShmBuffer::addStale(const PixelRect& area) {
    stale_ = Enclosing(stale_, Intersection(area, PixelRect{0, 0, width_, height_}));
}

void ShmBuffer::refresh(const HDC__& pixels) {
    if (stale_.empty() || pixels.width != width_ || pixels.height != height_) {
        return;
    }
    const auto rowBytes = static_cast<std::size_t>(stale_.width) * 4;
    for (int row = stale_.y; row < stale_.y + stale_.height; ++row) {
        const auto* source = reinterpret_cast<const unsigned char*>(pixels.pixels) +
                             static_cast<std::ptrdiff_t>(row) * pixels.strideBytes;
        std::memcpy(memory_ + static_cast<std::ptrdiff_t>(row) * width_ + stale_.x,
                    reinterpret_cast<const std::uint32_t*>(source) + stale_.x, rowBytes);
    }
    stale_ = EMPTY_PIXEL_RECT;
}

void ShmBufferSet::resize(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    for (auto& buffer : buffers_) {
        if (buffer->busy()) {
            retired_.push_back(std::move(buffer));
        }
    }
    buffers_.clear();
}

void ShmBufferSet::addStale(const PixelRect& area) {
    for (const auto& buffer : buffers_) {
        buffer->addStale(area);
    }
}

ShmBuffer* ShmBufferSet::acquire() {
    auto released = std::find_if(buffers_.begin(), buffers_.end(),
                                 [](const auto& buffer) { return !buffer->busy(); });
    if (released != buffers_.end()) {
        return released->get();
    }
    if (buffers_.size() + retired_.size() >= MAX_BUFFERS) {
        return nullptr;
    }
    auto buffer = ShmBuffer::Create(*this, shm_, width_, height_);
    if (buffer == nullptr) {
        failed_ = true;
        return nullptr;
    }
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void ShmBufferSet::onRelease(ShmBuffer* buffer) {
    // A buffer of an old size is not filled again; its memory goes once the compositor is done.
    std::erase_if(retired_, [buffer](const auto& retired) { return retired.get() == buffer; });
    if (released_) {
        released_();
    }
}

}  // namespace platform
