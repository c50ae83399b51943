// The exponential of single-precision floats eight at a time, with the bits of the C library's
// expf, for the sigmoid family's e^-|x| (see neuron/detail/standard_functions.h), and the sigmoid
// and its derivative over blocks of elements on top of it.
//
// The C library's expf on x86-64 (the variant it runs on processors with AVX2 and fused
// multiply-add) computes, in double precision: z = x * 32/ln 2 rounded to an integer k by adding
// and subtracting 1.5 * 2^52 (both fused with the multiply), r = x * 32/ln 2 - k (fused), then
// 2^(k/32) from a table of 2^(i/32) whose exponent takes k / 32, times a cubic in r, rounded to
// float once at the end; inputs of magnitude 88 or more (and NaNs, infinities) take paths of their
// own. exp_minus_abs_block does the same operations on four doubles at a time, so each lane gets
// the same double and the same float, and hands every lane of magnitude 88 or more to expf
// itself. That this gives expf's bits for every float is checked by a test over all of them
// (test_vector_exp); a library whose expf computes otherwise is caught when the block functions
// are first used: they compare their result with expf on a spread of inputs and stay scalar if
// any differs. Processors without AVX2 and FMA run expf element by element.
//
// Every function writes out[i] for i < n and reads only x[i]; out may be x.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace neurons::detail::vector_exp {

// The scalar forms: the bits every block function gives.
inline float exp_minus_abs(float x) { return std::exp(-std::fabs(x)); }
// The sigmoid and its derivative from x and e = e^-|x|.
inline float sigmoid_of(float x, float e) { return x >= 0 ? 1.0f / (1.0f + e) : e / (1.0f + e); }
inline float dsigmoid_of(float e) { return e / ((1.0f + e) * (1.0f + e)); }
inline float sigmoid(float x) { return sigmoid_of(x, exp_minus_abs(x)); }
inline float dsigmoid(float x) { return dsigmoid_of(exp_minus_abs(x)); }

enum class block_function { exp_minus_abs, sigmoid, dsigmoid };

inline void scalar_block(block_function f, const float *x, float *out, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    out[i] = f == block_function::exp_minus_abs ? exp_minus_abs(x[i])
             : f == block_function::sigmoid     ? sigmoid(x[i])
                                                : dsigmoid(x[i]);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// 2^(i/32) rounded to double, less i << 47 so that adding k << 47 puts k / 32 in the exponent.
alignas(64) inline constexpr uint64_t exp2_table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

// e^a for four doubles a (floats widened exactly), as the C library computes it before rounding.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d exp_lanes(__m256d a) {
  const __m256d inv_ln2_n = _mm256_set1_pd(0x1.71547652b82fep+0 * 32);
  const __m256d shift = _mm256_set1_pd(0x1.8p+52);
  const __m256d c0 = _mm256_set1_pd(0x1.c6af84b912394p-5 / 32 / 32 / 32);
  const __m256d c1 = _mm256_set1_pd(0x1.ebfce50fac4f3p-3 / 32 / 32);
  const __m256d c2 = _mm256_set1_pd(0x1.62e42ff0c52d6p-1 / 32);
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d kd = _mm256_fmadd_pd(inv_ln2_n, a, shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  const __m256d r = _mm256_fmsub_pd(inv_ln2_n, a, kd);
  const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
  __m256i t = _mm256_i64gather_epi64(reinterpret_cast<const long long *>(exp2_table), index, 8);
  t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
  const __m256d s = _mm256_castsi256_pd(t);
  const __m256d z = _mm256_fmadd_pd(c0, r, c1);
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_fmadd_pd(c2, r, one);
  y = _mm256_fmadd_pd(z, r2, y);
  return _mm256_mul_pd(y, s);
}

// e^-|x| for eight floats; lanes of magnitude 88 or more (NaNs and infinities too) are left for
// the caller, which learns them from the returned bit mask.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 exp_minus_abs_lanes(__m256 x,
                                                                                      int *big) {
  const __m256 a = _mm256_or_ps(x, _mm256_set1_ps(-0.0f));
  const __m256i magnitude = _mm256_andnot_si256(_mm256_set1_epi32(INT32_MIN), _mm256_castps_si256(a));
  *big = _mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x42afffff))));
  const __m128 lo = _mm256_cvtpd_ps(exp_lanes(_mm256_cvtps_pd(_mm256_castps256_ps128(a))));
  const __m128 hi = _mm256_cvtpd_ps(exp_lanes(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1))));
  return _mm256_set_m128(hi, lo);
}

__attribute__((target("avx2,fma"))) inline void avx2_block(block_function f, const float *x,
                                                           float *out, uint64_t n) {
  const __m256 one = _mm256_set1_ps(1.0f);
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    int big = 0;
    __m256 e = exp_minus_abs_lanes(v, &big);
    if (big != 0) {
      alignas(32) float lanes[8], in[8];
      _mm256_store_ps(lanes, e);
      _mm256_store_ps(in, v);
      for (int l = 0; l < 8; ++l)
        if ((big >> l) & 1) lanes[l] = exp_minus_abs(in[l]);
      e = _mm256_load_ps(lanes);
    }
    __m256 y = e;
    if (f == block_function::sigmoid) {
      // x >= 0 ? 1 / (1 + e) : e / (1 + e); a NaN x takes the second, as in the scalar form
      const __m256 d = _mm256_add_ps(one, e);
      const __m256 non_negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ);
      y = _mm256_blendv_ps(_mm256_div_ps(e, d), _mm256_div_ps(one, d), non_negative);
    } else if (f == block_function::dsigmoid) {
      const __m256 d = _mm256_add_ps(one, e);
      y = _mm256_div_ps(e, _mm256_mul_ps(d, d));
    }
    _mm256_storeu_ps(out + i, y);
  }
  scalar_block(f, x + i, out + i, n - i);
}

// The self-check: the vector path against the scalar one on every float whose bit pattern is a
// multiple of 4099 (about a million, every exponent, both signs, NaNs and infinities among them).
inline bool avx2_agrees() {
  constexpr uint64_t count = 1024;
  float x[count], vector[count], scalar[count];
  for (uint64_t start = 0; start < (uint64_t{1} << 32); start += count * 4099) {
    for (uint64_t j = 0; j < count; ++j) {
      const auto bits = static_cast<uint32_t>(start + j * 4099);
      std::memcpy(&x[j], &bits, sizeof bits);
    }
    for (const block_function f :
         {block_function::exp_minus_abs, block_function::sigmoid, block_function::dsigmoid}) {
      avx2_block(f, x, vector, count);
      scalar_block(f, x, scalar, count);
      if (std::memcmp(vector, scalar, sizeof vector) != 0) return false;
    }
  }
  return true;
}

inline bool avx2_usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Whether the block functions run eight at a time: decided once, on first use.
inline bool vector_path() {
  static const bool chosen = avx2_usable() && avx2_agrees();
  return chosen;
}
#else
inline bool vector_path() { return false; }
inline void avx2_block(block_function f, const float *x, float *out, uint64_t n) {
  scalar_block(f, x, out, n);
}
#endif

inline void block(block_function f, const float *x, float *out, uint64_t n) {
  if (vector_path())
    avx2_block(f, x, out, n);
  else
    scalar_block(f, x, out, n);
}

}  // namespace neurons::detail::vector_exp

namespace neurons::detail {

// out[i] = e^-|x[i]|, sigmoid(x[i]) and its derivative, with the bits of the scalar forms in
// neuron/detail/standard_functions.h.
inline void exp_minus_abs_block(const float *x, float *out, uint64_t n) {
  vector_exp::block(vector_exp::block_function::exp_minus_abs, x, out, n);
}
inline void sigmoid_block(const float *x, float *out, uint64_t n) {
  vector_exp::block(vector_exp::block_function::sigmoid, x, out, n);
}
inline void dsigmoid_block(const float *x, float *out, uint64_t n) {
  vector_exp::block(vector_exp::block_function::dsigmoid, x, out, n);
}

}  // namespace neurons::detail
