/* Element types and their table; comparison, text and extrema per type; random numbers, terminal
 * control and time differences.
 *
 * Every generic operation of the library exists once per element type, its name ending in
 * _TYPE_<suffix>. The tables below list the (suffix, C type) pairs; declarations here and
 * definitions in the sources are stamped out from them, so each family is written once. */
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

NEURONS_BEGIN_C

/* ---- scalar type family: text, comparison, copy, extrema, text to element ---- */

/* ---- random numbers ----
 * xrand: the C library's generator, seeded once from the clock at the first call in the process.
 * irand: a fixed linear congruential sequence 511, 126991, 69999, ... (never seeded).
 * frand: the C library's next draw / 2^31 in single precision, in [0, 1]. */
NEURONS_API int xrand(void);
NEURONS_API int irand(void);
NEURONS_API float frand(void);

/* ---- terminal control and time differences ---- */

NEURONS_END_C

#endif /* NEURONS_TOOLS_T_H */
