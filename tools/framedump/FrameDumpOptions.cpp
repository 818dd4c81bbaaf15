/*
 * Turns the command line into a FrameDumpOptions, or into a message saying what is wrong with it.
 * Arguments are taken as name and value pairs: the name is checked first, then its value is
 * converted and stored, and the first failure ends the parse. Checks that need more than one
 * option wait until all pairs are read, so the options may come in any order, and a repeated one
 * takes its last value.
 */
#include "tools/framedump/FrameDumpOptions.h"

#include <charconv>
#include <string>

#include "platform/DeviceScale.h"

const char FRAMEDUMP_USAGE[] =
    "usage: quorvantide-framedump --out FILE.png [--size WxH] [--tick T] [--tick2 T]\n"
    "                             [--phase P] [--frames N] [--fill AARRGGBB] [--scale S]\n"
    "  --size WxH       client size in pixels (default 248x272), at most 8192 on a side\n"
    "                   at the scale\n"
    "  --tick T         both clock readings of the first frame, in ms (default 0)\n"
    "  --tick2 T        the second clock reading, if different\n"
    "  --phase P        line phase before the first frame (default 0: it draws phase 50)\n"
    "  --frames N       frames rendered one after another, 20 ms apart (default 1)\n"
    "  --fill AARRGGBB  window content before the first frame (default FF000000)\n"
    "  --scale S        desktop scale from 1 to 4, as a decimal (default 1): the frame the\n"
    "                   dialog shows at Xft.dpi D = round(96*S), round(W*D/96) x\n"
    "                   round(H*D/96) pixels (round(W*S) x round(H*S) at 1.25, 1.5, ...);\n"
    "                   Linux only\n"
    "Reads ./data/image.jpg from the current directory.\n";

namespace {

// The whole of `text` as a number in `base`, or nullopt.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value, base);
    // The stop check refuses trailing text such as "12a", and a number too large for the type sets
    // failure. from_chars skips no spaces and takes no plus sign; it takes a minus only for signed
    // types, so "-1" can be a phase but not a tick.
    if (text.empty() || failure != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool ParseSize(std::string_view text, FrameDumpOptions& options) {
    // Only the first x separates, so "10x20x30" leaves "20x30" as the height, which ParseNumber
    // refuses.
    const std::size_t separator = text.find('x');
    if (separator == std::string_view::npos) {
        return false;
    }
    const auto width = ParseNumber<int>(text.substr(0, separator));
    const auto height = ParseNumber<int>(text.substr(separator + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > FRAMEDUMP_MAX_SIDE ||
        *height > FRAMEDUMP_MAX_SIDE) {
        return false;
    }
    options.width = *width;
    options.height = *height;
    return true;
}

// A decimal from 1 to 4 ("2", "1.25") as dots per inch, round(96 S), computed from its digits so
// that no floating-point reading rounds it; nullopt when it is malformed or out of range.
std::optional<int> ParseScale(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // Six digits keep the denominator at 1000000 or less, so the products below stay far inside
    // long long.
    constexpr std::size_t MAX_FRACTION_DIGITS = 6;
    if (whole.empty() || (point != std::string_view::npos && fraction.empty()) ||
        fraction.size() > MAX_FRACTION_DIGITS ||
        fraction.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto units = ParseNumber<int>(whole);
    // ParseNumber<int> would accept a minus sign, hence the digits-only check. "-0.5" must not get
    // through as 0.5.
    if (!units || whole.find_first_not_of("0123456789") != std::string_view::npos ||
        *units > HIGHEST_DESKTOP_SCALE) {
        return std::nullopt;
    }
    long long numerator = *units;
    long long denominator = 1;
    // Builds an exact fraction: "1.25" ends as 125 over 100.
    for (const char digit : fraction) {
        numerator = numerator * 10 + (digit - '0');
        denominator *= 10;
    }
    // Adding half the divisor before dividing rounds to nearest. For "1.25" this is (125 * 96 * 2
    // + 100) / 200 = 24100 / 200, which truncates to 120.
    const long long dotsPerInch =
        (numerator * LOGICAL_DOTS_PER_INCH * 2 + denominator) / (denominator * 2);
    // The range is tested on the fraction, not on the rounded result: "4.000001" would round to
    // 384 like "4", yet it is refused.
    if (numerator < denominator || numerator > HIGHEST_DESKTOP_SCALE * denominator) {
        return std::nullopt;
    }
    return static_cast<int>(dotsPerInch);
}

// Applies one option with its value; false when the value does not fit the option.
bool ApplyOption(std::string_view name, std::string_view value, FrameDumpOptions& options,
                 bool& tick2Given) {
    if (name == "--size") {
        return ParseSize(value, options);
    }
    if (name == "--tick" || name == "--tick2") {
        const auto tick = ParseNumber<std::uint32_t>(value);
        if (!tick) {
            return false;
        }
        (name == "--tick" ? options.tick1 : options.tick2) = *tick;
        // Once set, the flag stays set, so an explicit "--tick2 0" can be told from the default 0
        // and a later --tick does not override it.
        tick2Given = tick2Given || name == "--tick2";
        return true;
    }
    if (name == "--phase") {
        const auto phase = ParseNumber<std::int32_t>(value);
        // The fallback is stored only when false is returned, and the caller then drops the
        // options. The same holds for the cases below.
        options.phase = phase.value_or(0);
        return phase.has_value();
    }
    if (name == "--frames") {
        const auto frames = ParseNumber<int>(value);
        options.frames = frames.value_or(0);
        return frames && *frames >= 1 && *frames <= FRAMEDUMP_MAX_FRAMES;
    }
    if (name == "--fill") {
        // Exactly eight digits are required, so "FF0000" is refused instead of being read as a
        // colour with zero alpha.
        const auto fill = value.size() == 8 ? ParseNumber<std::uint32_t>(value, 16) : std::nullopt;
        options.fillArgb = fill.value_or(0);
        return fill.has_value();
    }
    if (name == "--scale") {
        const auto dotsPerInch = ParseScale(value);
        options.dotsPerInch = dotsPerInch.value_or(LOGICAL_DOTS_PER_INCH);
        return dotsPerInch.has_value();
    }
    if (name == "--out") {
        options.outPath = value;
        return !value.empty();
    }
    return false;
}

// Lets the parser tell an unknown name from a bad value, since ApplyOption returns false for both.
// A new option has to be added here and in ApplyOption.
bool IsKnownOption(std::string_view name) {
    for (const char* known :
         {"--size", "--tick", "--tick2", "--phase", "--frames", "--fill", "--scale", "--out"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<FrameDumpOptions> ParseFrameDumpOptions(std::span<const std::string_view> arguments,
                                                      std::string& error) {
    FrameDumpOptions options;
    bool tick2Given = false;
    // Whatever follows a name is its value, even if it looks like an option: "--out --size" sets
    // the path to "--size".
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        if (!IsKnownOption(name)) {
            error = "unknown argument: " + std::string(name);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = "missing value for " + std::string(name);
            return std::nullopt;
        }
        if (!ApplyOption(name, arguments[i + 1], options, tick2Given)) {
            error = "bad value for " + std::string(name) + ": " + std::string(arguments[i + 1]);
            return std::nullopt;
        }
    }
    // ApplyOption refuses an empty path, so an empty one here means --out was not given.
    if (options.outPath.empty()) {
        error = "--out is required";
        return std::nullopt;
    }
    // Done after the loop because --tick may come after other options.
    if (!tick2Given) {
        options.tick2 = options.tick1;
    }
    // The bound is on the pixels the frame has: at scale 4 the largest client would otherwise
    // need 4 GiB, and its frame's bitmap would be refused.
    const DeviceScale scale{options.dotsPerInch};
    if (scale.DeviceEdge(options.width) > FRAMEDUMP_MAX_SIDE ||
        scale.DeviceEdge(options.height) > FRAMEDUMP_MAX_SIDE) {
        error = "--size at --scale is more than " + std::to_string(FRAMEDUMP_MAX_SIDE) +
                " pixels on a side";
        return std::nullopt;
    }
    return options;
}
