// Premultiplying rounds each channel to the nearest, channel by channel.
#include "platform/Premultiply.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks PremultiplyChannel over all pairs of channel and alpha against a rounded floating-point
// quotient, then Premultiply on whole ARGB pixels from a table.
TEST(Premultiply, EveryChannelAndAlphaRoundsToTheNearest) {
    for (std::uint32_t alpha = 0; alpha <= 255; ++alpha) {
        for (std::uint32_t channel = 0; channel <= 255; ++channel) {
            // No quotient falls halfway between integers, since 255 is odd, so how lround breaks
            // ties never matters.
            const double exact = static_cast<double>(channel * alpha) / 255.0;
            // ASSERT stops at the first wrong pair instead of reporting thousands.
            ASSERT_EQ(PremultiplyChannel(channel, alpha),
                      static_cast<std::uint32_t>(std::lround(exact)))
                << channel << " at alpha " << alpha;
        }
    }
}

TEST(Premultiply, WholePixels) {
    const struct {
        std::uint32_t argb;
        std::uint32_t premultiplied;
        const char* why;
    } cases[] = {
        {0xFF123456, 0xFF123456, "opaque: unchanged"},
        {0x00FFFFFF, 0x00000000, "transparent: black"},
        {0x80FF0000, 0x80800000, "255 at alpha 128: exactly 128"},
        {0x80010101, 0x80010101, "1 at alpha 128: 0.502 rounds up"},
        {0x7F010101, 0x7F000000, "1 at alpha 127: 0.498 rounds down"},
        {0x80102030, 0x80081018, "each channel on its own"},
        {0x01FF807F, 0x01010100, "alpha 1: 1.0, 0.502 and 0.498"},
    };
    // For 0x80102030, 16, 32 and 48 times 128/255 give 8.03, 16.06 and 24.09, hence 08, 10, 18.
    for (const auto& c : cases) {
        EXPECT_EQ(Premultiply(c.argb), c.premultiplied) << c.why;
    }
}

}  // namespace
