/*
 * Keeps a window's pixels in client memory and sends rectangles of them to the X server. The
 * constructor compares the visual with 32-bit 0xAARRGGBB: if they match, the drawn pixels are the
 * image itself, otherwise present converts them into the image first. Both cases try a shared
 * segment and fall back to XPutImage. The server reads a segment some time after a put is sent, so
 * the segment remembers its last put, and beforeDrawing must run before the pixels are written
 * again. With direct shared pixels, swapIn replaces the shown segment by a spare without copying.
 */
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

// Zero when the server lists no format of this depth, which then fails the comparison with 32 in
// pixelsMatchVisual.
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
        // A red mask of 0xF800 gives shift 11 and 5 bits.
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
    // Still null only when the visual needs conversion: drawing then goes to ownPixels_, and
    // present fills the image.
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
    // With shared memory the image belongs to the segment. Only the server's attachment ends here,
    // as the holder of a spare may keep its mapping beyond the surface.
    if (sharedMemory_) {
        detachSharedSegments();
    } else if (image_ != nullptr) {
        image_->data = nullptr;  // the vectors own it
        XDestroyImage(image_);
    }
}

// Depth 24 alone does not settle the layout, since a server may pack such pixels into 3 bytes;
// hence the check for 32 bits each.
bool ClientSurface::pixelsMatchVisual(const Visual* visual, int depth) const {
    return (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
           BitsPerPixelForDepth(connection_.display(), depth) == 32;
}

// The early returns free by hand what they made, because the segment does not own it yet. Once
// shmaddr and image_ are set the destructor does it, also when the attach fails.
std::shared_ptr<SharedSegment> SharedSegment::Create(X11Connection& connection, Visual* visual,
                                                     int depth, int width, int height) {
    Display* display = connection.display();
    std::shared_ptr<SharedSegment> segment(new SharedSegment);
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                    &segment->info_, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image == nullptr) {
        return nullptr;
    }
    const auto bytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    XShmSegmentInfo& info = segment->info_;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* memory = shmat(info.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(memory);
    info.readOnly = False;
    image->data = info.shmaddr;
    segment->image_ = image;
    {
        // The return value of XShmAttach does not tell whether the server could attach. A refusal,
        // as with a remote display, comes back as an X error, so the trap is asked as well.
        X11Connection::ErrorTrap trap(connection);
        segment->attached_ = XShmAttach(display, &info) != 0 && trap.succeeded();
    }
    // Marked for removal now, so that the segment goes away with the last process attached.
    shmctl(info.shmid, IPC_RMID, nullptr);
    return segment->attached_ ? segment : nullptr;
}

SharedSegment::~SharedSegment() {
    if (image_ != nullptr) {
        // Cleared because XDestroyImage frees the data it finds, and this is mapped memory that
        // shmdt releases.
        image_->data = nullptr;
        XDestroyImage(image_);
    }
    if (info_.shmaddr != nullptr) {
        shmdt(info_.shmaddr);
    }
}

void SharedSegment::detach(X11Connection& connection) {
    if (attached_ && !connection.failed()) {
        XShmDetach(connection.display(), &info_);
    }
    attached_ = false;
}

void SharedSegment::putImage(X11Connection& connection, Drawable drawable, GC gc,
                             const PixelRect& area) {
    // The False asks for no completion event. The request's serial is used instead, and must be
    // taken before another request is issued.
    XShmPutImage(connection.display(), drawable, gc, image_, area.x, area.y, area.x, area.y,
                 static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), False);
    lastPut_ = connection.lastRequest();
    connection.requests().expect(*lastPut_);
}

// Waiting for the latest put covers the earlier ones, as the server handles a connection's
// requests in order. With no put sent it returns at once.
void SharedSegment::awaitReading(X11Connection& connection) const {
    if (lastPut_) {
        connection.requests().confirm(*lastPut_);
    }
}

// On failure image_ and sharedMemory_ stay unset, so the constructor can go on to
// createPlainImage. Byte order matters only to direct pixels, since XPutPixel stores in the order
// the image declares.
bool ClientSurface::createSharedImage(Visual* visual, int depth) {
    Display* display = connection_.display();
    if (!XShmQueryExtension(display)) {
        return false;
    }
    // The server reads the segment in its own byte order, so shared pixels only when it is ours.
    if (direct_ && ImageByteOrder(display) != NativeByteOrder()) {
        return false;
    }
    shown_ = SharedSegment::Create(connection_, visual, depth, width_, height_);
    if (shown_ == nullptr) {
        return false;
    }
    visual_ = visual;
    depth_ = depth;
    image_ = shown_->image();
    sharedMemory_ = true;
    if (direct_) {
        pixels_ = shown_->pixels();
        strideBytes_ = image_->bytes_per_line;
    }
    return true;
}

std::shared_ptr<PresentableMemory> ClientSurface::makeSpare() {
    if (!sharedMemory_ || !direct_ || connection_.failed()) {
        return nullptr;
    }
    // One no one else holds any more serves again.
    for (const auto& spare : spares_) {
        // A count of one means that only spares_ holds it. Looking here before the limit lets a
        // full list still hand out a segment that was let go.
        if (spare.use_count() == 1) {
            return spare;
        }
    }
    if (spares_.size() >= MAX_SPARES) {
        return nullptr;
    }
    std::shared_ptr<SharedSegment> spare =
        SharedSegment::Create(connection_, visual_, depth_, width_, height_);
    // swapIn leaves strideBytes_ as it is, so a spare with another row length is refused.
    if (spare == nullptr || spare->image()->bytes_per_line != strideBytes_) {
        return nullptr;
    }
    spares_.push_back(spare);
    return spare;
}

bool ClientSurface::canShow(const PresentableMemory& memory) const {
    return std::any_of(spares_.begin(), spares_.end(),
                       [&memory](const auto& spare) { return spare.get() == &memory; });
}

std::shared_ptr<PresentableMemory> ClientSurface::swapIn(
    const std::shared_ptr<PresentableMemory>& memory) {
    auto spare = std::find_if(spares_.begin(), spares_.end(),
                              [&memory](const auto& s) { return s.get() == memory.get(); });
    if (spare == spares_.end() || connection_.failed()) {
        return nullptr;
    }
    // The former segment takes the spare's place in the list, so the number of spares does not
    // change. A device context taken earlier still points at the former pixels.
    std::swap(*spare, shown_);
    image_ = shown_->image();
    pixels_ = shown_->pixels();
    // By the time a frame is swapped in, the echo sent as it began has usually come back.
    (*spare)->awaitReading(connection_);
    return *spare;
}

void ClientSurface::createPlainImage(Visual* visual, int depth) {
    Display* display = connection_.display();
    if (direct_) {
        strideBytes_ = width_ * 4;
        ownPixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        pixels_ = ownPixels_.data();
        // The image borrows the vector's buffer, so ownPixels_ must not be reallocated while the
        // image lives.
        image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                              reinterpret_cast<char*>(pixels_), static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 32, strideBytes_);
        if (image_ != nullptr) {
            // Xlib converts from the client's byte order when the server's differs.
            image_->byte_order = NativeByteOrder();
        }
        return;
    }
    // A line length of 0 lets Xlib work it out, with rows padded to 32 bits: 5 pixels of 16 bits
    // take 12 bytes, not 10. Only then is the buffer's size known.
    image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
    if (image_ == nullptr) {
        return;
    }
    plainImageData_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                           static_cast<std::size_t>(height_));
    image_->data = plainImageData_.data();
}

// One XSync after all the detaches has the server handle them before the client's mappings can go.
void ClientSurface::detachSharedSegments() {
    shown_->detach(connection_);
    for (const auto& spare : spares_) {
        spare->detach(connection_);
    }
    if (!connection_.failed()) {
        XSync(connection_.display(), False);
    }
}

void ClientSurface::convertToImage(int x, int y, int width, int height) {
    auto scale = [](std::uint32_t channel, const ChannelLayout& layout) -> unsigned long {
        // For 5 bits at shift 11, 0xFF becomes 0xFF >> 3 = 31 and then 0xF800; a 10-bit channel is
        // shifted left by 2 instead.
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
        // Conversion overwrites the segment, so the wait for the server's reading happens here and
        // not in beforeDrawing, which passes over this case.
        if (sharedMemory_) {
            shown_->awaitReading(connection_);
        }
        convertToImage(shown.x, shown.y, shown.width, shown.height);
    }
    // Either is sent with the flush the modal loop makes before it waits for anything.
    if (sharedMemory_) {
        shown_->putImage(connection_, window_, gc_, shown);
    } else {
        // XPutImage copies the pixels into the request, so they may change as soon as it returns.
        XPutImage(connection_.display(), window_, gc_, image_, shown.x, shown.y, shown.x, shown.y,
                  static_cast<unsigned>(shown.width), static_cast<unsigned>(shown.height));
    }
}

void ClientSurface::beforeDrawing() {
    // Without shared memory the pixels are the client's own, copied as they are presented.
    if (sharedMemory_ && direct_ && !connection_.failed()) {
        shown_->awaitReading(connection_);
    }
}

}  // namespace platform
