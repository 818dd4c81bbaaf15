// The last image file's bytes and its decoded picture, kept so that a file read again with the
// very same content is not decoded again. The program reads its image afresh for every frame;
// most frames read what the frame before read.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <new>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"

namespace gdiplus_engine {

// Pictures larger than this are decoded every time rather than kept. Every picture within the
// engine's bounds fits: a file of at most 256 MiB and its 2^26 pixels of 4 bytes. A picture is
// kept until the next one or until its file goes away, so that a camera's photograph is decoded
// once, not on every frame.
inline constexpr std::size_t MAX_MEMO_BYTES = std::size_t{512} << 20;

// The buffer a file was read into waits for the next file up to this size; a larger one goes
// back to the system, so that a large picture's bytes are held once, not twice.
inline constexpr std::size_t MAX_WAITING_READ_BYTES = std::size_t{4} << 20;

// A file the size of the kept one is read and compared this many bytes at a time, each chunk
// while it is still in the nearest caches: a photograph read whole and compared after would go
// out to memory and back.
inline constexpr std::size_t COMPARE_CHUNK = std::size_t{64} << 10;

// Bytes read from a file start on a page boundary, as the page cache's copy of the file does. On
// some processors the kernel's copy into a buffer 1 to 31 bytes past a page boundary, where a
// large allocation lands, runs ten times slower: 350 us instead of 30 us for a 600 KB file.
inline constexpr std::size_t FILE_PAGE = 4096;
template <typename T>
struct PageAlignedAllocator {
    using value_type = T;
    PageAlignedAllocator() = default;
    template <typename U>
    explicit PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
    T* allocate(std::size_t count) {
        return static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{FILE_PAGE}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{FILE_PAGE}); }
    friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator&) {
        return true;
    }
};
using FileBytes = std::vector<unsigned char, PageAlignedAllocator<unsigned char>>;

// An open file read from its start: Read fills `into` with up to `size` next bytes and returns
// how many it gave, 0 at the end of the file or on an error.
class ByteSource {
  public:
    virtual std::size_t Read(unsigned char* into, std::size_t size) = 0;

  protected:
    ~ByteSource() = default;
};

class DecodeMemo {
  public:
    DecodeMemo() = default;
    ~DecodeMemo() { Forget(); }
    DecodeMemo(const DecodeMemo&) = delete;
    DecodeMemo& operator=(const DecodeMemo&) = delete;

    // DecodeImage of the file's first `size` bytes (fewer if it ends sooner), answered from the
    // kept picture when they equal the kept bytes exactly. On success `pixels` holds a new
    // reference; `shared` says whether the kept picture holds another, so that whoever draws
    // into the pixels must copy them first.
    GpStatus Load(ByteSource& file, std::size_t size, cairo_surface_t** pixels, bool& shared);

    // Lets go of the kept bytes and picture, and their memory (the file went away, or GDI+ shuts
    // down).
    void Forget();

  private:
    // How many of the file's bytes, read a chunk at a time, equal the kept ones: all `size` of
    // them, or fewer with the chunk that differs (or the file's end) left in chunk_.
    std::size_t ReadWhileKept(ByteSource& file, std::size_t size);
    // The file's bytes in incoming_: the `same` ones from the kept bytes, chunk_'s, the rest read.
    void ReadRest(ByteSource& file, std::size_t size, std::size_t same);
    GpStatus Decode(cairo_surface_t** pixels, bool& shared);

    FileBytes chunk_;
    std::size_t chunkFilled_ = 0;
    FileBytes incoming_;
    FileBytes keptBytes_;
    bool hasKept_ = false;
    GpStatus keptStatus_ = Ok;
    cairo_surface_t* keptPixels_ = nullptr;  // null when the kept bytes do not decode
};

// The engine's one memo; GDI+ runs on one thread.
DecodeMemo& ImageFileMemo();

}  // namespace gdiplus_engine
