#include "tests/support/ImageRequests.h"

#include <X11/Xproto.h>

#include "tests/support/WaitUntil.h"

namespace test_support {

namespace {

// MIT-SHM's request that puts a shared image into a drawable.
constexpr unsigned short SHM_PUT_IMAGE = 3;

}  // namespace

ImageRequestCounter::ImageRequestCounter(const std::string& display, Window clientWindow) {
    control_ = XOpenDisplay(display.c_str());
    data_ = XOpenDisplay(display.c_str());
    int major = 0, minor = 0;
    if (control_ == nullptr || data_ == nullptr || !XRecordQueryVersion(control_, &major, &minor)) {
        return;
    }
    XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
    ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_PutImage;
    int shmOpcode = 0, firstEvent = 0, firstError = 0;
    int rangeCount = 1;
    if (XQueryExtension(control_, "MIT-SHM", &shmOpcode, &firstEvent, &firstError)) {
        ranges[1]->ext_requests.ext_major.first = ranges[1]->ext_requests.ext_major.last =
            static_cast<unsigned char>(shmOpcode);
        ranges[1]->ext_requests.ext_minor.first = ranges[1]->ext_requests.ext_minor.last =
            SHM_PUT_IMAGE;
        rangeCount = 2;
    }
    // A client is named by any resource of its own.
    XRecordClientSpec client = clientWindow;
    context_ = XRecordCreateContext(control_, 0, &client, 1, ranges, rangeCount);
    XFree(ranges[0]);
    XFree(ranges[1]);
    XSync(control_, False);
    if (context_ == 0 ||
        !XRecordEnableContextAsync(data_, context_, Intercept, reinterpret_cast<XPointer>(this))) {
        return;
    }
    // The server says when it has begun.
    WaitUntil(
        [&] {
            take();
            return started_;
        },
        std::chrono::seconds(10));
}

ImageRequestCounter::~ImageRequestCounter() {
    if (context_ != 0) {
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        take();
        XRecordFreeContext(control_, context_);
    }
    if (data_ != nullptr) {
        XCloseDisplay(data_);
    }
    if (control_ != nullptr) {
        XCloseDisplay(control_);
    }
}

int ImageRequestCounter::count() {
    // The control connection's round trip comes after every request the server took before it,
    // and so does what the data connection holds by then.
    XSync(control_, False);
    take();
    return count_;
}

void ImageRequestCounter::take() {
    XRecordProcessReplies(data_);
}

void ImageRequestCounter::Intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<ImageRequestCounter*>(closure);
    if (data->category == XRecordStartOfData) {
        self->started_ = true;
    } else if (data->category == XRecordFromClient) {
        ++self->count_;
    }
    XRecordFreeData(data);
}

}  // namespace test_support
