#include "platform/linux/jpeg/jpeg_scale_two_thirds.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlane::platform {
namespace {

// Each output row pair weighs its three source rows 2:1:0 and 0:1:2, and each output column
// pair its three source columns alike: sums of nine parts, at most 9 * 255.
inline std::uint8_t ninth(unsigned sum) {
  return static_cast<std::uint8_t>((sum + 4) / 9);
}

void scalarPair(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2,
                std::uint8_t* o0, std::uint8_t* o1) {
  for (int c = 0; c < 4; ++c) {
    unsigned a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = 2u * r0[4 * k + c] + r1[4 * k + c];
      b[k] = r1[4 * k + c] + 2u * r2[4 * k + c];
    }
    o0[c] = ninth(2 * a[0] + a[1]);
    o0[4 + c] = ninth(a[1] + 2 * a[2]);
    o1[c] = ninth(2 * b[0] + b[1]);
    o1[4 + c] = ninth(b[1] + 2 * b[2]);
  }
}

#if defined(__SSE2__)
// Three registers of two 16-bit pixels each, source pixels q0..q5, to output pixels o0..o3
// (o0 = 2 q0 + q1, o1 = q1 + 2 q2, o2 = 2 q3 + q4, o3 = q4 + 2 q5), divided by 9 and packed.
inline __m128i horizontal(__m128i a, __m128i b, __m128i c) {
  const auto pick = [](__m128i x, __m128i y, int high) {
    return _mm_castpd_si128(high ? _mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 0b01)
                                 : _mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 0b10));
  };
  const __m128i p = pick(a, b, 0);                             // q0 q3
  const __m128i q = pick(a, c, 1);                             // q1 q4
  const __m128i r = pick(b, c, 0);                             // q2 q5
  const __m128i even = _mm_add_epi16(_mm_add_epi16(p, p), q);  // o0 o2
  const __m128i odd = _mm_add_epi16(_mm_add_epi16(r, r), q);   // o1 o3
  // (x + 4) * 7282 >> 16 is (x + 4) / 9 for every x up to 9 * 255.
  const __m128i four = _mm_set1_epi16(4), ninth = _mm_set1_epi16(7282);
  const __m128i first = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpacklo_epi64(even, odd), four), ninth);
  const __m128i second = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpackhi_epi64(even, odd), four), ninth);
  return _mm_packus_epi16(first, second);
}

// Eight output pixels of both rows from twelve source pixels of each of three rows.
inline void simdEight(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2,
                      std::uint8_t* o0, std::uint8_t* o1) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a[6], b[6];
  for (int k = 0; k < 3; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 16 * k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 16 * k));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + 16 * k));
    for (int half = 0; half < 2; ++half) {
      const __m128i x16 = half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero);
      const __m128i y16 = half ? _mm_unpackhi_epi8(y, zero) : _mm_unpacklo_epi8(y, zero);
      const __m128i z16 = half ? _mm_unpackhi_epi8(z, zero) : _mm_unpacklo_epi8(z, zero);
      a[2 * k + half] = _mm_add_epi16(_mm_add_epi16(x16, x16), y16);
      b[2 * k + half] = _mm_add_epi16(_mm_add_epi16(z16, z16), y16);
    }
  }
  for (int g = 0; g < 2; ++g) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 16 * g),
                     horizontal(a[3 * g], a[3 * g + 1], a[3 * g + 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + 16 * g),
                     horizontal(b[3 * g], b[3 * g + 1], b[3 * g + 2]));
  }
}
#endif

}  // namespace

void scaleTwoThirds(const std::uint8_t* source, std::int64_t sourceStride, int width, int rows,
                    std::uint8_t* out, std::int64_t outStride) {
  for (int pair = 0; pair + 1 < rows; pair += 2) {
    const std::uint8_t* r0 = source + pair / 2 * 3 * sourceStride;
    const std::uint8_t* r1 = r0 + sourceStride;
    const std::uint8_t* r2 = r1 + sourceStride;
    std::uint8_t* o0 = out + pair * outStride;
    std::uint8_t* o1 = o0 + outStride;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
      const int at = x / 2 * 3 * 4;
      simdEight(r0 + at, r1 + at, r2 + at, o0 + x * 4, o1 + x * 4);
    }
#endif
    for (; x + 1 < width; x += 2) {
      const int at = x / 2 * 3 * 4;
      scalarPair(r0 + at, r1 + at, r2 + at, o0 + x * 4, o1 + x * 4);
    }
  }
}

}  // namespace vorlane::platform
