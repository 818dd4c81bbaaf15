// Font families by name, resolved through the system's fontconfig configuration.
#include <memory>
#include <string>
#include <string_view>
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
// The last name asked for is kept as it came, in UTF-16, with its resolution: a program asks for
// the same family in every frame, and then neither converts the name nor looks it up.
struct ResolutionCache {
    FcConfig* config = nullptr;
    std::unordered_map<std::string, std::optional<std::string>> families;
    std::u16string lastName;
    const std::optional<std::string>* lastFamily = nullptr;
};

ResolutionCache& Resolutions() {
    static ResolutionCache* const cache = new ResolutionCache;  // reachable until exit
    return *cache;
}

// A name other than the last one asked for, resolved on its first request. Out of line, so that
// the frames' own path, which asks for the last name again, stays a few lines of code among the
// other functions that every frame runs.
[[gnu::noinline]] const std::optional<std::string>& ResolveOther(ResolutionCache& cache,
                                                                 FcConfig* config,
                                                                 const std::u16string_view name) {
    const std::string utf8 = *Utf8FromUtf16(name, LoneSurrogate::Replace);
    auto found = cache.families.find(utf8);
    if (found == cache.families.end()) {
        found = cache.families.emplace(utf8, ResolveFamilyName(config, utf8)).first;
    }
    cache.lastName = name;
    cache.lastFamily = &found->second;
    return found->second;
}

// The resolution where the map keeps it: its entries stay in place until the map is cleared.
const std::optional<std::string>& ResolveCurrent(const std::u16string_view name) {
    FcConfig* const config = FcConfigGetCurrent();
    ResolutionCache& cache = Resolutions();
    if (cache.config != config) {
        cache.families.clear();
        cache.lastFamily = nullptr;
        cache.config = config;
    }
    if (cache.lastFamily != nullptr && cache.lastName == name) {
        return *cache.lastFamily;
    }
    return ResolveOther(cache, config, name);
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
        const std::optional<std::string>& family = ResolveCurrent(name);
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
