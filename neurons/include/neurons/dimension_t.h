/* Shapes: the `dimension` record, the mapping between linear positions and coordinates, the
 * `list_perm` chain that collects extents while text is read, shape arithmetic and size_t arrays.
 *
 * A dimension has `size` axes with extents `perm[0..size-1]` and caches their product in `rank`
 * (recompute with updateRankDim after writing `perm`). It is the size_t permutation record. A
 * product of extents that passes what a size_t holds is cached as SIZE_MAX (with a zero extent
 * among them it is 0), so no count computed from a shape ever wraps.
 *
 * `endian` (default true): the last axis varies fastest in linear order; false: the first does.
 * The library reads it and never writes it; all tensors of a process share one layout.
 *
 * Errors: the slowest-extent steps on a dimension of no axis set neurons_last_error() with their
 * line; constructors give null as stated; nothing else reports an error. Constructors and shape
 * arithmetic allocate: the process ends when memory runs out (see runtime/errors.h). */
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

/* Cutting a shape: d and a count a give a new dimension, or null when a >= d->size; the four that
 * keep a axes (sub_copy_dim_head/tail, sub_dim_head/tail) also give null for a = 0.
 * The sub_copy_* results are copies, released with free_dimension. The other four are views: a new
 * record whose `perm` points into d's extents (at axis 0 for leading axes, at axis size - k for the
 * last k); release the record alone with free(), never with free_dimension, and before d. Every
 * result has its rank computed. */
NEURONS_API dimension *sub_copy_minus_dim_head(const dimension *d, size_t a);
NEURONS_API dimension *sub_copy_minus_dim_tail(const dimension *d, size_t a);
NEURONS_API dimension *sub_copy_dim_head(const dimension *d, size_t a);
NEURONS_API dimension *sub_copy_dim_tail(const dimension *d, size_t a);
NEURONS_API dimension *sub_minus_dim_head(const dimension *d, size_t a);
NEURONS_API dimension *sub_minus_dim_tail(const dimension *d, size_t a);
NEURONS_API dimension *sub_dim_head(const dimension *d, size_t a);
NEURONS_API dimension *sub_dim_tail(const dimension *d, size_t a);

/* Joining shapes. add_dimension and add_copy_dimension store in *out a new dimension holding a's
 * extents then b's; min_copy_dimension stores a new dimension of min(a->size, b->size) axes whose
 * extent i is the smaller of a's and b's (null when that leaves no axis, as for the other
 * constructors). Whatever *out held before is not released.
 * min_dimension stores no new record: *out becomes b when b has fewer axes, a when a has fewer,
 * otherwise a after lowering each of its extents to b's where b's is smaller; the chosen
 * operand's rank is recomputed. */
NEURONS_API void add_dimension(dimension **out, const dimension *a, const dimension *b);
NEURONS_API void add_copy_dimension(dimension **out, const dimension *a, const dimension *b);
NEURONS_API void min_copy_dimension(dimension **out, const dimension *a, const dimension *b);
NEURONS_API void min_dimension(dimension **out, dimension *a, dimension *b);

/* Splitting axis k of d by a count a: when k < d->size and a < d->perm[k], *out1 becomes a copy of
 * d with extent k lowered by a and *out2 a copy with extent k set to a (ranks computed); otherwise
 * nothing is written and both handles keep their values. */
NEURONS_API void split_dim_part(const dimension *d, dimension **out1, dimension **out2, size_t k,
                                size_t a);

/* Adds (subtracts) 1 to the extent of the slowest axis: axis 0 when `endian` is true, the last
 * axis otherwise. The cached rank is not recomputed. A dimension without axes is left unchanged
 * (with one line on standard error). */
NEURONS_API void increment_dim_var(dimension *d);
NEURONS_API void decrement_dim_var(dimension *d);

/* printDebug_dimension prints d's size, rank and extents to standard output under a label.
 * sprint_dimension frees the text *buf holds (if any), stores a new malloc'd text describing d in
 * *buf and returns its length in bytes including the terminating zero; the caller frees it. */
NEURONS_API void printDebug_dimension(const dimension *d, const char *label);
NEURONS_API size_t sprint_dimension(char **buf, const dimension *d);

/* Arrays of size_t values; the caller keeps every index in range.
 * subArray: dst[k] = src[k + offset] for k in [from, to).
 * concatArray: appends src1[from1..to1) then src2[from2..to2) to dst starting at index pos.
 * printArraySzt: prints a title line, then "[index : value ] " per entry, to standard output. */
NEURONS_API void subArray(size_t *dst, const size_t *src, size_t from, size_t to, size_t offset);
NEURONS_API void concatArray(size_t *dst, const size_t *src1, const size_t *src2, size_t pos,
                             size_t from1, size_t to1, size_t from2, size_t to2);
NEURONS_API void printArraySzt(const size_t *values, size_t count, const char *title);

NEURONS_END_C

#endif /* NEURONS_DIMENSION_T_H */
