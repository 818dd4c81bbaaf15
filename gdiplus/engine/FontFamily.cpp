// Font families by name, resolved through the system's fontconfig configuration.
#include <memory>
#include <unordered_map>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Fonts.h"
#include "platform/Utf8FromUtf16.h"

namespace gdiplus_engine {
namespace {

const FcChar8* AsFc(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

std::string FromFc(const FcChar8* text) {
    return reinterpret_cast<const char*>(text);
}

// The families bound strongly to the requested one after the configuration's substitutions: the
// name itself and the aliases that take its binding (binding="same"). Generic families and their
// preferred fonts join the list with weak bindings.
std::vector<std::string> StronglyBoundFamilies(FcPattern* substituted) {
    std::vector<std::string> families;
    for (int i = 0;; ++i) {
        FcValue value;
        FcValueBinding binding;
        if (FcPatternGetWithBinding(substituted, FC_FAMILY, i, &value, &binding) != FcResultMatch) {
            break;
        }
        if (value.type == FcTypeString && binding == FcValueBindingStrong) {
            families.push_back(FromFc(value.u.s));
        }
    }
    return families;
}

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Resolutions of the current configuration, cleared when another configuration becomes current.
struct ResolutionCache {
    FcConfig* config = nullptr;
    std::unordered_map<std::string, std::optional<std::string>> families;
};

ResolutionCache& Resolutions() {
    static ResolutionCache* const cache = new ResolutionCache;  // reachable until exit
    return *cache;
}

std::optional<std::string> ResolveCurrent(const std::string& name) {
    FcConfig* const config = FcConfigGetCurrent();
    ResolutionCache& cache = Resolutions();
    if (cache.config != config) {
        cache.families.clear();
        cache.config = config;
    }
    const auto found = cache.families.find(name);
    if (found != cache.families.end()) {
        return found->second;
    }
    std::optional<std::string> family = ResolveFamilyName(config, name);
    cache.families.emplace(name, family);
    return family;
}

}  // namespace

std::optional<std::string> ResolveFamilyName(FcConfig* config, const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    const PatternPtr pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, AsFc(name)) ||
        !FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) {
        return std::nullopt;
    }
    const std::vector<std::string> bound = StronglyBoundFamilies(pattern.get());
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match) {
        return std::nullopt;
    }
    // A font may carry several family names (localised or typographic ones); the first that is
    // bound to the request names the family. The first strongly bound family that is installed
    // always wins the match, so a weakly bound match means none of them is.
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        for (const std::string& candidate : bound) {
            if (FcStrCmpIgnoreCase(family, AsFc(candidate)) == 0) {
                return FromFc(family);
            }
        }
    }
    return std::nullopt;
}

const FontFamily* FontFamilyFromHandle(const GpFontFamily* handle) {
    return IsLiveObject(handle, ObjectKind::FontFamily) ? static_cast<const FontFamily*>(handle)
                                                        : nullptr;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// The engine has no private font collections, so any collection handle is foreign.
extern "C" GpStatus WINGDIPAPI GdipCreateFontFamilyFromName(const WCHAR* name,
                                                            GpFontCollection* fontCollection,
                                                            GpFontFamily** fontFamily) {
    return WhenStarted([&] {
        if (fontFamily == nullptr) {
            return InvalidParameter;
        }
        *fontFamily = nullptr;
        if (name == nullptr || fontCollection != nullptr) {
            return InvalidParameter;
        }
        const std::optional<std::string> family =
            ResolveCurrent(*Utf8FromUtf16(name, LoneSurrogate::Replace));
        if (!family) {
            return FontFamilyNotFound;
        }
        GpFontFamily* const handle = new FontFamily(*family);
        RegisterObject(handle, ObjectKind::FontFamily);
        *fontFamily = handle;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDeleteFontFamily(GpFontFamily* fontFamily) {
    return DeleteLiveObject(fontFamily, FontFamilyFromHandle);
}
