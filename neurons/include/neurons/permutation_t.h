/* Typed permutations: an array of n values of one element type.
 *
 * permutation_TYPE_<T> holds `size` entries in `perm`; `rank` is only used by the size_t member,
 * which is also the shape record `dimension`.
 *
 * CREATE_PERMUTATION_TYPE_<T>(n): a new record with n uninitialised entries; null for n = 0.
 * INIT_PERMUTATION_TYPE_<T>(values, n): a new record adopting the caller's heap array (freed with
 *   the record); null for n = 0.
 * INIT_COPY_PERMUTATION_TYPE_<T>(values, n): a new record holding a copy of n values; null for 0.
 * free_permut_TYPE_<T>(p): releases the entries, then the record; accepts null.
 *
 * Errors: a rank number asked of more entries than 64 bits hold sets neurons_last_error() with
 * its line; constructors give null for 0 entries; nothing else reports an error. Records and
 * order patterns are allocated: the process ends when memory runs out (see runtime/errors.h). */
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

/* TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_<T>(p): the order pattern of p, a new size_t permutation q
 *   of p's size (release with free_permut_TYPE_SIZE_T): q[i] is the smallest position j of p's
 *   entries sorted ascending whose entry COMPARE_N_TYPE_<T> reports equal to p[i]. Equal entries
 *   share a value; FLOAT, DOUBLE and L_DOUBLE entries closer than their tolerance count as equal.
 *   STRING entries are ordered by their texts; only the pointers are read. p is unchanged; null
 *   gives null.
 * IS_PERMUTATION_SET_THEORIC_TYPE_<T>(q) (U_CHAR, U_INT, U_L_INT, SIZE_T): true when q's entries
 *   are exactly 0 .. size-1 in some order; false for null, and false with "can't alloc
 *   count_array_i" on standard output when the counters cannot be allocated.
 * IS_PERMUTATION_TYPE_<T>(p): true when no two entries compare equal; false for null.
 * signature_TYPE_<T>(p): +1 when the order pattern has an even number of inversions, -1 when odd;
 *   equal entries make no inversion. sign(a): -1 for a < 0, +1 otherwise.
 * TabToPlaceAlgo_TYPE_<T>(p), TabToPlaceOpt1_TYPE_<T>(p), TabToPlaceNotab_TYPE_<T>(p): the rank
 *   number of p's arrangement in the factorial number system, 0 for ascending entries up to
 *   size! - 1 for descending ones (three ways of computing the same number for pairwise distinct
 *   entries). A rank number must fit 64 bits, so records of more than 20 entries are refused with
 *   one line on standard error and the result UINT64_MAX, which no arrangement has.
 * PlaceToTab_TYPE_<T>(p, r): rearranges p's entries in place into the arrangement of rank number r
 *   and returns that arrangement's order pattern, a new size_t permutation the caller releases.
 *   r is taken modulo size!. Records of more than 20 entries are refused with one line on standard
 *   error: p is left unchanged and the result is null. */
#define NEURONS_DECLARE_PERMUTATION_ORDER(S, C)                                                  \
  NEURONS_API permutation_TYPE_SIZE_T *TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_##S(                 \
      const permutation_TYPE_##S *p);                                                            \
  NEURONS_API bool IS_PERMUTATION_TYPE_##S(const permutation_TYPE_##S *p);                       \
  NEURONS_API int signature_TYPE_##S(const permutation_TYPE_##S *p);                             \
  NEURONS_API uint64_t TabToPlaceAlgo_TYPE_##S(const permutation_TYPE_##S *p);                   \
  NEURONS_API uint64_t TabToPlaceOpt1_TYPE_##S(const permutation_TYPE_##S *p);                   \
  NEURONS_API uint64_t TabToPlaceNotab_TYPE_##S(const permutation_TYPE_##S *p);                  \
  NEURONS_API permutation_TYPE_SIZE_T *PlaceToTab_TYPE_##S(permutation_TYPE_##S *p, uint64_t r);
NEURONS_SCALAR_TYPES(NEURONS_DECLARE_PERMUTATION_ORDER)
#undef NEURONS_DECLARE_PERMUTATION_ORDER

/* The unsigned members whose entries can be checked against 0 .. size-1 directly. */
#define NEURONS_SET_THEORIC_TYPES(X) \
  X(U_CHAR, unsigned char)           \
  X(U_INT, unsigned int)             \
  X(U_L_INT, unsigned long)          \
  X(SIZE_T, size_t)

#define NEURONS_DECLARE_SET_THEORIC(S, C) \
  NEURONS_API bool IS_PERMUTATION_SET_THEORIC_TYPE_##S(const permutation_TYPE_##S *q);
NEURONS_SET_THEORIC_TYPES(NEURONS_DECLARE_SET_THEORIC)
#undef NEURONS_DECLARE_SET_THEORIC

NEURONS_API int sign(int64_t a);

NEURONS_END_C

#endif /* NEURONS_PERMUTATION_T_H */
