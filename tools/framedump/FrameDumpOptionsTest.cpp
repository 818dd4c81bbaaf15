/*
 * Checks the command-line parser on its own, with no frame rendered and no file written. The
 * accepted cases cover the defaults, the rounding of the scale, the limit on the scaled size and
 * the extreme values of the numeric options; the refused ones change one thing at a time.
 * Throughout, options and an error message must exclude each other: a result comes with an empty
 * message, a refusal with a reason.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tools/framedump/FrameDumpOptions.h"

namespace {

// Parses a braced list and checks that a message is present exactly when the options are missing.
// The returned value is still to be tested with ASSERT_TRUE before it is read.
std::optional<FrameDumpOptions> Parse(std::vector<std::string_view> arguments) {
    std::string error;
    auto options = ParseFrameDumpOptions(arguments, error);
    EXPECT_EQ(options.has_value(), error.empty()) << error;
    return options;
}

TEST(FrameDumpOptions, DefaultsNeedOnlyTheOutput) {
    const auto options = Parse({"--out", "f.png"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->width, 248);
    EXPECT_EQ(options->height, 272);
    EXPECT_EQ(options->tick1, 0u);
    EXPECT_EQ(options->tick2, 0u);
    EXPECT_EQ(options->phase, 0);
    EXPECT_EQ(options->frames, 1);
    EXPECT_EQ(options->fillArgb, 0xFF000000u);
    EXPECT_EQ(options->dotsPerInch, 96);
    EXPECT_EQ(options->outPath, "f.png");
}

TEST(FrameDumpOptions, ReadsTheScaleAsDotsPerInch) {
    // The products show the rounding: 3.3 * 96 = 316.8 gives 317, 1.001 * 96 = 96.096 gives 96,
    // and 1.006 * 96 = 96.576 gives 97. Trailing zeros and a leading zero change nothing.
    const std::pair<std::string_view, int> cases[] = {
        {"1", 96},     {"1.0", 96},   {"1.25", 120}, {"1.5", 144}, {"1.75", 168},
        {"2", 192},    {"2.00", 192}, {"3.3", 317},  {"4", 384},   {"4.000000", 384},
        {"1.001", 96}, {"1.006", 97}, {"01.5", 144},
    };
    for (const auto& [text, dotsPerInch] : cases) {
        const auto options = Parse({"--scale", text, "--out", "f.png"});
        ASSERT_TRUE(options) << text;
        EXPECT_EQ(options->dotsPerInch, dotsPerInch) << text;
    }
}

// The largest size holds in the frame's pixels at every scale, so that a frame stays within the
// memory it takes at scale 1.
TEST(FrameDumpOptions, BoundsTheSizeInPixelsAtTheScale) {
    // At 1.25 a side of 6553 makes 8191.25 pixels and fits, while 6554 makes 8192.5, which rounds
    // up past 8192. The cases with 2049 put the long side once in the width and once in the
    // height, so both checks are needed to pass.
    struct Case {
        std::string_view size, scale;
        bool accepted;
    } cases[] = {
        {"8192x8192", "1", true},   {"8192x8192", "4", false}, {"2048x2048", "4", true},
        {"2049x10", "4", false},    {"10x2049", "4", false},   {"6553x6553", "1.25", true},
        {"6554x10", "1.25", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::vector<std::string_view> arguments = {"--size", c.size,  "--scale",
                                                         c.scale,  "--out", "f.png"};
        EXPECT_EQ(ParseFrameDumpOptions(arguments, error).has_value(), c.accepted)
            << c.size << " at " << c.scale;
        EXPECT_EQ(error.empty(), c.accepted) << c.size << " at " << c.scale;
    }
}

TEST(FrameDumpOptions, ReadsEveryOption) {
    // The tick is the largest 32-bit unsigned value and the phase the smallest signed one, so a
    // narrower type or a wrong sign would show. The fill mixes upper and lower case digits, and
    // the path holds a space.
    const auto options = Parse({"--size", "30x4", "--tick", "4294967295", "--phase", "-2147483648",
                                "--frames", "3", "--fill", "80fF0010", "--out", "a b.png"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->width, 30);
    EXPECT_EQ(options->height, 4);
    EXPECT_EQ(options->tick1, 4294967295u);
    EXPECT_EQ(options->tick2, 4294967295u);  // --tick sets both readings
    EXPECT_EQ(options->phase, INT32_MIN);
    EXPECT_EQ(options->frames, 3);
    EXPECT_EQ(options->fillArgb, 0x80FF0010u);
    EXPECT_EQ(options->outPath, "a b.png");

    // --tick2 sets only the second reading, whichever comes first.
    const auto later = Parse({"--tick2", "17", "--tick", "5", "--out", "f.png"});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->tick1, 5u);
    EXPECT_EQ(later->tick2, 17u);
}

TEST(FrameDumpOptions, RefusesBadArguments) {
    // A bad option other than --out is followed by a good --out, so its refusal cannot come from a
    // missing output. Some values pass one check to reach another: "+F00FF00" has the eight
    // characters a fill needs but starts with a sign, 4.0001 would round to the allowed 384 dots
    // per inch, and 1.0000001 is in range but has seven decimals.
    const std::vector<std::vector<std::string_view>> bad = {
        {},
        {"--size", "10x10"},
        {"--out"},
        {"--out", ""},
        {"--bogus", "1", "--out", "f.png"},
        {"f.png"},
        {"--size", "0x10", "--out", "f.png"},
        {"--size", "10", "--out", "f.png"},
        {"--size", "10x", "--out", "f.png"},
        {"--size", "10x10x", "--out", "f.png"},
        {"--size", "-1x10", "--out", "f.png"},
        {"--size", "8193x1", "--out", "f.png"},
        {"--tick", "-1", "--out", "f.png"},
        {"--tick", "4294967296", "--out", "f.png"},
        {"--tick", "12ms", "--out", "f.png"},
        {"--phase", "2147483648", "--out", "f.png"},
        {"--frames", "0", "--out", "f.png"},
        {"--fill", "FF00FF", "--out", "f.png"},
        {"--fill", "GG00FF00", "--out", "f.png"},
        {"--fill", "+F00FF00", "--out", "f.png"},
        {"--scale", "0.5", "--out", "f.png"},
        {"--scale", "0.999", "--out", "f.png"},
        {"--scale", "4.0001", "--out", "f.png"},
        {"--scale", "5", "--out", "f.png"},
        {"--scale", "-2", "--out", "f.png"},
        {"--scale", "+2", "--out", "f.png"},
        {"--scale", "2.", "--out", "f.png"},
        {"--scale", ".5", "--out", "f.png"},
        {"--scale", "1,5", "--out", "f.png"},
        {"--scale", "2x", "--out", "f.png"},
        {"--scale", "1.0000001", "--out", "f.png"},
        {"--scale", "", "--out", "f.png"},
    };
    for (const auto& arguments : bad) {
        std::string error;
        EXPECT_FALSE(ParseFrameDumpOptions(arguments, error).has_value());
        // The wording of the message is left open; it only has to be there.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
