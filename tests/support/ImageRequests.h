// What reaches the screen of a test's private X server from one client: the images it puts into
// its windows (core PutImage, MIT-SHM's ShmPutImage), counted by the server's RECORD extension as
// the server takes them, whatever the client does to send them.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <string>

namespace test_support {

class ImageRequestCounter {
  public:
    // Counts the image requests of the client that made clientWindow, from now on; recording()
    // says whether the server records them.
    ImageRequestCounter(const std::string& display, Window clientWindow);
    ~ImageRequestCounter();
    ImageRequestCounter(const ImageRequestCounter&) = delete;
    ImageRequestCounter& operator=(const ImageRequestCounter&) = delete;

    bool recording() const { return started_; }
    // The requests counted so far: all that the server has taken before this call.
    int count();

  private:
    static void Intercept(XPointer closure, XRecordInterceptData* data);
    void take();

    // RECORD wants a connection of its own for the recorded data, apart from the one that made
    // the context.
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    bool started_ = false;
    int count_ = 0;
};

}  // namespace test_support
