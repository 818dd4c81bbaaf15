// The wl_shm buffers of the dialog's surface against a server in the test's own process, which
// releases a buffer only when the case says: which buffers may be written, how many there are
// with late releases, holders and a new size, what a refresh copies, and the buffers' end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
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
