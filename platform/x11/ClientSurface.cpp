#include "platform/x11/ClientSurface.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>

namespace platform {

namespace {

int NativeByteOrder() {
    return std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
}

int BitsPerPixelForDepth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) {
            bits = formats[i].bits_per_pixel;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return bits;
}

}  // namespace

ClientSurface::ClientSurface(X11Connection& connection, Window window, int width, int height,
                             DeviceScale scale, std::uint32_t fillColor)
    : connection_(connection), window_(window), width_(width), height_(height), scale_(scale) {
    Display* display = connection_.display();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.visual->c_class != TrueColor) {
        return;
    }
    Visual* visual = attributes.visual;
    const int depth = attributes.depth;
    direct_ = pixelsMatchVisual(visual, depth);
    for (auto [layout, mask] :
         {std::pair{&red_, visual->red_mask}, std::pair{&green_, visual->green_mask},
          std::pair{&blue_, visual->blue_mask}}) {
        layout->mask = mask;
        layout->shift = std::countr_zero(mask);
        layout->bits = std::popcount(mask);
    }
    if (!createSharedImage(visual, depth)) {
        createPlainImage(visual, depth);
    }
    if (image_ == nullptr) {
        return;
    }
    if (pixels_ == nullptr) {
        strideBytes_ = width_ * 4;
        ownPixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                          fillColor);
        pixels_ = ownPixels_.data();
    } else {
        std::fill_n(pixels_, static_cast<std::size_t>(strideBytes_ / 4 * height_), fillColor);
    }
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display, window, GCGraphicsExposures, &values);
}

ClientSurface::~ClientSurface() {
    Display* display = connection_.display();
    if (gc_ != nullptr && !connection_.failed()) {
        XFreeGC(display, gc_);
    }
    if (sharedMemory_) {
        destroySharedImage();
    } else if (image_ != nullptr) {
        image_->data = nullptr;  // the vectors own it
        XDestroyImage(image_);
    }
}

bool ClientSurface::pixelsMatchVisual(const Visual* visual, int depth) const {
    return (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
           BitsPerPixelForDepth(connection_.display(), depth) == 32;
}

bool ClientSurface::createSharedImage(Visual* visual, int depth) {
    Display* display = connection_.display();
    if (!XShmQueryExtension(display)) {
        return false;
    }
    // The server reads the segment in its own byte order, so shared pixels only when it is ours.
    if (direct_ && ImageByteOrder(display) != NativeByteOrder()) {
        return false;
    }
    XImage* image =
        XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                        static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (image == nullptr) {
        return false;
    }
    const auto bytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* memory = shmat(segment_.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    segment_.shmaddr = static_cast<char*>(memory);
    segment_.readOnly = False;
    image->data = segment_.shmaddr;
    bool attached = false;
    {
        X11Connection::ErrorTrap trap(connection_);
        attached = XShmAttach(display, &segment_) != 0 && trap.succeeded();
    }
    // Marked for removal now, so that the segment goes away with the last process attached.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(segment_.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    image_ = image;
    sharedMemory_ = true;
    if (direct_) {
        pixels_ = reinterpret_cast<std::uint32_t*>(segment_.shmaddr);
        strideBytes_ = image->bytes_per_line;
    }
    return true;
}

void ClientSurface::createPlainImage(Visual* visual, int depth) {
    Display* display = connection_.display();
    if (direct_) {
        strideBytes_ = width_ * 4;
        ownPixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        pixels_ = ownPixels_.data();
        image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                              reinterpret_cast<char*>(pixels_), static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 32, strideBytes_);
        if (image_ != nullptr) {
            // Xlib converts from the client's byte order when the server's differs.
            image_->byte_order = NativeByteOrder();
        }
        return;
    }
    image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
    if (image_ == nullptr) {
        return;
    }
    plainImageData_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                           static_cast<std::size_t>(height_));
    image_->data = plainImageData_.data();
}

void ClientSurface::destroySharedImage() {
    if (!connection_.failed()) {
        XShmDetach(connection_.display(), &segment_);
        XSync(connection_.display(), False);
    }
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(segment_.shmaddr);
}

void ClientSurface::convertToImage(int x, int y, int width, int height) {
    auto scale = [](std::uint32_t channel, const ChannelLayout& layout) -> unsigned long {
        const unsigned long value =
            layout.bits >= 8 ? channel << (layout.bits - 8) : channel >> (8 - layout.bits);
        return (value << layout.shift) & layout.mask;
    };
    for (int row = y; row < y + height; ++row) {
        const std::uint32_t* line = pixels_ + row * (strideBytes_ / 4);
        for (int column = x; column < x + width; ++column) {
            const std::uint32_t argb = line[column];
            XPutPixel(image_, column, row,
                      scale((argb >> 16) & 0xFF, red_) | scale((argb >> 8) & 0xFF, green_) |
                          scale(argb & 0xFF, blue_));
        }
    }
}

void ClientSurface::present(const PixelRect& area) {
    const PixelRect shown = Intersection(area, PixelRect{0, 0, width_, height_});
    if (!usable() || connection_.failed() || shown.empty()) {
        return;
    }
    if (!direct_) {
        convertToImage(shown.x, shown.y, shown.width, shown.height);
    }
    Display* display = connection_.display();
    const auto w = static_cast<unsigned>(shown.width);
    const auto h = static_cast<unsigned>(shown.height);
    if (sharedMemory_) {
        XShmPutImage(display, window_, gc_, image_, shown.x, shown.y, shown.x, shown.y, w, h,
                     False);
        // The pixels are drawn on again at once; the server must have read them by then.
        connection_.sync();
    } else {
        // Sent with the flush the modal loop makes before it waits for anything.
        XPutImage(display, window_, gc_, image_, shown.x, shown.y, shown.x, shown.y, w, h);
    }
}

}  // namespace platform
