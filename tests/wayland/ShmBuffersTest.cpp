// The wl_shm buffers of the dialog's surface against a server in the test's own process, which
// releases a buffer only when the case says: which buffers may be written, how many there are
// with late releases, holders and a new size, what a refresh copies, and the buffers' end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/ShmBuffers.h"

namespace {

using platform::ShmBuffer;
using platform::ShmBufferSet;

constexpr int W = 12;
constexpr int H = 8;

// A wl_display with wl_shm alone, and a client connected to it over a socket pair; each side is
// dispatched in turn by Pump, so nothing waits on the other.
class InProcessShm {
  public:
    InProcessShm() {
        server_ = wl_display_create();
        wl_display_init_shm(server_);
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            return;
        }
        client_ = wl_client_create(server_, sockets[0]);
        display_ = wl_display_connect_to_fd(sockets[1]);
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &REGISTRY_LISTENER, this);
        Pump();
    }
    ~InProcessShm() {
        if (shm_ != nullptr) {
            wl_shm_destroy(shm_);
        }
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
        if (client_ != nullptr) {
            wl_client_destroy(client_);
        }
        wl_display_destroy(server_);
    }
    InProcessShm(const InProcessShm&) = delete;
    InProcessShm& operator=(const InProcessShm&) = delete;

    wl_shm* shm() const { return shm_; }

    void Pump() {
        for (int turn = 0; turn < 3; ++turn) {
            wl_display_flush(display_);
            wl_event_loop_dispatch(wl_display_get_event_loop(server_), 0);
            wl_display_flush_clients(server_);
            while (wl_display_prepare_read(display_) != 0) {
                wl_display_dispatch_pending(display_);
            }
            pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
            if (poll(&ready, 1, 0) > 0) {
                wl_display_read_events(display_);
            } else {
                wl_display_cancel_read(display_);
            }
            wl_display_dispatch_pending(display_);
        }
    }

    // The compositor is done with the buffer whose client id this is.
    void Release(std::uint32_t id) {
        Pump();
        wl_resource* const buffer = wl_client_get_object(client_, id);
        ASSERT_NE(buffer, nullptr);
        wl_buffer_send_release(buffer);
        Pump();
    }
    bool ServerHolds(std::uint32_t id) {
        Pump();
        return wl_client_get_object(client_, id) != nullptr;
    }

  private:
    static const wl_registry_listener REGISTRY_LISTENER;

    wl_display* server_ = nullptr;
    wl_client* client_ = nullptr;
    ::wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
};

const wl_registry_listener InProcessShm::REGISTRY_LISTENER = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
            if (std::strcmp(interface, wl_shm_interface.name) == 0) {
                static_cast<InProcessShm*>(data)->shm_ =
                    static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

std::uint32_t IdOf(const ShmBuffer* buffer) {
    return wl_proxy_get_id(reinterpret_cast<wl_proxy*>(buffer->buffer()));
}

class ShmBuffers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(server_.shm(), nullptr) << "no wl_shm bound";
        set_.resize(W, H);
    }

    ShmBuffer* Acquire() { return set_.acquire(nullptr); }
    // Attached and committed: the compositor reads it until it releases it.
    ShmBuffer* AcquireBusy() {
        ShmBuffer* const buffer = Acquire();
        if (buffer != nullptr) {
            buffer->markBusy();
        }
        return buffer;
    }

    InProcessShm server_;
    int releases_ = 0;
    ShmBufferSet set_{server_.shm(), [this] { ++releases_; }};
};

TEST_F(ShmBuffers, NoBufferTheCompositorReadsOrAnotherHoldsIsHandedOutAndThreeAtMost) {
    ShmBuffer* const shown = AcquireBusy();
    ShmBuffer* const lent = Acquire();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(lent, shown);
    std::shared_ptr<ShmBuffer> holder = set_.find(lent);
    ShmBuffer* const third = AcquireBusy();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, shown);
    EXPECT_NE(third, lent);
    EXPECT_EQ(Acquire(), nullptr) << "a fourth buffer, or one still read or held";
    EXPECT_FALSE(set_.failed());

    // Released late, a buffer serves again; one excepted does not.
    server_.Release(IdOf(shown));
    EXPECT_EQ(releases_, 1);
    EXPECT_EQ(set_.acquire(shown), nullptr);
    EXPECT_EQ(Acquire(), shown);
    holder.reset();
    EXPECT_EQ(set_.acquire(shown), lent);
}

// While it is set, no new file can be opened, so no new buffer's memory can be had.
class NoNewFiles {
  public:
    NoNewFiles() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoNewFiles() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;

  private:
    rlimit saved_{};
};

// A buffer that could not be made once, for a frame that then made do without, does not make
// the set say later that memory cannot be had when it only has none released.
TEST_F(ShmBuffers, AFailureToMakeABufferCountsOnlyForThatAsking) {
    ASSERT_NE(AcquireBusy(), nullptr);
    ASSERT_NE(AcquireBusy(), nullptr);
    {
        const NoNewFiles noNewFiles;
        EXPECT_EQ(Acquire(), nullptr);
        EXPECT_TRUE(set_.failed());
    }
    ASSERT_NE(AcquireBusy(), nullptr) << "memory can be had again";
    EXPECT_FALSE(set_.failed());
    EXPECT_EQ(Acquire(), nullptr) << "all three read by the compositor";
    EXPECT_FALSE(set_.failed()) << "none released is not a failure";
}

struct RefreshCase {
    const char* name;
    DrawnPixels drawn;
    // The pixels that change in the window and must be copied: x, y and width of each run.
    std::vector<std::array<int, 3>> copied;
};

const RowSpan SPANS[] = {{2, 5}, {0, 0}, {7, 30}};

class ShmBufferRefresh : public ShmBuffers, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(ShmBufferRefresh, CopiesWhatChangedSinceAndNothingElse) {
    std::vector<std::uint32_t> window(static_cast<std::size_t>(W * H), 0xFF000001);
    ShmBuffer* const buffer = Acquire();
    ASSERT_NE(buffer, nullptr);
    buffer->refresh(window.data(), W * 4);
    ASSERT_TRUE(std::equal(window.begin(), window.end(), buffer->pixels())) << "all stale at first";

    // The window changes everywhere, but says only where it draws.
    std::vector<std::uint32_t> expected(buffer->pixels(), buffer->pixels() + W * H);
    std::fill(window.begin(), window.end(), 0xFF000002);
    buffer->addStale(GetParam().drawn);
    for (const auto& [x, y, width] : GetParam().copied) {
        std::fill_n(expected.begin() + y * W + x, width, 0xFF000002);
    }
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()));

    // Nothing is stale afterwards.
    std::fill(window.begin(), window.end(), 0xFF000003);
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()));
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, ShmBufferRefresh,
    ::testing::Values(RefreshCase{"Box", {{3, 2, 4, 2}}, {{3, 2, 4}, {3, 3, 4}}},
                      RefreshCase{"BoxPastTheEdges", {{-2, 6, 5, 9}}, {{0, 6, 3}, {0, 7, 3}}},
                      // The spans lie within the box: a span wider than the box is cut to it.
                      RefreshCase{"RowsOfTheBox", {{1, 4, 10, 3}, SPANS}, {{2, 4, 3}, {7, 6, 4}}},
                      RefreshCase{"NothingDrawn", {{0, 0, 0, H}}, {}}),
    [](const ::testing::TestParamInfo<RefreshCase>& param) {
        return std::string(param.param.name);
    });

struct LeftBehindCase {
    const char* name;
    DrawnPixels drawn;
    // The stale columns of the drawn box's rows that the refresh leaves to its drawer.
    std::vector<RowSpan> unmoved;
    // The rows of the stale box {3, 2, 4, 2} that the refresh copies itself.
    std::vector<int> copiedRows;
};

const RowSpan INK_ON_THE_SECOND_ROW[] = {{0, 0}, {1, 5}};

class ShmBufferLeftBehind : public ShmBuffers,
                            public ::testing::WithParamInterface<LeftBehindCase> {};

// Only rows that are both stale and drawn on are left, with their whole stale span; the rest
// are copied, and nothing stays stale.
TEST_P(ShmBufferLeftBehind, LeavesTheStaleColumnsOfTheRowsDrawnOn) {
    std::vector<std::uint32_t> window(static_cast<std::size_t>(W * H), 0xFF000001);
    ShmBuffer* const buffer = Acquire();
    ASSERT_NE(buffer, nullptr);
    buffer->refresh(window.data(), W * 4);
    std::vector<std::uint32_t> expected(buffer->pixels(), buffer->pixels() + W * H);
    std::fill(window.begin(), window.end(), 0xFF000002);
    buffer->addStale(DrawnPixels{{3, 2, 4, 2}});
    for (const int row : GetParam().copiedRows) {
        std::fill_n(expected.begin() + row * W + 3, 4, 0xFF000002);
    }

    std::vector<RowSpan> unmoved;
    buffer->refreshBesides(window.data(), W * 4, GetParam().drawn, unmoved);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()));
    ASSERT_EQ(unmoved.size(), GetParam().unmoved.size());
    for (std::size_t row = 0; row < unmoved.size(); ++row) {
        EXPECT_EQ(unmoved[row].left, GetParam().unmoved[row].left) << "row " << row;
        EXPECT_EQ(unmoved[row].right, GetParam().unmoved[row].right) << "row " << row;
    }

    std::fill(window.begin(), window.end(), 0xFF000003);
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()))
        << "the rows left behind are no longer stale";
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, ShmBufferLeftBehind,
    ::testing::Values(
        LeftBehindCase{"OneStaleRowDrawnAgain", {{0, 2, W, 1}}, {{3, 7}}, {3}},
        LeftBehindCase{
            "RowWithoutInkIsCopied", {{0, 2, W, 2}, INK_ON_THE_SECOND_ROW}, {{0, 0}, {3, 7}}, {2}},
        LeftBehindCase{"BoxAboveTheWindow", {{0, -1, W, 4}}, {{0, 0}, {0, 0}, {0, 0}, {3, 7}}, {3}},
        LeftBehindCase{"NoStaleRowDrawn", {{0, 5, W, 2}}, {{0, 0}, {0, 0}}, {2, 3}}),
    [](const ::testing::TestParamInfo<LeftBehindCase>& param) {
        return std::string(param.param.name);
    });

struct EverywhereCase {
    const char* name;
    // Whether a box is marked stale before the buffer is marked stale everywhere, and after.
    bool boxBefore;
    bool boxAfter;
};

class ShmBufferStaleEverywhere : public ShmBuffers,
                                 public ::testing::WithParamInterface<EverywhereCase> {};

// Marked stale everywhere, a buffer copies every pixel at its next refresh, whatever else was
// marked before or after, and nothing once more at the refresh after.
TEST_P(ShmBufferStaleEverywhere, CopiesEveryPixelOnce) {
    std::vector<std::uint32_t> window(static_cast<std::size_t>(W * H), 0xFF000001);
    ShmBuffer* const buffer = Acquire();
    ASSERT_NE(buffer, nullptr);
    buffer->refresh(window.data(), W * 4);
    std::fill(window.begin(), window.end(), 0xFF000002);
    if (GetParam().boxBefore) {
        buffer->addStale(DrawnPixels{{3, 2, 4, 2}});
    }
    buffer->addStaleEverywhere();
    if (GetParam().boxAfter) {
        buffer->addStale(DrawnPixels{{3, 2, 4, 2}});
    }
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), buffer->pixels()));

    std::fill(window.begin(), window.end(), 0xFF000003);
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::all_of(buffer->pixels(), buffer->pixels() + W * H, [](std::uint32_t pixel) {
        return pixel == 0xFF000002;
    })) << "nothing is stale after the refresh";
}

INSTANTIATE_TEST_SUITE_P(Marks, ShmBufferStaleEverywhere,
                         ::testing::Values(EverywhereCase{"Alone", false, false},
                                           EverywhereCase{"AfterABox", true, false},
                                           EverywhereCase{"BeforeABox", false, true}),
                         [](const ::testing::TestParamInfo<EverywhereCase>& param) {
                             return std::string(param.param.name);
                         });

struct WholeRowsCase {
    const char* name;
    DrawnPixels drawn;
    // The rows of the window left to the drawer, each whole; every other row is copied.
    std::vector<int> leftRows;
};

class ShmBufferWholeRowsLeft : public ShmBuffers,
                               public ::testing::WithParamInterface<WholeRowsCase> {};

// Stale everywhere, each row drawn on is left to its drawer whole, and every other row copied.
TEST_P(ShmBufferWholeRowsLeft, LeavesTheRowsDrawnOnAndCopiesTheRest) {
    std::vector<std::uint32_t> window(static_cast<std::size_t>(W * H), 0xFF000001);
    ShmBuffer* const buffer = Acquire();
    ASSERT_NE(buffer, nullptr);
    buffer->refresh(window.data(), W * 4);
    std::fill(window.begin(), window.end(), 0xFF000002);
    buffer->addStaleEverywhere();

    std::vector<RowSpan> unmoved;
    const DrawnPixels& drawn = GetParam().drawn;
    buffer->refreshBesides(window.data(), W * 4, drawn, unmoved);
    std::vector<std::uint32_t> expected = window;
    for (const int row : GetParam().leftRows) {
        std::fill_n(expected.begin() + row * W, W, 0xFF000001);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()));
    ASSERT_EQ(unmoved.size(), static_cast<std::size_t>(drawn.box.height));
    for (int at = 0; at < drawn.box.height; ++at) {
        const bool left = std::count(GetParam().leftRows.begin(), GetParam().leftRows.end(),
                                     drawn.box.y + at) > 0;
        EXPECT_EQ(unmoved[static_cast<std::size_t>(at)].left, 0) << "row " << at;
        EXPECT_EQ(unmoved[static_cast<std::size_t>(at)].right, left ? W : 0) << "row " << at;
    }

    std::fill(window.begin(), window.end(), 0xFF000003);
    buffer->refresh(window.data(), W * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer->pixels()))
        << "the rows left behind are no longer stale";
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, ShmBufferWholeRowsLeft,
    ::testing::Values(
        WholeRowsCase{"RowWithoutInkIsCopied", {{0, 2, W, 2}, INK_ON_THE_SECOND_ROW}, {3}},
        WholeRowsCase{"NarrowBox", {{5, 1, 2, 2}}, {1, 2}},
        WholeRowsCase{"BoxAboveTheWindow", {{0, -1, W, 3}}, {0, 1}},
        WholeRowsCase{"BoxBelowTheWindow", {{0, H - 1, W, 3}}, {H - 1}},
        WholeRowsCase{"BoxWithoutWidth", {{5, 2, 0, 3}}, {}}),
    [](const ::testing::TestParamInfo<WholeRowsCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(ShmBuffers, BuffersOfTheOldSizeCountUntilReleasedAndLetGoOf) {
    ShmBuffer* const shown = AcquireBusy();
    ShmBuffer* const lent = Acquire();
    ASSERT_NE(lent, nullptr);
    std::shared_ptr<ShmBuffer> holder = set_.find(lent);
    const std::uint32_t shownId = IdOf(shown);
    set_.resize(W * 2, H * 2);
    EXPECT_EQ(set_.find(lent), nullptr) << "found at the old size";

    ShmBuffer* const resized = AcquireBusy();
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->width(), W * 2);
    EXPECT_EQ(Acquire(), nullptr) << "two of the old size still count";

    server_.Release(shownId);
    EXPECT_FALSE(server_.ServerHolds(shownId)) << "released, and nobody holds it";
    EXPECT_NE(Acquire(), nullptr);

    // The holder's memory stays its own until it lets go.
    const std::uint32_t lentId = IdOf(lent);
    holder->pixels()[0] = 0xFF123456;
    EXPECT_TRUE(server_.ServerHolds(lentId));
    holder.reset();
    EXPECT_NE(Acquire(), nullptr);
    EXPECT_FALSE(server_.ServerHolds(lentId)) << "let go of, and the set asked again";
}

TEST_F(ShmBuffers, TheSetsEndEndsEveryBufferAndLeavesAHoldersMemory) {
    std::shared_ptr<ShmBuffer> holder;
    std::uint32_t busyId = 0;
    std::uint32_t lentId = 0;
    {
        ShmBufferSet set(server_.shm(), nullptr);
        set.resize(W, H);
        ShmBuffer* const busy = set.acquire(nullptr);
        busy->markBusy();
        busyId = IdOf(busy);
        holder = set.find(set.acquire(nullptr));
        lentId = IdOf(holder.get());
    }
    EXPECT_FALSE(server_.ServerHolds(busyId));
    EXPECT_FALSE(server_.ServerHolds(lentId));
    EXPECT_EQ(holder->buffer(), nullptr);
    std::fill_n(holder->pixels(), W * H, 0xFF654321);
    EXPECT_EQ(holder->pixels()[W * H - 1], 0xFF654321u);
}

}  // namespace
