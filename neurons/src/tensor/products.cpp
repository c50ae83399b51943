// Outer products, contractions and the scalar product on the calling thread: the stride versions
// run the shared kernels over every result position, the coordinate versions walk coordinate
// tuples through the shape mapping and serve as the reference.
#include "neurons/tensor/products.h"

#include <cstdlib>

#include "runtime/detail/alloc.h"
#include "tensor/detail/kernels.h"
#include "tensor/detail/kernels_plan.h"
#include "tensor/detail/kernels_tensor_api.h"
#include "tensor/detail/ordered_ops.h"
#include "tensor/detail/tensor_traits.h"
#include "neurons/tensor/threaded.h"

namespace {

using neurons::detail::operands_present;
using neurons::detail::outer_fits;
using neurons::detail::prepare_outer;
using neurons::detail::alloc_array;
using neurons::detail::contraction_plan;
using neurons::detail::element_of;

// Forwards to the recreate that tensor_api selects for the element type, so the templates here
// need no per-type function name.
template <typename Tensor>
void recreate(Tensor **out, dimension *d) {
  neurons::detail::tensor_api<Tensor>::recreate(out, d);
}

// The operand checks come first because everything below them dereferences the operands'
// dimensions and the result handle. A refused call returns before prepare_outer touches the
// result.
template <typename Tensor>
void outer_product(Tensor **out, const Tensor *a, const Tensor *b, const char *operation) {
  if (!operands_present(out, a, b, operation) || !outer_fits(a, b, operation)) return;
  prepare_outer(out, a, b);
  // `rank` is the number of elements and `size` the number of axes: shape [2, 3] has rank 6 and
  // size 2. The result therefore holds ra * rb elements.
  const uint64_t ra = a->dim->rank;
  const uint64_t rb = b->dim->rank;
  // with `endian` false the result, read as rows of A's rank, is B[j] * A[i] at row j
  const auto first = neurons::detail::outer_first(endian);
  // The operand whose index varies slowest goes first, and the row length is the rank of the other
  // one. With ra = 2 and rb = 3, A[1] * B[0] lands at 1 * 3 + 0 = 3 when `endian` is true, and at
  // 0 * 2 + 1 = 1 when it is false.
  if (endian)
    neurons::detail::outer_range(a->x, b->x, (*out)->x, rb, 0, ra * rb, first);
  else
    neurons::detail::outer_range(b->x, a->x, (*out)->x, ra, 0, ra * rb, first);
}

// Needs no branch on `endian`: positions are turned into coordinates and back by vCoordFromLin and
// LineFromCoord, each given the dimension of the tensor it addresses.
template <typename Tensor>
void outer_product_by_coordinates(Tensor **out, const Tensor *a, const Tensor *b,
                                  const char *operation) {
  using T = element_of<Tensor>;
  if (!operands_present(out, a, b, operation) || !outer_fits(a, b, operation)) return;
  prepare_outer(out, a, b);
  const Tensor *r = *out;  // the dimension handed over above may already be released
  const size_t p = a->dim->size;
  const size_t q = b->dim->size;
  // One set of scratch buffers serves all result positions; every pass overwrites them completely.
  auto *coords = alloc_array<size_t>(p + q);
  auto *ca = alloc_array<size_t>(p);
  auto *cb = alloc_array<size_t>(q);
  for (size_t i = 0; i < r->dim->rank; ++i) {
    vCoordFromLin(coords, static_cast<int64_t>(i), r->dim);
    // The first p coordinates of a result element address A and the remaining q address B. For A
    // of shape [2, 3] and B of shape [4], (1, 2, 3) splits into (1, 2) and (3).
    subArray(ca, coords, 0, p, 0);
    subArray(cb, coords, 0, q, p);
    T term = a->x[LineFromCoord(ca, a->dim)];
    neurons::detail::ordered::mul_into<T, neurons::detail::ordered::baseline_vex>(
        term, b->x[LineFromCoord(cb, b->dim)]);
    r->x[i] = term;
  }
  std::free(cb);
  std::free(ca);
  std::free(coords);
}

// Sums over the last n axes of A paired with the first n axes of B. Here m counts the combinations
// of A's free axes, nf those of B's, and k the terms in each sum: [2, 3] by [3, 4] with n = 1
// gives m = 2, nf = 4, k = 3, so 8 results of 3 terms.
template <typename Tensor>
void contraction(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n,
                 const char *operation) {
  uint64_t m = 0, nf = 0, k = 0;
  if (!operands_present(out, a, b, operation)) return;
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  // Must stay a named object: the data pointers given to contract_range are reached through it, so
  // it has to outlive that call.
  const neurons::detail::matched_operands<Tensor> matched(a, b, n);
  const auto first = neurons::detail::contraction_first(endian);
  // Swapping the operands also swaps the row length, nf with A first and m with B first; k and the
  // m * nf positions stay the same.
  if (endian)
    neurons::detail::contract_range(matched.a()->x, matched.b()->x, (*out)->x, nf, k, 0, m * nf,
                                    first);
  else
    neurons::detail::contract_range(matched.b()->x, matched.a()->x, (*out)->x, m, k, 0, m * nf,
                                    first);
}

template <typename Tensor>
void contraction_by_coordinates(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n,
                                const char *operation) {
  using T = element_of<Tensor>;
  // Filled by make_contraction_plan and held until the end, because plan.k and plan.rank_k are
  // read throughout the loops.
  contraction_plan plan;
  if (!operands_present(out, a, b, operation)) return;
  if (!neurons::detail::make_contraction_plan(a->dim, b->dim, n, operation, &plan)) return;
  recreate(out, neurons::detail::contraction_result_dim(plan));
  const Tensor *r = *out;
  const size_t p = a->dim->size;
  const size_t q = b->dim->size;
  // Of the result's coordinates, the first free_a belong to A and those from free_a up to free_all
  // to B.
  const size_t free_a = p - n;
  const size_t free_all = r->dim->size;
  auto *coords = alloc_array<size_t>(free_all);
  auto *kc = alloc_array<size_t>(n);
  auto *ca = alloc_array<size_t>(p);
  auto *cb = alloc_array<size_t>(q);
  for (size_t i = 0; i < r->dim->rank; ++i) {
    vCoordFromLin(coords, static_cast<int64_t>(i), r->dim);
    T sum = 0;
    for (size_t j = 0; j < plan.rank_k; ++j) {
      vCoordFromLin(kc, static_cast<int64_t>(j), plan.k);
      // A's tuple is its free coordinates followed by the contracted ones; B's is the contracted
      // ones followed by its free ones. For [2, 3] by [3, 4] with n = 1, result (1, 2) at kc = (0)
      // reads A(1, 0) and B(0, 2).
      concatArray(ca, coords, kc, 0, 0, free_a, 0, n);
      concatArray(cb, kc, coords, 0, 0, n, free_a, free_all);
      // each term B x A, added to the running sum (see tensor/detail/ordered_ops.h)
      neurons::detail::ordered::accumulate(sum, b->x[LineFromCoord(cb, b->dim)],
                                           a->x[LineFromCoord(ca, a->dim)]);
    }
    r->x[i] = sum;
  }
  std::free(cb);
  std::free(ca);
  std::free(kc);
  std::free(coords);
  neurons::detail::free_contraction_plan(plan);
}

// A copy of t on p + 1 axes: an axis of extent 1 before t's axes, or after them. The extra axis
// leaves the linear order unchanged under both layouts.
template <typename Tensor>
Tensor *with_unit_axis(const Tensor *t, bool before) {
  using api = neurons::detail::tensor_api<Tensor>;
  const size_t p = t->dim->size;
  auto *extents = alloc_array<size_t>(p + 1);
  extents[before ? 0 : p] = 1;
  subArray(extents + (before ? 1 : 0), t->dim->perm, 0, p, 0);
  // The added extent is 1, so u has as many elements as t and the copy fits: [2, 3] becomes [1, 2,
  // 3] or [2, 3, 1].
  Tensor *u = api::create(init_dim(extents, p + 1));
  api::copy(u, t);
  return u;
}

// The last two arguments are the number of axes to contract and the value t that scalar_product
// passes through.
template <typename Tensor>
using contraction_fn = void (*)(Tensor **, const Tensor *, const Tensor *, uint64_t, uint64_t);

// Expresses the scalar product as a contraction: [2, 3] with itself becomes [1, 2, 3] by [2, 3, 1]
// over 2 axes, which adds six products into one element. Missing operands or unequal shapes give
// 0.
template <typename Tensor>
element_of<Tensor> scalar_product(const Tensor *a, const Tensor *b, uint64_t t,
                                  contraction_fn<Tensor> f, const char *operation) {
  Tensor *none = nullptr;
  if (!operands_present(&none, a, b, operation)) return 0;
  if (!is_equal_dim(a->dim, b->dim)) return 0;
  Tensor *a1 = with_unit_axis(a, true);
  Tensor *b1 = with_unit_axis(b, false);
  // f receives an empty handle and makes the [1, 1] result itself. A caller's f may leave the
  // handle empty, and with t = 0 the contraction computes nothing, leaving its element unset:
  // the product is 0 in both cases.
  Tensor *r = nullptr;
  // The axis count comes from a, not a1, so the added unit axes stay free and form the [1, 1]
  // result.
  f(&r, a1, b1, a->dim->size, t);
  // The value is copied out before r is released below.
  const element_of<Tensor> value = r != nullptr && t > 0 ? r->x[0] : element_of<Tensor>(0);
  using api = neurons::detail::tensor_api<Tensor>;
  if (r != nullptr) api::release(r);
  api::release(b1);
  api::release(a1);
  return value;
}

}  // namespace

extern "C" {
// S is the type suffix and C the element type returned by value. Each function passes its own name
// as text for use in messages; scalarProduct_0 runs the threaded contraction with t = 4.
#define DEFINE_TENSOR_PRODUCTS(S, C)                                                             \
  void tensorProd_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,                      \
                           const tensor_TYPE_##S *b) {                                           \
    outer_product(out, a, b, "tensorProd_TYPE_" #S);                                                              \
  }                                                                                              \
  void tensorProdNotOpt_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,                \
                                 const tensor_TYPE_##S *b) {                                     \
    outer_product_by_coordinates(out, a, b, "tensorProdNotOpt_TYPE_" #S);                        \
  }                                                                                              \
  void tensorContractnProd_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,             \
                                    const tensor_TYPE_##S *b, uint64_t n) {                      \
    contraction(out, a, b, n, "tensorContractnProd_TYPE_" #S);                                   \
  }                                                                                              \
  void tensorContractnProdNotOpt_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,       \
                                          const tensor_TYPE_##S *b, uint64_t n) {                \
    contraction_by_coordinates(out, a, b, n, "tensorContractnProdNotOpt_TYPE_" #S);              \
  }                                                                                              \
  C scalarProduct_dep_contractProd_TYPE_##S(const tensor_TYPE_##S *a, const tensor_TYPE_##S *b,  \
                                            uint64_t t, contraction_fn<tensor_TYPE_##S> f) {     \
    return scalar_product(a, b, t, f, "scalarProduct_dep_contractProd_TYPE_" #S);                \
  }                                                                                              \
  C scalarProduct_0_TYPE_##S(const tensor_TYPE_##S *a, const tensor_TYPE_##S *b) {               \
    return scalarProduct_dep_contractProd_TYPE_##S(a, b, 4, tensorContractnProdThread_TYPE_##S); \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_PRODUCTS)
#undef DEFINE_TENSOR_PRODUCTS
}
