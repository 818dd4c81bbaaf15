#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct FrameDumpOptions {
    int width = 248;
    int height = 272;
    std::uint32_t tick1 = 0;
    std::uint32_t tick2 = 0;
    std::int32_t phase = 0;  // linePhase before the first frame, so the first draws phase + 50
    int frames = 1;
    std::uint32_t fillArgb = 0xFF000000;
    // The desktop scale the frame is drawn at, as dots per inch: round(96 S) for --scale S.
    int dotsPerInch = 96;
    std::string outPath;
};

inline constexpr int FRAMEDUMP_MAX_SIDE = 8192;
inline constexpr int FRAMEDUMP_MAX_FRAMES = 100000;

extern const char FRAMEDUMP_USAGE[];

// Reads the command line (without the program name); nullopt, with the reason in `error`, when
// an argument is unknown, malformed or out of range, or --out is missing.
std::optional<FrameDumpOptions> ParseFrameDumpOptions(std::span<const std::string_view> arguments,
                                                      std::string& error);
