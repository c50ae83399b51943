/* A C caller that declares what it uses by itself, from the documented interface alone (no
 * project header), links against the library and checks documented results. */
#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Calls the library's C entry points on small fixed inputs and compares the results with values
   written into the code. Struct layouts and prototypes are repeated by hand, so one that drifts
   from the library can still compile and link, then misread memory or arguments. The four groups
   run in turn; a failed check is printed and counted and the run goes on, with the shared count
   deciding the exit status. Groups also share library globals such as the element order flag, so a
   change must be undone. */
typedef struct dimension {
  size_t size;
  size_t rank;
  size_t *perm;
} dimension;
/* x holds dim->rank elements, laid out in the order that endian selects. */
typedef struct tensor_TYPE_FLOAT {
  dimension *dim;
  float *x;
} tensor_TYPE_FLOAT;

/* True makes the last axis vary fastest, false the first. */
extern bool endian;
/* Two floats count as different once their gap times this factor reaches 1, so 10^8 tolerates gaps
   below about 1e-8. */
extern size_t PRECISION_TYPE_FLOAT;
int COMPARE_N_TYPE_FLOAT(const float *a, const float *b);
int COMPARE_N_TYPE_CHAR(const char *a, const char *b);
int COMPARE_N_TYPE_U_L_INT(const unsigned long *a, const unsigned long *b);
long MAX_ARRAY_TYPE_L_INT(const long *array, size_t n);
size_t ARG_MAX_ARRAY_TYPE_L_INT(const long *array, size_t n);
size_t ARG_MIN_ARRAY_TYPE_SIZE_T(const size_t *array, size_t n);
size_t ARG_MAX_ARRAY_TYPE_FLOAT(const float *array, size_t n);
char *MAX_ARRAY_TYPE_STRING(char *const *array, size_t n);
char *TYPE_FLOAT_TO_STR(float value);
char *TYPE_DOUBLE_TO_STR(double value);
char *TYPE_STRING_TO_STR(char *s);
int strto_TYPE_INT(const char *text, char **end);
int irand(void);
double diff_timespec_milliseconds(struct timespec t1, struct timespec t0);
int64_t diff_timespec_nanoseconds(struct timespec t1, struct timespec t0);
dimension *init_copy_dim(const size_t *values, size_t n);
dimension *create_dim(size_t n);
dimension *create_reverse_dim(size_t n);
void free_dimension(dimension *d);
bool is_equal_dim(const dimension *a, const dimension *b);
void vCoordFromLin(size_t *coords, int64_t lin, const dimension *d);
int64_t LineFromCoord(const size_t *coords, const dimension *d);
tensor_TYPE_FLOAT *CREATE_TENSOR_TYPE_FLOAT(dimension *d);
void _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_FLOAT(tensor_TYPE_FLOAT **t, dimension *d);
tensor_TYPE_FLOAT *init_tensor_tail_TYPE_FLOAT(tensor_TYPE_FLOAT *src, dimension *d);
int32_t copy_tensor_TYPE_FLOAT(tensor_TYPE_FLOAT *dst, const tensor_TYPE_FLOAT *src);
void free_tensor_TYPE_FLOAT(tensor_TYPE_FLOAT *t);

static int failures = 0;
/* The do/while wrapper makes the macro a single statement, so it can be a loop body without
   braces. */
#define CHECK(cond)                                                \
  do {                                                             \
    if (!(cond)) {                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                  \
    }                                                              \
  } while (0)

/* The extents live in a local array that ends with the call, so the shape has to hold its own
   copy. */
static dimension *dim2(size_t a, size_t b) {
  size_t e[2] = {a, b};
  return init_copy_dim(e, 2);
}

static void scalar_family(void) {
  float f0 = 0.0f, f1 = 5e-9f, f2 = 2e-8f, nan_f = NAN;
  /* 5e-9 x 10^8 = 0.5 stays below 1 and counts as equal; 2e-8 gives 2 and is ordered. */
  CHECK(COMPARE_N_TYPE_FLOAT(&f0, &f1) == 0);
  CHECK(COMPARE_N_TYPE_FLOAT(&f0, &f2) == -1);
  CHECK(COMPARE_N_TYPE_FLOAT(&f2, &f0) == 1);
  /* A NaN fails both ordering tests, which leaves 0. */
  CHECK(COMPARE_N_TYPE_FLOAT(&nan_f, &f0) == 0);
  CHECK(PRECISION_TYPE_FLOAT == 100000000u);
  char c1 = 100, c2 = -100;
  CHECK(COMPARE_N_TYPE_CHAR(&c1, &c2) == 1);
  unsigned long u0 = 0, umax = (unsigned long)-1;
  CHECK(COMPARE_N_TYPE_U_L_INT(&u0, &umax) == -1);
  long l[] = {3, 7, 7, 1};
  /* On a tie the earliest position wins, so the first 7, at index 1, is reported. */
  CHECK(MAX_ARRAY_TYPE_L_INT(l, 4) == 7 && ARG_MAX_ARRAY_TYPE_L_INT(l, 4) == 1);
  size_t s[] = {4, 2, 2};
  CHECK(ARG_MIN_ARRAY_TYPE_SIZE_T(s, 3) == 1);
  float tol[] = {0.0f, 5e-9f, -1.0f};
  /* 5e-9 is larger than 0 but within the tolerance, so index 0 is kept. */
  CHECK(ARG_MAX_ARRAY_TYPE_FLOAT(tol, 3) == 0);
  char *words[] = {"abc", "abd", "ab"};
  CHECK(MAX_ARRAY_TYPE_STRING(words, 3) == words[1]);
  char *text = TYPE_FLOAT_TO_STR(0.5f);
  CHECK(strcmp(text, "0.5000000000") == 0);
  free(text);
  text = TYPE_DOUBLE_TO_STR(0.5);
  CHECK(strcmp(text, "0.500000000000000000000000000000") == 0);
  free(text);
  /* A string comes back as the same pointer with no new buffer, so unlike the number texts above
     it must not be freed. */
  CHECK(TYPE_STRING_TO_STR(words[0]) == words[0]);
  char *end = NULL;
  CHECK(strto_TYPE_INT("12abc", &end) == 12 && *end == 'a');
}

static void runtime_utilities(void) {
  const int first[] = {511, 126991, 69999, 125210, 116780};
  /* The values are compared in sequence, so an earlier draw in this process would shift them. */
  for (int i = 0; i < 5; ++i) CHECK(irand() == first[i]);
  struct timespec later = {2, 0}, earlier = {1, 500000000};
  /* One second minus 500000000 ns: 1000 - 500 = 500 ms. */
  CHECK(diff_timespec_milliseconds(later, earlier) == 500.0);
  CHECK(diff_timespec_nanoseconds(earlier, later) == -500000000);
}

static void shapes(void) {
  CHECK(create_dim(0) == NULL);
  dimension *r = create_reverse_dim(3);
  CHECK(r->perm[0] == 2 && r->perm[1] == 1 && r->perm[2] == 0 && r->rank == 0);
  free_dimension(r);
  size_t e[3] = {2, 3, 4}, c[3];
  dimension *d = init_copy_dim(e, 3);
  vCoordFromLin(c, 17, d);
  /* Last axis fastest: 1 x 12 + 1 x 4 + 1 = 17. */
  CHECK(c[0] == 1 && c[1] == 1 && c[2] == 1);
  CHECK(LineFromCoord(c, d) == 17);
  endian = false;
  vCoordFromLin(c, 17, d);
  /* First axis fastest: 1 + 2 x 2 + 2 x 6 = 17. */
  CHECK(c[0] == 1 && c[1] == 2 && c[2] == 2);
  CHECK(LineFromCoord(c, d) == 17);
  /* The flag is global to the library, so it is put back before other code relies on the order. */
  endian = true;
  dimension *a = dim2(2, 3), *b = dim2(3, 2);
  /* Both shapes have two axes and six elements; the order of the extents alone tells them apart. */
  CHECK(!is_equal_dim(a, b));
  free_dimension(a);
  free_dimension(b);
  free_dimension(d);
}

static void tensor_core(void) {
  tensor_TYPE_FLOAT *t = NULL;
  _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_FLOAT(&t, dim2(2, 3));
  for (int i = 0; i < 6; ++i) t->x[i] = (float)i;
  tensor_TYPE_FLOAT *kept = t;
  /* An equal shape must keep the existing tensor and its elements, not allocate again. */
  _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_FLOAT(&t, dim2(2, 3));
  CHECK(t == kept && t->x[5] == 5.0f);
  size_t one[1] = {2};
  tensor_TYPE_FLOAT *tail = init_tensor_tail_TYPE_FLOAT(t, init_copy_dim(one, 1));
  /* The last two of six elements start at offset 4. */
  CHECK(tail->x[0] == 4.0f && tail->x[1] == 5.0f);
  size_t six[1] = {6}, four[1] = {4};
  tensor_TYPE_FLOAT *flat = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(six, 1));
  tensor_TYPE_FLOAT *small = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(four, 1));
  CHECK(copy_tensor_TYPE_FLOAT(flat, t) == 0 && flat->x[3] == 3.0f);
  /* With unequal lengths the expected code is destination count minus source count: 6 - 4 = 2
     here, 4 - 6 = -2 below. */
  CHECK(copy_tensor_TYPE_FLOAT(flat, small) == 2);
  CHECK(copy_tensor_TYPE_FLOAT(small, flat) == -2);
  CHECK(copy_tensor_TYPE_FLOAT(NULL, flat) == -1);
  /* The tail's elements lie inside t's block, so its shape and record are released separately and
     x is left to t. */
  free_dimension(tail->dim);
  free(tail);
  free_tensor_TYPE_FLOAT(flat);
  free_tensor_TYPE_FLOAT(small);
  free_tensor_TYPE_FLOAT(t);
  free_tensor_TYPE_FLOAT(NULL);
}

int main(void) {
  scalar_family();
  runtime_utilities();
  shapes();
  tensor_core();
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  /* The count itself is not returned, because an exit status usually keeps 8 bits and 256 failures
     would read as success. */
  return failures == 0 ? 0 : 1;
}
