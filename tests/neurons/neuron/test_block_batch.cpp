// The block batch on one network against the clone set's batched step and the clones run one by
// one (a caller's product sends the clone set down that path): the same bits in the weights, the
// outputs and the error, over several layouts, batches of 1 to 1024 samples, both element orders,
// rows with a stride, and NaNs of both signs. Then its prediction, its refusals, and the refusal of
// a clone set built from another layout than its base's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "neuron/detail/block_pass.h"
#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/shapes.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::EndianGuard;
using neurons_testing::weight_bytes;

template <typename T>
struct Kit;

#define DEFINE_KIT(S, C)                                                                 \
  template <>                                                                            \
  struct Kit<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {                        \
    using layer = neurons_TYPE_##S;                                                      \
    using set = cloneuronset_TYPE_##S;                                                   \
    using block = neurons_block_TYPE_##S;                                                \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S;      \
    static constexpr auto set_step = neurons_batch_step_cloneuronset_TYPE_##S;           \
    static constexpr auto set_error = clon_error_batch_TYPE_##S;                         \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                         \
    static constexpr auto copy_weights = copy_weight_in_neurons_TYPE_##S;                \
    static constexpr auto create_block = neurons_block_create_TYPE_##S;                  \
    static constexpr auto free_block = neurons_block_free_TYPE_##S;                      \
    static constexpr auto step = neurons_block_step_TYPE_##S;                            \
    static constexpr auto forward_half = neurons_block_forward_TYPE_##S;                 \
    static constexpr auto backward_half = neurons_block_backward_TYPE_##S;               \
    static constexpr auto result = neurons_block_result_TYPE_##S;                        \
    static constexpr auto error = neurons_block_error_TYPE_##S;                          \
    static constexpr auto predict = neurons_block_predict_TYPE_##S;                      \
    static constexpr auto step_tensor = neurons_block_step_tensor_TYPE_##S;              \
    static constexpr auto predict_tensor = neurons_block_predict_tensor_TYPE_##S;        \
    static constexpr auto set_loss = neurons_block_set_loss_TYPE_##S;                    \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;                            \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;                          \
    static constexpr auto relu = neurons_relu_TYPE_##S;                                  \
    static constexpr auto drelu = neurons_drelu_TYPE_##S;                                \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;                          \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;                        \
    static void contract_by_caller(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,      \
                                   const tensor_TYPE_##S *b, uint64_t n, uint64_t t) {   \
      tensorContractnProdThread_TYPE_##S(out, a, b, n, t);                               \
    }                                                                                    \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

using Layout = std::vector<std::vector<size_t>>;

config_layers *config_of(const Layout &layout) {
  std::vector<size_t> sizes;
  std::vector<size_t *> perms;
  for (const auto &l : layout) {
    sizes.push_back(l.size());
    perms.push_back(const_cast<size_t *>(l.data()));
  }
  return create_config_layers(layout.size(), sizes.data(), perms.data());
}

size_t count_of(const std::vector<size_t> &extents) {
  size_t n = 1;
  for (size_t e : extents) n *= e;
  return n;
}

std::string describe(const Layout &layout) {
  std::string s;
  for (const auto &l : layout) {
    s += s.empty() ? "" : "-";
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) s += "x";
      s += std::to_string(l[i]);
    }
  }
  return s;
}

// A network of the layout with weights from the seed's generator; ReLU hidden layers when asked,
// sigmoid otherwise, and the caller's contraction when asked (which makes clone sets run their
// clones one by one).
template <typename T>
T leaky(T x) {
  return x > 0 ? x : x / 8;
}
template <typename T>
T dleaky(T x) {
  return x > 0 ? T(1) : T(1) / 8;
}
template <typename T>
T dquarter_loss(T t, T o) {
  return (o - t) / 2;
}

// The kinds of layer functions and products a block's network may have: the library's (the
// block's own passes take them), the caller's functions (called per element there), or a
// caller's product on the block's network too (the block then runs its clones).
enum class Kind { kLibrary, kCallerFunctions, kCallerProduct };

template <typename T>
typename Kit<T>::layer *network(const Layout &layout, bool relu, bool by_caller,
                                bool caller_functions = false) {
  using K = Kit<T>;
  typename K::layer *n = nullptr;
  config_layers *c = config_of(layout);
  K::build_config(&n, c, true, T(-0.5), T(0.5), 1000);
  free_config_layers(c);
  K::setup_functions(n, by_caller ? K::contract_by_caller : K::contract_thread, K::prod_thread,
                     K::dloss, K::loss, relu ? K::relu : K::sigmoid, relu ? K::drelu : K::dsigmoid);
  if (caller_functions)
    K::setup_functions(n, by_caller ? K::contract_by_caller : K::contract_thread, K::prod_thread,
                       dquarter_loss<T>, K::loss, leaky<T>, dleaky<T>);
  K::setup_params(n, 1, 1, T(0.25));
  return n;
}

// n samples as rows of `stride` values (the values past the row's count are NaNs that must never
// be read), and the same samples as one tensor each.
template <typename T>
struct Rows {
  using K = Kit<T>;
  size_t n, count, stride;
  std::vector<T> values;
  std::vector<typename K::tensor *> tensors;
  Rows(size_t n_, const std::vector<size_t> &extents, size_t pad, std::mt19937 &gen, double lo,
       double hi)
      : n(n_), count(count_of(extents)), stride(count + pad) {
    std::uniform_real_distribution<double> u(lo, hi);
    values.assign(n * stride, std::numeric_limits<T>::quiet_NaN());
    for (size_t b = 0; b < n; ++b) {
      tensors.push_back(
          K::create_tensor(init_copy_dim(const_cast<size_t *>(extents.data()), extents.size())));
      for (size_t i = 0; i < count; ++i)
        tensors[b]->x[i] = values[b * stride + i] = static_cast<T>(u(gen));
    }
  }
  ~Rows() {
    for (auto *t : tensors) K::free_tensor(t);
  }
  void set(size_t b, size_t i, T v) { tensors[b]->x[i] = values[b * stride + i] = v; }
  const typename K::tensor *const *all() const { return tensors.data(); }
};

template <typename T>
std::vector<unsigned char> bytes(const T *x, size_t n) {
  const auto *b = reinterpret_cast<const unsigned char *>(x);
  return {b, b + n * sizeof(T)};
}

// Three equal networks: one trained by the block, one by a clone set's batched step, one by a
// clone set whose clones run one by one.
template <typename T>
struct Trio {
  using K = Kit<T>;
  typename K::layer *by_block, *by_set, *by_clones;
  typename K::block *block;
  typename K::set *set, *clones;
  Trio(const Layout &layout, size_t n, bool relu, Kind kind = Kind::kLibrary) {
    const bool caller = kind != Kind::kLibrary;
    by_block = network<T>(layout, relu, kind == Kind::kCallerProduct, caller);
    by_set = network<T>(layout, relu, false, caller);
    by_clones = network<T>(layout, relu, true, caller);
    K::copy_weights(by_set, by_block);
    K::copy_weights(by_clones, by_block);
    block = K::create_block(by_block, n);
    set = K::create_set(by_set, config_of(layout), n);
    clones = K::create_set(by_clones, config_of(layout), n);
  }
  ~Trio() {
    K::free_block(block);
    K::free_set(set);
    K::free_set(clones);
    K::free_chain(by_block);
    K::free_chain(by_set);
    K::free_chain(by_clones);
  }
  void step(const Rows<T> &in, const Rows<T> &out) {
    // packed rows given with a stride of 0
    const size_t in_stride = in.stride == in.count ? 0 : in.stride;
    const size_t out_stride = out.stride == out.count ? 0 : out.stride;
    ASSERT_EQ(K::step(block, in.n, in.values.data(), in_stride, out.values.data(), out_stride), 0)
        << neurons_last_error();
    ASSERT_EQ(K::set_step(set, in.all(), out.all()), 0) << neurons_last_error();
    ASSERT_EQ(K::set_step(clones, in.all(), out.all()), 0) << neurons_last_error();
  }
  void expect_same_bits(size_t n, size_t outputs) const {
    EXPECT_EQ(weight_bytes(by_block), weight_bytes(by_set));
    EXPECT_EQ(weight_bytes(by_block), weight_bytes(by_clones));
    std::vector<T> row(outputs);
    for (size_t b = 0; b < n; ++b) {
      ASSERT_EQ(K::result(block, b, row.data()), 0);
      const T *o = neurons::detail::last_layer(set->clones[b])->output->x;
      const T *c = neurons::detail::last_layer(clones->clones[b])->output->x;
      ASSERT_EQ(bytes(row.data(), outputs), bytes(o, outputs)) << "sample " << b;
      ASSERT_EQ(bytes(row.data(), outputs), bytes(c, outputs)) << "sample " << b;
    }
    const T e = K::error(block), es = K::set_error(set), ec = K::set_error(clones);
    EXPECT_EQ(bytes(&e, 1), bytes(&es, 1)) << e << " " << es;
    EXPECT_EQ(bytes(&e, 1), bytes(&ec, 1)) << e << " " << ec;
  }
};

template <typename T>
class BlockBatch : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BlockBatch, ElementTypes);

const Layout kLayouts[] = {
    {{2}, {4}, {1}}, {{3}, {24}, {24}, {3}}, {{17}, {33}, {9}}, {{2, 3}, {4, 5}, {3}}};
const size_t kBatches[] = {1, 2, 5, 64, 257, 1024};

TYPED_TEST(BlockBatch, TheBlockStepIsTheCloneSetsStepAndTheClonesOneByOneBitForBit) {
  using T = TypeParam;
  std::mt19937 gen(3);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (size_t which = 0; which < std::size(kLayouts); ++which)
      for (size_t n : kBatches)
        for (Kind kind : {Kind::kLibrary, Kind::kCallerFunctions, Kind::kCallerProduct}) {
        // the largest batches on two layouts and the library's functions only, to keep it short
        if (n > 64 && (which % 2 == 1 || kind != Kind::kLibrary)) continue;
        const Layout &layout = kLayouts[which];
        SCOPED_TRACE(describe(layout) + " batch " + std::to_string(n) + " kind " +
                     std::to_string(static_cast<int>(kind)) + (order ? " endian" : " reversed"));
        Trio<T> trio(layout, n, which == 1, kind);
        // two steps on new samples, the second with rows of a stride longer than the row
        for (size_t pad : {size_t{0}, size_t{3}}) {
          Rows<T> in(n, layout.front(), pad, gen, -1, 1);
          Rows<T> out(n, layout.back(), pad, gen, 0, 1);
          trio.step(in, out);
          trio.expect_same_bits(n, out.count);
        }
        auto *untrained = network<T>(layout, which == 1, false, kind != Kind::kLibrary);
        EXPECT_NE(weight_bytes(trio.by_block), weight_bytes(untrained));
        Kit<T>::free_chain(untrained);
      }
  }
}

// Which of two NaNs a sum or a product keeps depends on the order of its operands: the block must
// keep the clone set's order exactly.
TYPED_TEST(BlockBatch, NaNsOfBothSignsKeepTheirBits) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T inf = std::numeric_limits<T>::infinity();
  std::mt19937 gen(8);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    // a small batch and one large enough for the block's other way of summing the gradient
    for (const size_t n : {size_t{9}, size_t{300}})
    for (const Layout &layout : {kLayouts[1], kLayouts[2]}) {
      SCOPED_TRACE(describe(layout) + " batch " + std::to_string(n) +
                   (order ? " endian" : " reversed"));
      Trio<T> trio(layout, n, false);
      for (auto *net : {trio.by_block, trio.by_set, trio.by_clones})
        for (auto *l = net->next; l != nullptr; l = l->next)
          for (size_t p = 0; p < l->weight_in->dim->rank; p += 5)
            l->weight_in->x[p] = p % 2 == 0 ? inf : -nan;
      Rows<T> in(n, layout.front(), 1, gen, -1, 1);
      Rows<T> out(n, layout.back(), 0, gen, 0, 1);
      in.set(1, 0, nan);
      in.set(4, 1, -nan);
      in.set(6, 0, T(0));
      out.set(2, 0, -nan);
      out.set(7, 0, nan);
      if (n > 200) {
        in.set(150, 2, -nan);
        in.set(151, 2, nan);
        out.set(199, 0, nan);
        out.set(260, 0, -nan);
      }
      trio.step(in, out);
      trio.expect_same_bits(n, out.count);
    }
  }
}

// A batch of 32 samples or more through a layer of many inputs and sums copies its operands into
// panels before the weight step's tiles, and more than 256 samples go by pieces whose sums resume
// where the last piece left them: the same bits, with a row tile and a vector cut short at the
// layer's edges (261 rows, 70 sums), on plain values and where one term of a weight's gradient
// multiplies two NaNs of opposite signs, whose product keeps its first factor's, the input's, as
// in the clone set and the clones one by one. For that case input 0's weights are +inf: a sample
// (of the second piece) whose input 0 is 0 gets sums of inf x 0, the default NaN (negative here),
// and so negative-NaN error terms, while its input 2 is a positive NaN; every other sample stays
// finite, so that term is the first NaN of input 2's gradient sums.
TYPED_TEST(BlockBatch, ALargeBatchOfManyInputsGivesTheSameBits) {
  using T = TypeParam;
  EndianGuard guard(true);
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const Layout layout = {{260}, {70}, {9}};
  std::mt19937 gen(21);
  for (const size_t n : {size_t{32}, size_t{129}, size_t{300}, size_t{512}}) {
    SCOPED_TRACE("batch " + std::to_string(n));
    Trio<T> plain(layout, n, false);
    Rows<T> in(n, layout.front(), 0, gen, -1, 1);
    Rows<T> out(n, layout.back(), 0, gen, 0, 1);
    plain.step(in, out);
    plain.expect_same_bits(n, out.count);
  }
  const size_t n = 300;
  Trio<T> trio(layout, n, false);
  for (auto *net : {trio.by_block, trio.by_set, trio.by_clones}) {
    auto *first = net->next;
    // the weights of layer 1 as [inputs, sums]: input 0's are the first row
    for (size_t j = 0; j < first->net->dim->rank; ++j)
      first->weight_in->x[j] = std::numeric_limits<T>::infinity();
  }
  Rows<T> in(n, layout.front(), 0, gen, 0.5, 1);
  Rows<T> out(n, layout.back(), 0, gen, 0, 1);
  in.set(280, 0, T(0));
  in.set(280, 2, nan);
  trio.step(in, out);
  trio.expect_same_bits(n, out.count);
  // the case shows the order: input 2's weights became NaNs of the input's sign
  const T w = trio.by_block->next->weight_in->x[2 * trio.by_block->next->net->dim->rank];
  ASSERT_TRUE(std::isnan(w));
  EXPECT_FALSE(std::signbit(w));
}

// With the worker pool started, the block's products run on it: the same bits as on one thread.
TYPED_TEST(BlockBatch, ThePoolGivesTheSameBits) {
  using T = TypeParam;
  std::mt19937 gen(14);
  const Layout layout = {{40}, {70}, {19}};
  const size_t n = 300;
  Trio<T> one(layout, n, false), pooled(layout, n, false);
  Kit<T>::copy_weights(pooled.by_block, one.by_block);
  Rows<T> in(n, layout.front(), 0, gen, -1, 1);
  Rows<T> out(n, layout.back(), 0, gen, 0, 1);
  using K = Kit<T>;
  ASSERT_EQ(K::step(one.block, n, in.values.data(), 0, out.values.data(), 0), 0);
  ASSERT_EQ(neurons_pool_start(3), 0) << neurons_last_error();
  const int rc = K::step(pooled.block, n, in.values.data(), 0, out.values.data(), 0);
  neurons_pool_stop();
  ASSERT_EQ(rc, 0) << neurons_last_error();
  EXPECT_EQ(weight_bytes(one.by_block), weight_bytes(pooled.by_block));
}

// A forward half and a backward half are one step; the tensor form is the packed rows.
TYPED_TEST(BlockBatch, HalvesAndTensorsGiveTheStepsBits) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(4);
  const Layout layout = {{3}, {7}, {2}};
  const size_t n = 6;
  auto *a = network<T>(layout, false, false);
  auto *b = network<T>(layout, false, false);
  auto *c = network<T>(layout, false, false);
  K::copy_weights(b, a);
  K::copy_weights(c, a);
  auto *ba = K::create_block(a, 8), *bb = K::create_block(b, 8), *bc = K::create_block(c, 8);
  Rows<T> in(n, layout.front(), 0, gen, -1, 1);
  Rows<T> out(n, layout.back(), 0, gen, 0, 1);
  ASSERT_EQ(K::step(ba, n, in.values.data(), 0, out.values.data(), 0), 0);
  ASSERT_EQ(K::forward_half(bb, n, in.values.data(), 0), 0);
  ASSERT_EQ(K::backward_half(bb, n, out.values.data(), 0), 0);
  size_t in_dims[] = {n, 3}, out_dims[] = {n, 2};
  auto *tin = K::create_tensor(init_copy_dim(in_dims, 2));
  auto *tout = K::create_tensor(init_copy_dim(out_dims, 2));
  std::memcpy(tin->x, in.values.data(), n * 3 * sizeof(T));
  std::memcpy(tout->x, out.values.data(), n * 2 * sizeof(T));
  ASSERT_EQ(K::step_tensor(bc, tin, tout), 0);
  EXPECT_EQ(weight_bytes(a), weight_bytes(b));
  EXPECT_EQ(weight_bytes(a), weight_bytes(c));
  K::free_tensor(tin);
  K::free_tensor(tout);
  K::free_block(ba);
  K::free_block(bb);
  K::free_block(bc);
  K::free_chain(a);
  K::free_chain(b);
  K::free_chain(c);
}

// A hidden layer's error terms, slope x back into rows and columns, against both_layouts over
// the same products: slopes and back terms full of NaNs of both signs (a caller's derivative may
// give any value), counts of samples and elements off the squares of four.
TYPED_TEST(BlockBatch, HiddenErrorTermsAreTheElementwiseProductsInBothLayouts) {
  using T = TypeParam;
  const struct {
    size_t n, md;
  } shapes[] = {{1, 1}, {4, 4}, {9, 24}, {64, 24}, {5, 33}, {257, 3}, {3, 7}};
  for (const auto &shape : shapes) {
    const size_t n = shape.n, md = shape.md;
    SCOPED_TRACE(std::to_string(n) + " samples by " + std::to_string(md));
    std::vector<T> slope(n * md), back(md * n);
    neurons_testing::fill_with_nans(slope.data(), slope.size(), 61);
    neurons_testing::fill_with_nans(back.data(), back.size(), 62);
    std::vector<T> rows(n * md, T(-1)), cols(md * n, T(-1));
    std::vector<T> want_rows(n * md, T(-1)), want_cols(md * n, T(-1));
    neurons::detail::hidden_error_terms(n, md, slope.data(), back.data(), rows.data(),
                                        cols.data());
    neurons::detail::both_layouts(n, md, want_rows.data(), want_cols.data(),
                                  [&](size_t b, size_t i) {
                                    return neurons::detail::ordered::product_of(
                                        slope[b * md + i], back[i * n + b]);
                                  });
    EXPECT_EQ(std::memcmp(rows.data(), want_rows.data(), rows.size() * sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(cols.data(), want_cols.data(), cols.size() * sizeof(T)), 0);
  }
}

// Prediction of more samples than the capacity gives every sample's one-by-one answer.
TYPED_TEST(BlockBatch, PredictionIsTheForwardPassOfEachInput) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(6);
  const Layout layout = {{5}, {9}, {4}};
  auto *net = network<T>(layout, true, false);
  auto *block = K::create_block(net, 4);
  const size_t n = 11;
  Rows<T> in(n, layout.front(), 2, gen, -1, 1);
  std::vector<T> out(n * 6, T(-7));
  ASSERT_EQ(K::predict(block, n, in.values.data(), in.stride, out.data(), 6), 0);
  for (size_t b = 0; b < n; ++b) {
    typename K::tensor *q = nullptr;
    K::forward(net, in.tensors[b], &q);
    EXPECT_EQ(bytes(out.data() + b * 6, 4), bytes(q->x, 4)) << "sample " << b;
    EXPECT_EQ(out[b * 6 + 4], T(-7)) << "the stride's gap is written";
  }
  K::free_block(block);
  K::free_chain(net);
}

TYPED_TEST(BlockBatch, BadCallsAreRefusedWithTheReasonAndChangeNothing) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(2);
  const Layout layout = {{3}, {5}, {2}};
  auto *net = network<T>(layout, false, false);
  EXPECT_EQ(K::create_block(nullptr, 4), nullptr);
  EXPECT_NE(std::strstr(neurons_last_error(), "no network"), nullptr) << neurons_last_error();
  EXPECT_EQ(K::create_block(net, 0), nullptr);
  EXPECT_NE(std::strstr(neurons_last_error(), "capacity"), nullptr) << neurons_last_error();
  auto *block = K::create_block(net, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(neurons_block_inputs_TYPE_FLOAT(nullptr), 0u);
  Rows<T> in(4, layout.front(), 0, gen, -1, 1);
  Rows<T> out(4, layout.back(), 0, gen, 0, 1);
  const auto before = weight_bytes(net);
  const T *x = in.values.data(), *t = out.values.data();
  struct Case {
    const char *name, *reason;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"no block", "no block", [&] { return K::step(nullptr, 4, x, 0, t, 0); }},
      {"no samples", "0 samples", [&] { return K::step(block, 0, x, 0, t, 0); }},
      {"over the capacity", "5 samples, where the block takes 1 to 4",
       [&] { return K::step(block, 5, x, 0, t, 0); }},
      {"no inputs", "no input", [&] { return K::step(block, 4, nullptr, 0, t, 0); }},
      {"no targets", "no target", [&] { return K::step(block, 4, x, 0, nullptr, 0); }},
      {"short input stride", "stride of 2", [&] { return K::step(block, 4, x, 2, t, 0); }},
      {"short target stride", "stride of 1", [&] { return K::step(block, 4, x, 0, t, 1); }},
      {"backward without forward", "after a forward pass of 0",
       [&] { return K::backward_half(block, 4, t, 0); }},
      {"bad loss", "unknown loss", [&] { return K::set_loss(block, 7); }},
      {"result of no pass", "not one of",
       [&] { return K::result(block, 0, out.values.data()); }},
      {"prediction of nothing", "0 samples",
       [&] { return K::predict(block, 0, x, 0, out.values.data(), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), -1);
    EXPECT_NE(std::strstr(neurons_last_error(), c.reason), nullptr) << neurons_last_error();
    EXPECT_EQ(weight_bytes(net), before);
  }
  ASSERT_EQ(K::forward_half(block, 3, x, 0), 0);
  EXPECT_EQ(K::backward_half(block, 2, t, 0), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "2 samples after a forward pass of 3"), nullptr)
      << neurons_last_error();
  EXPECT_EQ(weight_bytes(net), before);
  // the block's own passes held the forward half; a network that no longer suits them cannot
  // take the backward half
  ASSERT_EQ(K::forward_half(block, 4, x, 0), 0);
  net->next->func_contract_prod = K::contract_by_caller;
  EXPECT_EQ(K::backward_half(block, 4, t, 0), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "changed since the forward pass"), nullptr)
      << neurons_last_error();
  net->next->func_contract_prod = K::contract_thread;
  EXPECT_EQ(weight_bytes(net), before);
  // tensors of another shape
  size_t wrong[] = {4, 2}, right_in[] = {4, 3}, right_out[] = {4, 2}, three[] = {3, 2};
  auto *bad = K::create_tensor(init_copy_dim(wrong, 2));
  auto *tin = K::create_tensor(init_copy_dim(right_in, 2));
  auto *tout = K::create_tensor(init_copy_dim(right_out, 2));
  auto *tthree = K::create_tensor(init_copy_dim(three, 2));
  EXPECT_EQ(K::step_tensor(block, bad, tout), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "[samples, 3]"), nullptr) << neurons_last_error();
  EXPECT_EQ(K::step_tensor(block, tin, tthree), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "4 inputs and 3 targets"), nullptr)
      << neurons_last_error();
  EXPECT_EQ(K::predict_tensor(block, tin, bad), 0);  // [4, 2] is the outputs' shape
  EXPECT_EQ(K::predict_tensor(block, bad, tout), -1);
  EXPECT_EQ(weight_bytes(net), before);
  // a network that lost its last layer no longer has the block's layout
  auto *last = net->next->next;
  net->next->next = nullptr;
  EXPECT_EQ(K::step(block, 4, x, 0, t, 0), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "no longer has the layout"), nullptr)
      << neurons_last_error();
  net->next->next = last;
  EXPECT_EQ(weight_bytes(net), before);
  ASSERT_EQ(K::step(block, 4, x, 0, t, 0), 0) << neurons_last_error();
  EXPECT_NE(weight_bytes(net), before);
  for (auto *tensor : {bad, tin, tout, tthree}) K::free_tensor(tensor);
  K::free_block(block);
  K::free_chain(net);
}

// A clone set made from another layout than its base's learns nothing: its batch step refuses it.
TYPED_TEST(BlockBatch, ACloneSetOfAnotherLayoutIsRefused) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(9);
  const Layout layout = {{2}, {4}, {1}};
  for (const Layout &other : {Layout{{2}, {5}, {1}}, Layout{{2}, {4}, {4}, {1}}, Layout{{3}, {4}, {1}}}) {
    SCOPED_TRACE(describe(other));
    auto *net = network<T>(layout, false, false);
    auto *set = K::create_set(net, config_of(other), 2);
    Rows<T> in(2, other.front(), 0, gen, -1, 1);
    Rows<T> out(2, other.back(), 0, gen, 0, 1);
    const auto before = weight_bytes(net);
    EXPECT_EQ(K::set_step(set, in.all(), out.all()), -1);
    EXPECT_NE(std::strstr(neurons_last_error(), "clone 0"), nullptr) << neurons_last_error();
    EXPECT_TRUE(std::strstr(neurons_last_error(), "another shape") != nullptr ||
                std::strstr(neurons_last_error(), "another number of layers") != nullptr)
        << neurons_last_error();
    EXPECT_EQ(weight_bytes(net), before);
    K::free_set(set);
    K::free_chain(net);
  }
}

}  // namespace
