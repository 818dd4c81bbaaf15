// The registry of live handles under many objects at once and deletions in any order: every
// live handle found with its own kind, every removed one refused, and the live count right.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <map>
#include <random>

#include "gdiplus/engine/Engine.h"

namespace {

using gdiplus_engine::IsLiveObject;
using gdiplus_engine::ObjectKind;

// Addresses that stand for handles: neighbours in memory, as a run of allocations gives them,
// so that their table slots crowd and collide.
std::array<unsigned char, 4096> handleSpace;

const void* HandleAt(std::size_t i) {
    return &handleSpace[i * 8];
}

constexpr std::size_t HANDLE_COUNT = handleSpace.size() / 8;

ObjectKind KindOf(std::size_t i) {
    return i % 2 == 0 ? ObjectKind::Pen : ObjectKind::Font;
}

ObjectKind OtherKind(ObjectKind kind) {
    return kind == ObjectKind::Pen ? ObjectKind::Font : ObjectKind::Pen;
}

::testing::AssertionResult MatchesModel(const std::map<std::size_t, ObjectKind>& live,
                                        std::size_t baseline) {
    if (GdipEngineLiveObjectCount() != baseline + live.size()) {
        return ::testing::AssertionFailure()
               << GdipEngineLiveObjectCount() << " live, " << baseline + live.size() << " expected";
    }
    for (std::size_t i = 0; i < HANDLE_COUNT; ++i) {
        const auto found = live.find(i);
        const bool alive = found != live.end();
        const ObjectKind kind = alive ? found->second : KindOf(i);
        if (IsLiveObject(HandleAt(i), kind) != alive) {
            return ::testing::AssertionFailure() << "handle " << i << (alive ? " lost" : " kept");
        }
        if (IsLiveObject(HandleAt(i), OtherKind(kind))) {
            return ::testing::AssertionFailure() << "handle " << i << " taken for another kind";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ObjectRegistry, ManyHandlesRegisteredAndRemovedInAnyOrder) {
    const std::size_t baseline = GdipEngineLiveObjectCount();
    std::map<std::size_t, ObjectKind> live;
    std::mt19937 random(99);
    // Growing to hundreds of live handles and shrinking back, twice, with re-registration of
    // live handles (which must not count twice) and removal of absent ones (which does nothing).
    for (const std::size_t target :
         {HANDLE_COUNT - 7, std::size_t{3}, HANDLE_COUNT / 2, std::size_t{0}}) {
        for (int step = 0; step < 4000 && live.size() != target; ++step) {
            const std::size_t i = random() % HANDLE_COUNT;
            const bool add = live.size() < target ? random() % 4 != 0 : random() % 4 == 0;
            if (add) {
                const ObjectKind kind = random() % 8 == 0 ? OtherKind(KindOf(i)) : KindOf(i);
                gdiplus_engine::RegisterObject(HandleAt(i), kind);
                live[i] = kind;
            } else {
                gdiplus_engine::UnregisterObject(HandleAt(i));
                live.erase(i);
            }
            if (step % 97 == 0) {
                ASSERT_TRUE(MatchesModel(live, baseline)) << "step " << step;
            }
        }
        ASSERT_TRUE(MatchesModel(live, baseline)) << "at " << live.size() << " live";
    }
    for (const auto& [i, kind] : live) {
        gdiplus_engine::UnregisterObject(HandleAt(i));
    }
    EXPECT_EQ(GdipEngineLiveObjectCount(), baseline);
    EXPECT_FALSE(IsLiveObject(nullptr, ObjectKind::Pen));
}

}  // namespace
