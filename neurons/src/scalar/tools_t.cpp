// The scalar element family: text of an element, tolerant three-way comparison, array copy,
// extrema and their positions, and conversion from text. Each operation is one template keyed by
// the type's suffix; the exported names are forwarders stamped from the type tables.
#include "neurons/tools_t.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/detail/alloc.h"

extern "C" {
size_t PRECISION_TYPE_CHAR = 1;
size_t PRECISION_TYPE_U_CHAR = 1;
size_t PRECISION_TYPE_INT = 1;
size_t PRECISION_TYPE_U_INT = 1;
size_t PRECISION_TYPE_L_INT = 1;
size_t PRECISION_TYPE_U_L_INT = 1;
size_t PRECISION_TYPE_SIZE_T = 1;
size_t PRECISION_TYPE_FLOAT = 100000000;           // 10^8
size_t PRECISION_TYPE_DOUBLE = 100000000000;       // 10^11
size_t PRECISION_TYPE_L_DOUBLE = 100000000000000;  // 10^14
}

namespace {

using neurons::detail::alloc_array;

// Suffixes name the types; two suffixes may share one C type (U_L_INT and SIZE_T), so every
// per-type fact below is looked up by suffix.
#define SUFFIX_ENUMERATOR(S, C) S,
enum class Suffix { NEURONS_SCALAR_TYPES(SUFFIX_ENUMERATOR) };
#undef SUFFIX_ENUMERATOR

// How two elements are compared: exact order, absolute tolerance, or the C string order.
enum class Rule { integer, tolerance, string };

template <typename C, Rule R, std::size_t Buffer, std::size_t *Precision>
struct facts {
  using type = C;
  static constexpr Rule rule = R;
  static constexpr std::size_t buffer = Buffer;         // the usual size of a text buffer
  static constexpr std::size_t *precision = Precision;  // null for STRING
};

template <Suffix S>
struct scalar;

template <>
struct scalar<Suffix::CHAR> : facts<char, Rule::integer, 2, &PRECISION_TYPE_CHAR> {
  static constexpr const char *format = "%c";
};
template <>
struct scalar<Suffix::U_CHAR> : facts<unsigned char, Rule::integer, 2, &PRECISION_TYPE_U_CHAR> {
  static constexpr const char *format = "%c";
};
template <>
struct scalar<Suffix::INT> : facts<int, Rule::integer, 22, &PRECISION_TYPE_INT> {
  static constexpr const char *format = "%d";
  static int convert(const char *t, char **e) { return static_cast<int>(std::strtol(t, e, 10)); }
};
template <>
struct scalar<Suffix::U_INT> : facts<unsigned int, Rule::integer, 22, &PRECISION_TYPE_U_INT> {
  static constexpr const char *format = "%u";
  static unsigned int convert(const char *t, char **e) {
    return static_cast<unsigned int>(std::strtoul(t, e, 10));
  }
};
template <>
struct scalar<Suffix::L_INT> : facts<long, Rule::integer, 22, &PRECISION_TYPE_L_INT> {
  static constexpr const char *format = "%ld";
  static long convert(const char *t, char **e) { return std::strtol(t, e, 10); }
};
template <>
struct scalar<Suffix::U_L_INT> : facts<unsigned long, Rule::integer, 22, &PRECISION_TYPE_U_L_INT> {
  static constexpr const char *format = "%lu";
  static unsigned long convert(const char *t, char **e) { return std::strtoul(t, e, 10); }
};
template <>
struct scalar<Suffix::SIZE_T> : facts<size_t, Rule::integer, 22, &PRECISION_TYPE_SIZE_T> {
  static constexpr const char *format = "%lu";
  static size_t convert(const char *t, char **e) { return std::strtoul(t, e, 10); }
};
template <>
struct scalar<Suffix::FLOAT> : facts<float, Rule::tolerance, 128, &PRECISION_TYPE_FLOAT> {
  static constexpr const char *format = "%.10f";  // the float travels widened to double
  static float convert(const char *t, char **e) { return std::strtof(t, e); }
};
template <>
struct scalar<Suffix::DOUBLE> : facts<double, Rule::tolerance, 256, &PRECISION_TYPE_DOUBLE> {
  static constexpr const char *format = "%.30lf";
  static double convert(const char *t, char **e) { return std::strtod(t, e); }
};
template <>
struct scalar<Suffix::L_DOUBLE>
    : facts<long double, Rule::tolerance, 256, &PRECISION_TYPE_L_DOUBLE> {
  static constexpr const char *format = "%.30Lf";
  static long double convert(const char *t, char **e) { return std::strtold(t, e); }
};
template <>
struct scalar<Suffix::STRING> : facts<char *, Rule::string, 0, nullptr> {};

template <Suffix S>
using element = typename scalar<S>::type;

template <Suffix S>
char *to_text(element<S> value) {
  using F = scalar<S>;
  if constexpr (F::rule == Rule::string) {
    return value;
  } else {
    // Measure first: with thirty decimals a huge double needs far more than the usual buffer.
    const int needed = std::snprintf(nullptr, 0, F::format, value);
    std::size_t bytes = needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1;
    if (bytes < F::buffer) bytes = F::buffer;
    char *text = alloc_array<char>(bytes);
    std::snprintf(text, bytes, F::format, value);
    return text;
  }
}

template <Suffix S>
int compare(const element<S> *a, const element<S> *b) {
  using F = scalar<S>;
  using C = element<S>;
  if constexpr (F::rule == Rule::string) {
    return std::strcmp(*a, *b);
  } else if constexpr (F::rule == Rule::integer) {
    // (larger - smaller) x factor > 0 holds exactly when the two differ and the factor is not 0.
    // Deciding it that way never forms the difference, which would overflow for extreme values.
    const bool counts = *F::precision > 0;
    if (*a > *b) return counts ? 1 : 0;
    if (*b > *a) return counts ? -1 : 0;
    return 0;
  } else {
    // Difference and product in the element's own precision; a NaN fails both tests.
    const C factor = static_cast<C>(*F::precision);
    if (*a > *b) return (*a - *b) * factor >= C(1) ? 1 : 0;
    return (*b - *a) * factor >= C(1) ? -1 : 0;
  }
}

template <Suffix S>
void copy_array(element<S> *dst, const element<S> *src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (scalar<S>::rule == Rule::string) {
      std::strcpy(dst[i], src[i]);  // into the caller's buffer; the pointers stay
    } else {
      dst[i] = src[i];
    }
  }
}

// Whether x replaces best: only on a strict difference, so the earliest extreme stays.
template <Suffix S, bool Largest>
bool replaces(const element<S> &best, const element<S> &x) {
  const int c = compare<S>(&best, &x);
  return Largest ? c < 0 : c > 0;
}

template <Suffix S, bool Largest>
element<S> extreme(const element<S> *array, std::size_t n) {
  if (array == nullptr || n == 0) return element<S>{};  // 0, or a null string
  element<S> best = array[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (replaces<S, Largest>(best, array[i])) best = array[i];
  }
  return best;
}

template <Suffix S, bool Largest>
std::size_t arg_extreme(const element<S> *array, std::size_t n) {
  if (array == nullptr || n == 0) return 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (replaces<S, Largest>(array[k], array[i])) k = i;
  }
  return k;
}

template <Suffix S>
element<S> from_text(const char *text, char **end) {
  return scalar<S>::convert(text, end);
}

}  // namespace

extern "C" {

#define DEFINE_SCALAR_FAMILY(S, C)                                                                 \
  static_assert(std::is_same_v<element<Suffix::S>, C>, "suffix and type disagree");                \
  char *TYPE_##S##_TO_STR(C value) { return to_text<Suffix::S>(value); }                           \
  int COMPARE_N_TYPE_##S(C const *a, C const *b) { return compare<Suffix::S>(a, b); }              \
  void COPY_ARRAY_TYPE_##S(C *dst, C const *src, size_t n) { copy_array<Suffix::S>(dst, src, n); } \
  C MAX_ARRAY_TYPE_##S(C const *array, size_t n) { return extreme<Suffix::S, true>(array, n); }    \
  C MIN_ARRAY_TYPE_##S(C const *array, size_t n) { return extreme<Suffix::S, false>(array, n); }   \
  size_t ARG_MAX_ARRAY_TYPE_##S(C const *array, size_t n) {                                        \
    return arg_extreme<Suffix::S, true>(array, n);                                                 \
  }                                                                                                \
  size_t ARG_MIN_ARRAY_TYPE_##S(C const *array, size_t n) {                                        \
    return arg_extreme<Suffix::S, false>(array, n);                                                \
  }
NEURONS_SCALAR_TYPES(DEFINE_SCALAR_FAMILY)
#undef DEFINE_SCALAR_FAMILY

#define DEFINE_STRTO(S, C) \
  C strto_TYPE_##S(const char *text, char **end) { return from_text<Suffix::S>(text, end); }
NEURONS_STRTO_TYPES(DEFINE_STRTO)
#undef DEFINE_STRTO

}  // extern "C"
