/* Typed permutations: an array of n values of one element type.
 *
 * permutation_TYPE_<T> holds `size` entries in `perm`; `rank` is only used by the size_t member,
 * which is also the shape record `dimension`.
 *
 * CREATE_PERMUTATION_TYPE_<T>(n): a new record with n uninitialised entries; null for n = 0.
 * INIT_PERMUTATION_TYPE_<T>(values, n): a new record adopting the caller's heap array (freed with
 *   the record); null for n = 0.
 * INIT_COPY_PERMUTATION_TYPE_<T>(values, n): a new record holding a copy of n values; null for 0.
 * free_permut_TYPE_<T>(p): releases the entries, then the record; accepts null. */
#ifndef NEURONS_PERMUTATION_T_H
#define NEURONS_PERMUTATION_T_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_PERMUTATION_RECORD(S, C) \
  typedef struct permutation_TYPE_##S {          \
    size_t size;                                 \
    size_t rank;                                 \
    C *perm;                                     \
  } permutation_TYPE_##S;
NEURONS_SCALAR_TYPES(NEURONS_DECLARE_PERMUTATION_RECORD)
#undef NEURONS_DECLARE_PERMUTATION_RECORD

#define NEURONS_DECLARE_PERMUTATION_LIFETIME(S, C)                                          \
  NEURONS_API permutation_TYPE_##S *CREATE_PERMUTATION_TYPE_##S(size_t n);                   \
  NEURONS_API permutation_TYPE_##S *INIT_PERMUTATION_TYPE_##S(C *values, size_t n);          \
  NEURONS_API permutation_TYPE_##S *INIT_COPY_PERMUTATION_TYPE_##S(C const *values, size_t n); \
  NEURONS_API void free_permut_TYPE_##S(permutation_TYPE_##S *p);
NEURONS_SCALAR_TYPES(NEURONS_DECLARE_PERMUTATION_LIFETIME)
#undef NEURONS_DECLARE_PERMUTATION_LIFETIME

/* ---- order patterns, checks, signatures and rank numbers ---- */

NEURONS_END_C

#endif /* NEURONS_PERMUTATION_T_H */
