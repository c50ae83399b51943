// Multiply and add with a fixed first operand, so a NaN result has the same sign and payload on
// every path.
//
// IEEE 754 leaves open which NaN an operation returns when both operands are NaNs; x86 returns
// the first source operand's. The compiler treats + and * as commutative and may put either
// operand first, differently in every loop it compiles, so a sum meeting a positive quiet NaN and
// the negative default NaN of inf x 0 could end with either sign depending on the kernel, the
// vector width or the thread count. These helpers pin the order with one instruction each:
// add_to(out, x, y) is out := x + y and mul_to(out, x, y) is out := x * y, x first in both
// (add_into and mul_into the same with out = x). With both
// operands numbers (or one NaN) the result is the one IEEE 754 defines, whatever the order.
//
// The order every product follows is that of the plain coordinate loop (sum = b * a + sum as
// compiled since the beginning): each term is the B element times the A element (an outer
// product's, the A element times the B element), and each add keeps the running sum first.
//
// Vex selects the three-operand encoding for code compiled for AVX and later (mixing the older
// encoding into it costs a state transition on some processors); vectors of 8, 16, 32 or 64 bytes
// and single elements are all handled, the element type T naming the instruction.
#pragma once

#include <cstddef>
#include <type_traits>

#define NEURONS_ORDERED_INLINE inline __attribute__((always_inline))

namespace neurons::detail::ordered {

// Whether code compiled without a target attribute uses the AVX encoding.
#if defined(__AVX__)
inline constexpr bool baseline_vex = true;
#else
inline constexpr bool baseline_vex = false;
#endif

#if defined(__x86_64__) || defined(__i386__)

// Clang checks an asm operand's register class against the instruction set of the function the
// asm is written in, not the kernel it is inlined into, and refuses these helpers' AVX operands:
// built with it, the AVX paths use the language's operations, whose NaN choice the compiler makes
// (numbers are the same bits either way; the project builds with GCC, which pins every path).
// Nor does it place 8-byte vectors in these registers: those take the language's operations too.
template <typename T, bool Vex, typename V>
#if defined(__clang__)
inline constexpr bool asm_ok = !Vex && (sizeof(V) == 16 || sizeof(V) == sizeof(T));
#else
inline constexpr bool asm_ok = true;
#endif

// Whether the AVX paths pin the order; where they do not, the kernels compile one order only.
#if defined(__clang__)
inline constexpr bool pins_vex = false;
#else
inline constexpr bool pins_vex = true;
#endif

// out := x + y and out := x * y, x the first operand. The operands are copied into locals first,
// so the asm only ever names registers of its own and the caller's arrays of sums stay in
// registers. The add works in place (a running sum keeps its register); with the AVX encoding the
// multiply writes a third register, so neither factor is copied.
template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void add_to(V &out, const V &x, const V &y) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  constexpr bool single = sizeof(V) == sizeof(T);
  constexpr bool f = std::is_same_v<T, float>;
  const V b = y;
  V r = x;  // in place: a running sum stays in its register
  if constexpr (!asm_ok<T, Vex, V>) {
    r = r + b;
  } else if constexpr (Vex) {
    if constexpr (single && f)
      asm("vaddss %1, %0, %0" : "+v"(r) : "v"(b));
    else if constexpr (single)
      asm("vaddsd %1, %0, %0" : "+v"(r) : "v"(b));
    else if constexpr (f)
      asm("vaddps %1, %0, %0" : "+v"(r) : "v"(b));
    else
      asm("vaddpd %1, %0, %0" : "+v"(r) : "v"(b));
  } else {
    if constexpr (single && f)
      asm("addss %1, %0" : "+x"(r) : "x"(b));
    else if constexpr (single)
      asm("addsd %1, %0" : "+x"(r) : "x"(b));
    else if constexpr (f)
      asm("addps %1, %0" : "+x"(r) : "x"(b));
    else
      asm("addpd %1, %0" : "+x"(r) : "x"(b));
  }
  out = r;
}

template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void mul_to(V &out, const V &x, const V &y) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  constexpr bool single = sizeof(V) == sizeof(T);
  constexpr bool f = std::is_same_v<T, float>;
  const V a = x, b = y;
  V r;
  if constexpr (!asm_ok<T, Vex, V>) {
    r = a * b;
  } else if constexpr (Vex) {
    if constexpr (single && f)
      asm("vmulss %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    else if constexpr (single)
      asm("vmulsd %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    else if constexpr (f)
      asm("vmulps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    else
      asm("vmulpd %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
  } else {
    r = a;
    if constexpr (single && f)
      asm("mulss %1, %0" : "+x"(r) : "x"(b));
    else if constexpr (single)
      asm("mulsd %1, %0" : "+x"(r) : "x"(b));
    else if constexpr (f)
      asm("mulps %1, %0" : "+x"(r) : "x"(b));
    else
      asm("mulpd %1, %0" : "+x"(r) : "x"(b));
  }
  out = r;
}

#else  // other processors: the language's operations, whose NaN choice the compiler makes

template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void add_to(V &out, const V &x, const V &y) {
  out = x + y;
}
template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void mul_to(V &out, const V &x, const V &y) {
  out = x * y;
}

#endif

// x := x + y and x := x * y, x first.
template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void add_into(V &x, const V &y) {
  add_to<T, Vex>(x, x, y);
}
template <typename T, bool Vex, typename V>
NEURONS_ORDERED_INLINE void mul_into(V &x, const V &y) {
  mul_to<T, Vex>(x, x, y);
}

// first * second on the calling code's own instruction set, first's NaN kept when both are NaNs.
template <typename T>
NEURONS_ORDERED_INLINE T product_of(T first, T second) {
  mul_into<T, baseline_vex>(first, second);
  return first;
}

// One term of a sum on the calling code's own instruction set: sum := sum + first * second.
template <typename T>
NEURONS_ORDERED_INLINE void accumulate(T &sum, T first, T second) {
  mul_into<T, baseline_vex>(first, second);
  add_into<T, baseline_vex>(sum, first);
}

// x[i] := x[i] + y[i] for i < n, x first: 16-byte vectors, then single elements, the same
// operand order in both, so a NaN met in either part is the one the plain loop keeps.
template <typename T>
NEURONS_ORDERED_INLINE void add_arrays(T *x, const T *y, size_t n) {
  typedef T V __attribute__((vector_size(16)));
  constexpr size_t lanes = sizeof(V) / sizeof(T);
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    V a, b;
    __builtin_memcpy(&a, x + i, sizeof a);
    __builtin_memcpy(&b, y + i, sizeof b);
    add_into<T, baseline_vex>(a, b);
    __builtin_memcpy(x + i, &a, sizeof a);
  }
  for (; i < n; ++i) add_into<T, baseline_vex>(x[i], y[i]);
}

// The gradient step w[i] := w[i] - g[i] * rate for i in [begin, end), the gradient the first
// factor in the vectors and in the single elements alike (the subtraction's order is its own).
template <typename T>
NEURONS_ORDERED_INLINE void step_arrays(T *w, const T *g, T rate, size_t begin, size_t end) {
  typedef T V __attribute__((vector_size(16)));
  constexpr size_t lanes = sizeof(V) / sizeof(T);
  const V r = rate - V{};  // x - 0 is x for every x: an exact broadcast
  size_t i = begin;
  for (; i + lanes <= end; i += lanes) {
    V a, b, p;
    __builtin_memcpy(&a, w + i, sizeof a);
    __builtin_memcpy(&b, g + i, sizeof b);
    mul_to<T, baseline_vex>(p, b, r);
    a = a - p;
    __builtin_memcpy(w + i, &a, sizeof a);
  }
  for (; i < end; ++i) w[i] = w[i] - product_of(g[i], rate);
}

}  // namespace neurons::detail::ordered
