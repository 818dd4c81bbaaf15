// Compiled with -mavx512f -mavx512bw and called only where the processor and the system have both.
//
// The AVX2 kernel's layout, twice as wide: each 128-bit lane holds one sample's four texels, its
// top pair then its bottom pair, weighed across with bytes (texels stored minus 128, as signed
// bytes, against (128 - w, w)) and down with words against (128 - w, w), the 2^21 left out coming
// back as 128 after the final shift. The same floor of the same weighted sum, bit for bit.
#include "gdiplus/engine/TiledSamplerAvx512.h"

#include <immintrin.h>

#include "gdiplus/engine/SolidBlend.h"

namespace gdiplus_engine {
namespace {

constexpr int WEIGHT_BITS = 7;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;

// Eight samples' coordinates, 32.32 fixed point, one sample per 64-bit lane.
struct Coordinates {
    __m512i x;
    __m512i y;
};

// Per sample, the across weights as bytes (128 - wx, wx) in its low dword and the down weights
// as words (128 - wy, wy) in its high dword.
[[gnu::always_inline]] inline __m512i Weights(const Coordinates& at) {
    const __m512i across = _mm512_srli_epi64(at.x, 32 - WEIGHT_BITS);
    const __m512i down = _mm512_slli_epi64(at.y, WEIGHT_BITS);
    const __m512i weight = _mm512_and_si512(_mm512_mask_blend_epi32(0xAAAA, across, down),
                                            _mm512_set1_epi32(WEIGHT_ONE - 1));
    const __m512i complement = _mm512_sub_epi32(_mm512_set1_epi32(WEIGHT_ONE), weight);
    return _mm512_or_si512(
        complement, _mm512_sllv_epi32(weight, _mm512_set_epi32(16, 8, 16, 8, 16, 8, 16, 8, 16, 8,
                                                               16, 8, 16, 8, 16, 8)));
}

// Each sample's first texel, as an index from the tile's first one.
[[gnu::always_inline]] inline __m512i TexelIndices(const Coordinates& at, __m512i strideLanes) {
    return _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(at.y, 32), strideLanes),
                            _mm512_srli_epi64(at.x, 32));
}

// Texels `at` and `at + 1` of the top row, then the same two of the row below: two 64-bit loads,
// without the gather instruction, which waits for every lane's cache miss.
[[gnu::always_inline]] inline __m128i LoadQuad(const std::uint32_t* top, std::ptrdiff_t stride,
                                               long long at) {
    const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + at));
    // Through __m64, which may alias any memory, as the texels' uint32_t does not with a double.
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(above), reinterpret_cast<const __m64*>(top + stride + at)));
}

// Four samples bilinearly weighed and scaled back, minus 128, as 32-bit channels, sample
// `at[k]` in 128-bit lane k. Their weights are the `Slot`th (0 or 1) 64-bit lane of each 128-bit
// lane of `weights`.
template <int Slot>
[[gnu::always_inline]] inline __m512i SampleFour(const std::uint32_t* top, std::ptrdiff_t stride,
                                                 const long long (&at)[4], __m512i weights) {
    const __m256i low = _mm256_inserti128_si256(
        _mm256_castsi128_si256(LoadQuad(top, stride, at[0])), LoadQuad(top, stride, at[1]), 1);
    const __m256i high = _mm256_inserti128_si256(
        _mm256_castsi128_si256(LoadQuad(top, stride, at[2])), LoadQuad(top, stride, at[3]), 1);
    const __m512i texels = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    // Per channel: top left, top right, bottom left, bottom right.
    const __m512i byChannel =
        _mm512_shuffle_epi8(_mm512_xor_si512(texels, _mm512_set1_epi8(static_cast<char>(0x80))),
                            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10,
                                                                 14, 3, 7, 11, 15)));
    constexpr char A = Slot * 8;
    const __m512i acrossWeights = _mm512_shuffle_epi8(
        weights, _mm512_broadcast_i32x4(_mm_setr_epi8(A, A + 1, A, A + 1, A, A + 1, A, A + 1, A,
                                                      A + 1, A, A + 1, A, A + 1, A, A + 1)));
    const __m512i downWeights =
        _mm512_shuffle_epi32(weights, Slot == 0 ? _MM_PERM_BBBB : _MM_PERM_DDDD);
    // Across gives each channel's upper and lower sums side by side; down weighs the pair.
    return _mm512_srai_epi32(
        _mm512_madd_epi16(_mm512_maddubs_epi16(acrossWeights, byChannel), downWeights),
        2 * WEIGHT_BITS);
}

// Sixteen samples' walk: the samples 0, 1, 4, 5, 8, 9, 12, 13 of each sixteen in the outer set
// of lanes and the others in the inner one, so that the four samples of a register lie four
// apart, and the packs at the end put all sixteen in order.
struct Walk {
    Coordinates outer;
    Coordinates inner;
};

// Sixteen samples from `walk` on, bilinearly weighed, in order.
[[gnu::always_inline]] inline __m512i SampleSixteen(const std::uint32_t* pixels,
                                                    std::ptrdiff_t stride, const Walk& walk) {
    const __m512i strideLanes = _mm512_set1_epi64(stride);
    alignas(64) long long outerAt[8];  // samples 0, 1, 4, 5, 8, 9, 12, 13
    alignas(64) long long innerAt[8];  // samples 2, 3, 6, 7, 10, 11, 14, 15
    _mm512_store_si512(outerAt, TexelIndices(walk.outer, strideLanes));
    _mm512_store_si512(innerAt, TexelIndices(walk.inner, strideLanes));
    const __m512i outerWeights = Weights(walk.outer);
    const __m512i innerWeights = Weights(walk.inner);
    const long long at0[4] = {outerAt[0], outerAt[2], outerAt[4], outerAt[6]};
    const long long at1[4] = {outerAt[1], outerAt[3], outerAt[5], outerAt[7]};
    const long long at2[4] = {innerAt[0], innerAt[2], innerAt[4], innerAt[6]};
    const long long at3[4] = {innerAt[1], innerAt[3], innerAt[5], innerAt[7]};
    const __m512i s0 = SampleFour<0>(pixels, stride, at0, outerWeights);
    const __m512i s1 = SampleFour<1>(pixels, stride, at1, outerWeights);
    const __m512i s2 = SampleFour<0>(pixels, stride, at2, innerWeights);
    const __m512i s3 = SampleFour<1>(pixels, stride, at3, innerWeights);
    // Per 128-bit lane k: samples 4k, 4k + 1, 4k + 2, 4k + 3.
    return _mm512_xor_si512(
        _mm512_packs_epi16(_mm512_packs_epi32(s0, s1), _mm512_packs_epi32(s2, s3)),
        _mm512_set1_epi8(static_cast<char>(0x80)));
}

// Stores the samples of `sixteen` that `kept` names into `out`, or where they are not all
// opaque draws them over it.
[[gnu::always_inline]] inline void Write(__m512i sixteen, __mmask16 kept, std::uint32_t* out,
                                         bool replace) {
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    if (replace ||
        (_mm512_mask_cmpeq_epi32_mask(kept, _mm512_and_si512(sixteen, opaque), opaque) == kept)) {
        _mm512_mask_storeu_epi32(out, kept, sixteen);
        return;
    }
    alignas(64) std::uint32_t texels[16];
    _mm512_store_si512(texels, sixteen);
    for (int k = 0; k < 16 && (kept >> k & 1) != 0; ++k) {
        BlendSampledTexel(out + k, texels[k]);
    }
}

}  // namespace

void FillSafeRunAvx512(const std::uint32_t* pixels, std::ptrdiff_t stride, std::int64_t x,
                       std::int64_t dx, std::int64_t y, std::int64_t dy, std::uint32_t* out,
                       int count, bool replace) {
    const auto lanes = [](std::int64_t start, std::int64_t step, std::int64_t first) {
        // The products fit: the run stays inside the tile.
        return _mm512_add_epi64(
            _mm512_set1_epi64(start),
            _mm512_set_epi64((first + 13) * step, (first + 12) * step, (first + 9) * step,
                             (first + 8) * step, (first + 5) * step, (first + 4) * step,
                             (first + 1) * step, first * step));
    };
    Walk walk = {{lanes(x, dx, 0), lanes(y, dy, 0)}, {lanes(x, dx, 2), lanes(y, dy, 2)}};
    const __m512i sixteenX = _mm512_set1_epi64(16 * dx);
    const __m512i sixteenY = _mm512_set1_epi64(16 * dy);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        Write(SampleSixteen(pixels, stride, walk), 0xFFFF, out + i, replace);
        walk.outer.x = _mm512_add_epi64(walk.outer.x, sixteenX);
        walk.outer.y = _mm512_add_epi64(walk.outer.y, sixteenY);
        walk.inner.x = _mm512_add_epi64(walk.inner.x, sixteenX);
        walk.inner.y = _mm512_add_epi64(walk.inner.y, sixteenY);
    }
    const int left = count - i;
    if (left == 0) {
        return;
    }
    // The last few: lanes past the run's end read the step's first sample again, which lies
    // inside the tile, and are not stored.
    const __m512i rest = _mm512_set1_epi64(left);
    const __mmask8 outerKept =
        _mm512_cmpgt_epi64_mask(rest, _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0));
    const __mmask8 innerKept =
        _mm512_cmpgt_epi64_mask(rest, _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2));
    const __m512i firstX = _mm512_broadcastq_epi64(_mm512_castsi512_si128(walk.outer.x));
    const __m512i firstY = _mm512_broadcastq_epi64(_mm512_castsi512_si128(walk.outer.y));
    const Walk safe = {{_mm512_mask_mov_epi64(firstX, outerKept, walk.outer.x),
                        _mm512_mask_mov_epi64(firstY, outerKept, walk.outer.y)},
                       {_mm512_mask_mov_epi64(firstX, innerKept, walk.inner.x),
                        _mm512_mask_mov_epi64(firstY, innerKept, walk.inner.y)}};
    Write(SampleSixteen(pixels, stride, safe), static_cast<__mmask16>((1u << left) - 1), out + i,
          replace);
}

}  // namespace gdiplus_engine
