/* Element types and their table; comparison, text and extrema per type; random numbers, terminal
 * control and time differences.
 *
 * Every generic operation of the library exists once per element type, its name ending in
 * _TYPE_<suffix>. The tables below list the (suffix, C type) pairs; declarations here and
 * definitions in the sources are stamped out from them, so each family is written once.
 *
 * Errors: none of these functions returns an error or sets neurons_last_error(); the text
 * conversions (TYPE_<T>_TO_STR) allocate, and the process ends when memory runs out (see
 * runtime/errors.h). */
#ifndef NEURONS_TOOLS_T_H
#define NEURONS_TOOLS_T_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
#define NEURONS_BEGIN_C extern "C" {
#define NEURONS_END_C }
#else
#define NEURONS_BEGIN_C
#define NEURONS_END_C
#endif

/* The library builds with hidden visibility; only names marked here are exported. */
#define NEURONS_API __attribute__((visibility("default")))

/* The eleven scalar element types, one per line. */
#define NEURONS_SCALAR_TYPES(X) \
  X(CHAR, char)                 \
  X(U_CHAR, unsigned char)      \
  X(INT, int)                   \
  X(U_INT, unsigned int)        \
  X(L_INT, long)                \
  X(U_L_INT, unsigned long)     \
  X(SIZE_T, size_t)             \
  X(FLOAT, float)               \
  X(DOUBLE, double)             \
  X(L_DOUBLE, long double)      \
  X(STRING, char *)

/* The ten numeric types: those with a precision factor. */
#define NEURONS_NUMERIC_TYPES(X) \
  X(CHAR, char)                  \
  X(U_CHAR, unsigned char)       \
  X(INT, int)                    \
  X(U_INT, unsigned int)         \
  X(L_INT, long)                 \
  X(U_L_INT, unsigned long)      \
  X(SIZE_T, size_t)              \
  X(FLOAT, float)                \
  X(DOUBLE, double)              \
  X(L_DOUBLE, long double)

/* The cursor lists exist for the scalar types and untyped pointers. */
#define NEURONS_LIST_TYPES(X) NEURONS_SCALAR_TYPES(X) X(PTR, void *)

/* Tensors and networks exist for the two IEEE types. */
#define NEURONS_TENSOR_TYPES(X) \
  X(FLOAT, float)               \
  X(DOUBLE, double)

/* The types with a conversion from text: the numeric types from INT on. */
#define NEURONS_STRTO_TYPES(X) \
  X(INT, int)                  \
  X(U_INT, unsigned int)       \
  X(L_INT, long)               \
  X(U_L_INT, unsigned long)    \
  X(SIZE_T, size_t)            \
  X(FLOAT, float)              \
  X(DOUBLE, double)            \
  X(L_DOUBLE, long double)

NEURONS_BEGIN_C

/* ---- scalar type family: text, comparison, copy, extrema, text to element ---- */

/* PRECISION_TYPE_<T>: the reciprocal of the smallest difference that counts between two elements
 * (1 for the integer types, 10^8 for FLOAT, 10^11 for DOUBLE, 10^14 for L_DOUBLE). Writable by
 * callers; every comparison reads it afresh. STRING has none. */
#define NEURONS_DECLARE_PRECISION(S, C) NEURONS_API extern size_t PRECISION_TYPE_##S;
NEURONS_NUMERIC_TYPES(NEURONS_DECLARE_PRECISION)
#undef NEURONS_DECLARE_PRECISION

/* TYPE_<T>_TO_STR(value): a new malloc'd text of the value ("%c", "%d", "%u", "%ld", "%lu",
 *   "%.10f", "%.30lf", "%.30Lf" by type); the caller frees it. Texts of any length convert
 *   completely. TYPE_STRING_TO_STR(s) returns s itself and allocates nothing.
 * COMPARE_N_TYPE_<T>(a, b): 1 when *a exceeds *b by a difference that counts, -1 when *b exceeds
 *   *a so, 0 otherwise. Integers: (larger - smaller) x factor > 0, without wrap-around, so with the
 *   factor 1 it is the exact three-way order. FLOAT/DOUBLE/L_DOUBLE: the difference times the
 *   factor, both in the element's own precision, counts when >= 1 (an absolute tolerance); a NaN
 *   operand gives 0. STRING: strcmp of the two strings, unclamped.
 * COPY_ARRAY_TYPE_<T>(dst, src, n): dst[i] = src[i] for i = 0 .. n-1 in order. STRING copies the
 *   characters into the buffers dst[i] already points to (each large enough); no pointer changes.
 * MAX_ARRAY_TYPE_<T>(array, n), MIN_ARRAY_TYPE_<T>(array, n): the largest (smallest) of n elements
 *   under COMPARE_N; on ties and within the tolerance the earliest wins. A null array or n = 0
 *   gives 0 (a null pointer for STRING). STRING returns the chosen pointer, not a copy.
 * ARG_MAX_ARRAY_TYPE_<T>(array, n), ARG_MIN_ARRAY_TYPE_<T>(array, n): the lowest index of a largest
 *   (smallest) element; 0 for a null array or n = 0. */
#define NEURONS_DECLARE_SCALAR_FAMILY(S, C)                             \
  NEURONS_API char *TYPE_##S##_TO_STR(C value);                         \
  NEURONS_API int COMPARE_N_TYPE_##S(C const *a, C const *b);           \
  NEURONS_API void COPY_ARRAY_TYPE_##S(C *dst, C const *src, size_t n); \
  NEURONS_API C MAX_ARRAY_TYPE_##S(C const *array, size_t n);           \
  NEURONS_API C MIN_ARRAY_TYPE_##S(C const *array, size_t n);           \
  NEURONS_API size_t ARG_MAX_ARRAY_TYPE_##S(C const *array, size_t n);  \
  NEURONS_API size_t ARG_MIN_ARRAY_TYPE_##S(C const *array, size_t n);
NEURONS_SCALAR_TYPES(NEURONS_DECLARE_SCALAR_FAMILY)
#undef NEURONS_DECLARE_SCALAR_FAMILY

/* strto_TYPE_<T>(text, end): the leading part of text converted with the C library's conversion of
 *   the matching width (strtol / strtoul in base 10, narrowed to 32 bits for INT and U_INT;
 *   strtof, strtod, strtold). end (may be null) receives where the conversion stopped; range
 *   errors show in errno, as the C library sets them. */
#define NEURONS_DECLARE_STRTO(S, C) NEURONS_API C strto_TYPE_##S(const char *text, char **end);
NEURONS_STRTO_TYPES(NEURONS_DECLARE_STRTO)
#undef NEURONS_DECLARE_STRTO

/* ---- random numbers ----
 * xrand: the C library's generator, seeded once from the clock at the first call in the process.
 * irand: a fixed linear congruential sequence 511, 126991, 69999, ... (never seeded).
 * frand: the C library's next draw / 2^31 in single precision, in [0, 1]. */
NEURONS_API int xrand(void);
NEURONS_API int irand(void);
NEURONS_API float frand(void);

/* ---- terminal control and time differences ---- */

/* gotoxy(x, y): writes ESC [ y ; x f to standard output (row first), placing the cursor at column
 *   x, row y (1-based); not flushed.
 * clear_screen(): scrolls the screen blank: writes rows - 5 lines of as many spaces as the terminal
 *   of standard output has columns. Writes nothing when standard output is not a terminal or has
 *   5 rows or fewer. No escape sequence; the cursor ends below the blank lines. */
NEURONS_API void gotoxy(int x, int y);
NEURONS_API void clear_screen(void);

/* diff_timespec_<unit>(t1, t0): t1 - t0. Seconds and milliseconds as doubles; nanoseconds as
 * (seconds x 1e9 + nanoseconds) computed in double and truncated toward zero. */
NEURONS_API double diff_timespec_seconds(struct timespec t1, struct timespec t0);
NEURONS_API double diff_timespec_milliseconds(struct timespec t1, struct timespec t0);
NEURONS_API int64_t diff_timespec_nanoseconds(struct timespec t1, struct timespec t0);

NEURONS_END_C

#endif /* NEURONS_TOOLS_T_H */
