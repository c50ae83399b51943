/* Shapes: the `dimension` record, the mapping between linear positions and coordinates, the
 * `list_perm` chain that collects extents while text is read, shape arithmetic and size_t arrays.
 *
 * A dimension has `size` axes with extents `perm[0..size-1]` and caches their product in `rank`
 * (recompute with updateRankDim after writing `perm`). It is the size_t permutation record.
 *
 * `endian` (default true): the last axis varies fastest in linear order; false: the first does.
 * The library reads it and never writes it; all tensors of a process share one layout. */
#ifndef NEURONS_DIMENSION_T_H
#define NEURONS_DIMENSION_T_H

#include "neurons/permutation_t.h"

NEURONS_BEGIN_C

typedef permutation_TYPE_SIZE_T dimension;

NEURONS_API extern bool endian;

/* Axis-walk steps and tests on signed 64-bit axis counters. */
NEURONS_API bool isLessEqThan(int64_t a, int64_t b);
NEURONS_API bool isLessThan(int64_t a, int64_t b);
NEURONS_API bool isGreatEqThan(int64_t a, int64_t b);
NEURONS_API bool isGreatThan(int64_t a, int64_t b);
NEURONS_API int64_t incr(int64_t a);
NEURONS_API int64_t decr(int64_t a);

/* Construction and release. create_dim(n) leaves extents and rank to the caller; init_dim adopts the
 * caller's heap array (and alone accepts n = 0, giving rank 1); the others copy. Constructors given
 * 0 axes return null. free_dimension accepts null. */
NEURONS_API void updateRankDim(dimension *d);
NEURONS_API dimension *create_dim(size_t n);
NEURONS_API dimension *init_dim(size_t *values, size_t n);
NEURONS_API dimension *init_copy_dim(const size_t *values, size_t n);
NEURONS_API dimension *clone_dim(const dimension *d);
NEURONS_API dimension *create_reverse_dim(size_t n);
NEURONS_API dimension *create_binary_dim(size_t n);
NEURONS_API void free_dimension(dimension *d);
/* size, then cached rank, then every extent. */
NEURONS_API bool is_equal_dim(const dimension *a, const dimension *b);

/* Coordinates are one size_t per axis. Nothing is checked against the extents. CoordFromLin
 * returns a malloc'd array the caller frees. */
NEURONS_API int64_t signedLineFromCoord(const size_t *coords, const dimension *d);
NEURONS_API void signedvCoordFromLin(size_t *coords, int64_t lin, const dimension *d);
NEURONS_API size_t *signedCoordFromLin(int64_t lin, const dimension *d);
NEURONS_API int64_t LineFromCoord(const size_t *coords, const dimension *d);
NEURONS_API void vCoordFromLin(size_t *coords, int64_t lin, const dimension *d);
NEURONS_API size_t *CoordFromLin(int64_t lin, const dimension *d);

/* A singly linked chain of (index, value) cells; an empty chain is a null pointer. */
typedef struct list_perm {
  size_t index;
  size_t value;
  struct list_perm *next;
} list_perm;

NEURONS_API void append_in_list_perm(list_perm **head, size_t value);
/* A new dimension of (last index + 1) axes, or null for an empty chain; the chain is untouched. */
NEURONS_API dimension *create_dim_from_list_perm(const list_perm *head);
NEURONS_API void free_list_perm_in_dim(list_perm *head);

/* ---- shape arithmetic and size_t arrays ---- */

NEURONS_END_C

#endif /* NEURONS_DIMENSION_T_H */
