// Network files: saved and loaded networks predict bit for bit alike for several layouts, both
// element types and both element orders, keep their learning state, keep weights the fixed
// decimal text would round, hand back custom functions as null; every kind of bad file gives null
// and a reason, a path that cannot be written gives -1 and a reason, and no temporary file stays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/files.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::EndianGuard;
using neurons_testing::read_file;
using neurons_testing::replace_line;
using neurons_testing::ScratchDir;

// Declared without a body: an element type that NEURONS_TENSOR_TYPES does not expand below has no
// Kit, so using one stops the compilation instead of failing in a test.
template <typename T>
struct Kit;

// The network operations come from the library's own table; the rest is named here.
#define DEFINE_KIT(S, C)                                                    \
  template <>                                                               \
  struct Kit<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {           \
    using Layer = neurons_TYPE_##S;                                         \
    using Tensor = tensor_TYPE_##S;                                         \
    static constexpr auto save = save_network_neurons_TYPE_##S;             \
    static constexpr auto load = load_network_neurons_TYPE_##S;             \
    static constexpr auto contract2d = tensorContractnPro2dThread_TYPE_##S; \
    static constexpr auto prod2d = tensorProdThrea2d_TYPE_##S;              \
    static constexpr auto parse = parseInput_withDim_to_tensor_TYPE_##S;    \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;               \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;             \
    static constexpr auto tanh = neurons_tanh_TYPE_##S;                     \
    static constexpr auto dtanh = neurons_dtanh_TYPE_##S;                   \
    static constexpr auto leaky = neurons_leaky_relu_TYPE_##S;              \
    static constexpr auto dleaky = neurons_dleaky_relu_TYPE_##S;            \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;             \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;           \
  };
// Each expansion pastes the type's suffix onto the library's names, so one test body written
// against Kit<T> reaches the float and the double functions alike. Kit also inherits from
// neuron_api, which is where members such as forward, free_chain and setup_functions come from.
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

// A layout: every layer's extents.
using Layout = std::vector<std::vector<size_t>>;

// T has to be named at the call, as in build<T>({{2}, {3}, {1}}): it stands only inside
// Kit<T>::Layer, from which it cannot be deduced. The caller owns the chain and ends it with
// free_chain.
template <typename T>
typename Kit<T>::Layer *build(const Layout &layout) {
  using K = Kit<T>;
  std::vector<size_t> sizes;
  std::vector<size_t *> perms;
  for (const auto &l : layout) {
    sizes.push_back(l.size());
    // These are pointers into the layout's own vectors, not copies. The layout outlives the whole
    // function, so they stay valid until the config is freed below; the const_cast is there
    // because the pointer array is one of non-const size_t.
    perms.push_back(const_cast<size_t *>(l.data()));
  }
  config_layers *c = create_config_layers(layout.size(), sizes.data(), perms.data());
  typename K::Layer *n = nullptr;
  // Seeding right before the build makes whatever it draws independent of the tests that ran
  // earlier, so a test gives the same network alone or in a full run.
  neurons_seed(7);
  K::build_config(&n, c, true, T(-1), T(1), 5000);
  free_config_layers(c);
  return n;
}

// The standard functions, different ones in different layers: sigmoid in every layer, then from
// layer 2 on tanh with the threaded2d products, and leaky ReLU on the last when it is the fourth.
template <typename T>
void set_functions(typename Kit<T>::Layer *n) {
  using K = Kit<T>;
  // setup_functions sets the given layer and the ones after it, so each later call overrides the
  // tail of the chain and the order of the three must stay. For 3-5-2-4, layer 1 ends with
  // sigmoid, layer 2 with tanh and layer 3 with leaky ReLU.
  K::setup_functions(n, K::contract_thread, K::prod_thread, K::dloss, K::loss, K::sigmoid,
                     K::dsigmoid);
  // A two-layer network stops here with sigmoid alone. The test itself reads n->next, so a chain
  // of a single layer must not be passed in.
  if (n->next->next != nullptr)
    K::setup_functions(n->next->next, K::contract2d, K::prod2d, K::dloss, K::loss, K::tanh,
                       K::dtanh);
  if (n->next->next != nullptr && n->next->next->next != nullptr)
    K::setup_functions(n->next->next->next, K::contract_thread, K::prod_thread, K::dloss, K::loss,
                       K::leaky, K::dleaky);
}

// Deterministic inputs for a network: `count` of them, each as many values as layer 0's output.
template <typename T>
std::vector<std::vector<T>> inputs_for(const typename Kit<T>::Layer *n, size_t count) {
  std::vector<std::vector<T>> all;
  for (size_t s = 0; s < count; ++s) {
    std::vector<T> x(n->output->dim->rank);
    // The phase 3 * s + i + 1 shifts with the sample: input 0 of a two-value layer is 1.5 sin 1
    // and 1.5 sin 2, input 1 is 1.5 sin 4 and 1.5 sin 5. Values stay within -1.5 and 1.5, have
    // both signs over the samples, and are computed in double before they are narrowed to T.
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<T>(std::sin(static_cast<double>(3 * s + i + 1)) * 1.5);
    all.push_back(x);
  }
  return all;
}

// The network's outputs on every input, as bytes.
template <typename T>
std::vector<unsigned char> predictions(typename Kit<T>::Layer *n,
                                       const std::vector<std::vector<T>> &inputs) {
  using K = Kit<T>;
  // Bytes rather than numbers, so that comparing two results is exact: 0 and -0 differ, and a NaN
  // equals a NaN of the same bits, which == on floating values would get wrong both ways.
  std::vector<unsigned char> bytes;
  for (const auto &x : inputs) {
    // The input always has a single axis holding all the values, whatever the axes of layer 0: for
    // [2,3] it is one axis of 6.
    const size_t extent = x.size();
    typename K::Tensor *in = K::create_tensor(init_copy_dim(&extent, 1));
    std::memcpy(in->x, x.data(), extent * sizeof(T));
    typename K::Tensor *out = nullptr;
    EXPECT_NE(K::forward(n, in, &out), nullptr);
    // A failed forward pass has already been reported above; skipping the copy keeps the helper
    // from dereferencing null, so the rest of the test still runs.
    if (out != nullptr) {
      const auto *b = reinterpret_cast<const unsigned char *>(out->x);
      bytes.insert(bytes.end(), b, b + out->dim->rank * sizeof(T));
    }
    K::free_tensor(in);
  }
  return bytes;
}

// Every saved field of every layer agrees, bit for bit where it is a number.
template <typename T>
void expect_same_fields(const typename Kit<T>::Layer *a, const typename Kit<T>::Layer *b) {
  // The chains are walked in step and the loop ends with the shorter one; the check after it turns
  // a difference in length into a failure, which the loop alone would pass over.
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    SCOPED_TRACE("layer " + std::to_string(a->layer_index));
    EXPECT_EQ(a->layer_index, b->layer_index);
    EXPECT_EQ(a->nb_prod_thread, b->nb_prod_thread);
    EXPECT_EQ(a->nb_calc_thread, b->nb_calc_thread);
    EXPECT_EQ(a->iteration, b->iteration);
    // The rates are compared as bytes so that a change in the last bit, or in the sign of a zero,
    // is caught and a NaN still matches itself.
    EXPECT_EQ(std::memcmp(&a->initial_learning_rate, &b->initial_learning_rate, sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(&a->learning_rate, &b->learning_rate, sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(&a->decay_rate, &b->decay_rate, sizeof(T)), 0);
    EXPECT_EQ(a->epochs_drop, b->epochs_drop);
    EXPECT_EQ(a->update_learning_rate, b->update_learning_rate);
    EXPECT_EQ(a->func_contract_prod, b->func_contract_prod);
    EXPECT_EQ(a->func_prod, b->func_prod);
    EXPECT_EQ(a->func_dloss, b->func_dloss);
    EXPECT_EQ(a->func_loss, b->func_loss);
    EXPECT_EQ(a->func_activation, b->func_activation);
    EXPECT_EQ(a->func_dactivation, b->func_dactivation);
    // ASSERT, because the block below reads both tensors and one null side would be dereferenced.
    // It returns from this helper only, so the calling test goes on. Two null pointers agree,
    // which is the case of a layer without weights.
    ASSERT_EQ(a->weight_in == nullptr, b->weight_in == nullptr);
    if (a->weight_in != nullptr) {
      // The shapes must agree before the memcmp: its length comes from `a`, and a smaller tensor
      // in `b` would be read past its end.
      ASSERT_TRUE(is_equal_dim(a->weight_in->dim, b->weight_in->dim));
      EXPECT_EQ(std::memcmp(a->weight_in->x, b->weight_in->x, a->weight_in->dim->rank * sizeof(T)),
                0);
    }
  }
  EXPECT_EQ(a == nullptr, b == nullptr) << "the chains differ in length";
}

// One learning step on sample (x, t) by hand, error terms of every layer first.
template <typename T>
void learn_once(typename Kit<T>::Layer *n, const std::vector<T> &x) {
  using K = Kit<T>;
  // Run for its side effect: the forward pass leaves in the layers the outputs that the error
  // terms below are computed from. The returned bytes are not used.
  std::vector<unsigned char> ignored = predictions<T>(n, {x});
  auto *last = neurons::detail::last_layer(n);
  for (size_t i = 0; i < last->target->dim->rank; ++i) last->target->x[i] = T(0.25);
  // Backwards from the last layer, because a layer's error term builds on that of the layer after
  // it. The weights change only in the second loop; updating in this one would mix old and new
  // weights in the error terms. For 3-5-2-4 the order is delta 3, 2, 1, then update 1, 2, 3. Layer
  // 0 is left out of both.
  for (auto *l = last; l != n; l = l->previous) K::calc_delta(l);
  for (auto *l = n->next; l != nullptr; l = l->next) K::update_weight(l);
}

// `order` goes to EndianGuard as the element order for the case. `name` serves as the trace text
// and also as the file name, so it must not contain a slash.
struct LayoutCase {
  const char *name;
  Layout layout;
  bool order;
};

// The cases differ in what they reach in set_functions: 1-1 is the one with sigmoid alone, and
// 3-5-2-4 is the only one with a fourth layer, so without it no round trip would cover leaky ReLU.
// The layouts with several axes check that shapes, not just element counts, survive.
const LayoutCase kLayouts[] = {
    {"2-4-1", {{2}, {4}, {1}}, true},
    {"2-4-1, first axis fastest", {{2}, {4}, {1}}, false},
    {"one weighted layer 1-1", {{1}, {1}}, true},
    {"3-5-2-4", {{3}, {5}, {2}, {4}}, true},
    {"axes [2,3]-[4]-[2,2]", {{2, 3}, {4}, {2, 2}}, true},
    {"axes [2,3]-[4]-[2,2], first axis fastest", {{2, 3}, {4}, {2, 2}}, false},
    {"axes [1,2,2]-[3,1]-[2]", {{1, 2, 2}, {3, 1}, {2}}, false},
};

template <typename T>
class NetworkFile : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so each has its own folder. The tests that
  // list the folder's entries rely on it holding nothing but what they put there. The fixture is a
  // template, hence the this-> in front of dir_ in the tests.
  ScratchDir dir_{"network_file"};
};
using ElementTypes = ::testing::Types<float, double>;
// Every test of the suite runs twice, once with T as float and once as double.
TYPED_TEST_SUITE(NetworkFile, ElementTypes);

// Trains a network a little, saves it, loads it, and compares the two in three ways: field by
// field, by their outputs, and by the weights they reach after the same further training. The last
// would show a piece of learning state that the field list leaves out.
TYPED_TEST(NetworkFile, RoundTripPredictsBitForBit) {
  using T = TypeParam;
  using K = Kit<T>;
  for (const auto &c : kLayouts) {
    SCOPED_TRACE(c.name);
    // Set before the network is built and in force until the end of the loop body, so that the
    // build, the save, the load and all predictions of a case work under one element order.
    EndianGuard order(c.order);
    auto *n = build<T>(c.layout);
    set_functions<T>(n);
    K::setup_params(n, 2, 3, T(0.3));
    K::setup_schedule(n->next, T(0.3), T(0.85), 3, K::step_schedule);
    const auto inputs = inputs_for<T>(n, 5);
    // Training before the save matters: on a fresh network, a loader that reset the iteration
    // count or the current rate to its starting value would pass too. The fifth input is kept out
    // of these steps and used in the later ones.
    for (size_t s = 0; s < 4; ++s) learn_once<T>(n, inputs[s]);  // rates and iterations move on
    const std::string path = this->dir_.file(std::string(c.name) + ".net");
    ASSERT_EQ(K::save(n, path.c_str()), 0) << neurons_last_error();
    auto *back = K::load(path.c_str());
    ASSERT_NE(back, nullptr) << neurons_last_error();
    expect_same_fields<T>(n, back);
    EXPECT_EQ(predictions<T>(back, inputs), predictions<T>(n, inputs));
    // the learning state came along too: the same further steps give the same weights
    for (size_t s = 0; s < 5; ++s) {
      learn_once<T>(n, inputs[s]);
      learn_once<T>(back, inputs[s]);
    }
    EXPECT_EQ(neurons_testing::weight_bytes(back), neurons_testing::weight_bytes(n));
    K::free_chain(back);
    K::free_chain(n);
  }
}

TYPED_TEST(NetworkFile, FileBeginsWithTheFormatAndVersion) {
  using T = TypeParam;
  using K = Kit<T>;
  // Three layers are the least that will do here: tanh and threaded2d are given from layer 2 on,
  // and the searches below look for both.
  auto *n = build<T>({{2}, {3}, {1}});
  set_functions<T>(n);
  const std::string path = this->dir_.file("n.net");
  ASSERT_EQ(K::save(n, path.c_str()), 0);
  const std::string text = read_file(path);
  // rfind with position 0 can match only at the very start, so this is a "begins with" test. The
  // searches below carry a line break at both ends, so they match whole lines and not a part of a
  // longer name.
  EXPECT_EQ(text.rfind("neurons-network 1\ntype " + std::string(K::suffix) + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nfunc_activation tanh\nfunc_dactivation dtanh\n"), std::string::npos);
  EXPECT_NE(text.find("\nfunc_contract_prod threaded2d\n"), std::string::npos);
  // No schedule was set on this network, so the line shows the name written for a layer whose rate
  // stays as it is.
  EXPECT_NE(text.find("\nupdate_learning_rate do_not_update\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "end\n");
  K::free_chain(n);
}

// Weights the fixed ten decimals of the tensor writer would round or flush to zero keep every bit,
// and the weight text is one the library's own tensor reader reads to the same bits.
TYPED_TEST(NetworkFile, WeightsKeepEveryBit) {
  using T = TypeParam;
  using K = Kit<T>;
  // The weight tensor has one row more than the layer has inputs, so this one holds (3 + 1) * 3 =
  // 12 weights: room for the ten special values, with the last two left as built.
  auto *n = build<T>({{3}, {3}});
  set_functions<T>(n);
  // Each value breaks a different shortcut. In ten decimals the smallest subnormal becomes
  // 0.0000000000 and 1/3 loses its tail; the neighbour of 0.1 differs from it in the last bit
  // only; -0 and the two NaNs have a sign that a comparison of values would not show.
  const T specials[] = {T(1e-7),
                        T(-3.0000001),
                        std::numeric_limits<T>::max(),
                        std::numeric_limits<T>::denorm_min(),
                        -T(0),
                        T(1) / T(3),
                        std::numeric_limits<T>::infinity(),
                        std::nextafter(T(0.1), T(1)),
                        std::numeric_limits<T>::quiet_NaN(),
                        -std::numeric_limits<T>::quiet_NaN()};
  auto *w = n->next->weight_in;
  for (size_t i = 0; i < std::size(specials); ++i) w->x[i] = specials[i];
  const std::string path = this->dir_.file("special.net");
  ASSERT_EQ(K::save(n, path.c_str()), 0) << neurons_last_error();
  auto *back = K::load(path.c_str());
  ASSERT_NE(back, nullptr) << neurons_last_error();
  // memcmp again, since the NaNs among the weights are unequal to themselves and -0 equals 0 under
  // ==.
  EXPECT_EQ(std::memcmp(back->next->weight_in->x, w->x, w->dim->rank * sizeof(T)), 0);
  const std::string text = read_file(path);
  // With two layers there is one weight block and "end" follows it directly, so the slice is the
  // tensor's text alone. A third layer would put its own fields into the slice.
  const size_t begin = text.find("weight_in\n") + std::strlen("weight_in\n");
  const std::string tensor_text = text.substr(begin, text.find("end\n", begin) - begin);
  typename K::Tensor *read = K::parse(tensor_text.c_str());
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(is_equal_dim(read->dim, w->dim));
  EXPECT_EQ(std::memcmp(read->x, w->x, w->dim->rank * sizeof(T)), 0);
  K::free_tensor(read);
  K::free_chain(back);
  K::free_chain(n);
}

// A function the library has no name for, which is what the test needs. It maps every finite x
// into the range from -1 to 1: x = 1 gives 1/2, x = -3 gives -3/4.
template <typename T>
T custom_activation(T x) {
  return x / (1 + std::fabs(x));
}
// The derivative of custom_activation, 1 / (1 + |x|)^2: at x = 1 it is 1/4.
template <typename T>
T custom_dactivation(T x) {
  return 1 / ((1 + std::fabs(x)) * (1 + std::fabs(x)));
}

TYPED_TEST(NetworkFile, CustomFunctionsLoadAsNullAndSaySo) {
  using T = TypeParam;
  using K = Kit<T>;
  // Four layers, so that the custom pair set from layer 2 on also replaces the leaky ReLU of layer
  // 3, while layer 1 keeps its sigmoid. That gives both kinds of function in one file and two
  // layers for the message to list.
  auto *n = build<T>({{2}, {4}, {3}, {1}});
  set_functions<T>(n);
  K::setup_functions(n->next->next, K::contract_thread, K::prod_thread, K::dloss, K::loss,
                     custom_activation<T>, custom_dactivation<T>);
  const std::string path = this->dir_.file("custom.net");
  ASSERT_EQ(K::save(n, path.c_str()), 0) << neurons_last_error();
  EXPECT_NE(read_file(path).find("\nfunc_activation custom\nfunc_dactivation custom\n"),
            std::string::npos);
  auto *back = K::load(path.c_str());
  ASSERT_NE(back, nullptr) << neurons_last_error();
  // The load succeeds and still leaves a message, so a non-null result does not mean an empty last
  // error. It is copied at once, before another library call can change it.
  const std::string reason = neurons_last_error();
  EXPECT_NE(reason.find("custom"), std::string::npos) << reason;
  // The semicolon closes the list and the word before it opens it, so "2 3;" passes only when
  // exactly these two layers are named: a list with layer 1 or with one more layer at the end
  // would not match.
  EXPECT_NE(reason.find("layer(s) 2 3;"), std::string::npos) << reason;
  EXPECT_NE(reason.find(path), std::string::npos) << reason;
  EXPECT_EQ(back->next->func_activation, K::sigmoid);  // standard ones come back
  // Only the activation pair is null in these layers. Their loss comes back, so a caller has to
  // supply just what the file could not name.
  for (auto *l = back->next->next; l != nullptr; l = l->next) {
    EXPECT_EQ(l->func_activation, nullptr);
    EXPECT_EQ(l->func_dactivation, nullptr);
    EXPECT_EQ(l->func_loss, K::loss);
  }
  // the caller sets them, and the network predicts as the saved one did
  K::setup_functions(back->next->next, K::contract_thread, K::prod_thread, K::dloss, K::loss,
                     custom_activation<T>, custom_dactivation<T>);
  const auto inputs = inputs_for<T>(n, 3);
  EXPECT_EQ(predictions<T>(back, inputs), predictions<T>(n, inputs));
  K::free_chain(back);
  K::free_chain(n);
}

// Binary mode keeps the bytes as given, which the truncation and zero-byte cases depend on. The
// stream closes on return, so the text is in the file before a test loads it.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A caller that seeds for repeatable runs gets the same draws whether or not it loads a network.
TYPED_TEST(NetworkFile, LoadingDrawsNoRandomNumber) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = build<T>({{2}, {3}, {1}});
  const std::string path = this->dir_.file("n.net");
  ASSERT_EQ(K::save(n, path.c_str()), 0);
  // The same seed twice, with and without a load before the draws. A loader that drew even one
  // number, say to fill weights it then overwrites, would shift the second row: its first entry
  // would be the second of the first row.
  neurons_seed(99);
  const int plain[] = {xrand(), xrand(), xrand()};
  neurons_seed(99);
  auto *back = K::load(path.c_str());
  ASSERT_NE(back, nullptr);
  const int after_load[] = {xrand(), xrand(), xrand()};
  EXPECT_TRUE(std::equal(std::begin(plain), std::end(plain), std::begin(after_load)));
  K::free_chain(back);
  K::free_chain(n);
}

// A good small file, made by the writer, to spoil in every way.
template <typename T>
std::string good_file(const ScratchDir &dir) {
  using K = Kit<T>;
  // The spoilers depend on this layout. Layers 0 and 1 both have the line "axes 1 2", and layer
  // 1's weights have the shape [ 3, 2,]: 2 inputs plus one, by 2 outputs. Change the sizes here
  // and those replacements no longer find their lines.
  auto *n = build<T>({{2}, {2}, {1}});
  set_functions<T>(n);
  const std::string path = dir.file("good.net");
  EXPECT_EQ(K::save(n, path.c_str()), 0);
  K::free_chain(n);
  return read_file(path);
}

// `spoil` takes the good text and returns the bad one; it gets a fresh copy for each case, so
// changes never add up.
struct BadFile {
  const char *name;
  std::function<std::string(const std::string &)> spoil;
  const char *reason;  // a part of the reason
};

// One table serves both element types, so no reason in it may name a type. A replacement text
// brings its own line break, which is why an empty one removes the line, as in "field missing".
const std::vector<BadFile> &bad_files() {
  static const std::vector<BadFile> cases = {
      {"empty", [](const std::string &) { return std::string(); }, "empty"},
      {"wrong magic", [](const std::string &) { return std::string("hello\nworld\n"); },
       "not a network file"},
      {"binary zeros", [](const std::string &) { return std::string(40, '\0'); },
       "not a network file"},
      {"wrong version",
       [](const std::string &t) {
         return replace_line(t, "neurons-network", "neurons-network 2\n");
       },
       "version 2; this library reads version 1"},
      {"version not a number",
       [](const std::string &t) {
         return replace_line(t, "neurons-network", "neurons-network x\n");
       },
       "not a network file"},
      {"wrong endian", [](const std::string &t) { return replace_line(t, "endian", "endian 0\n"); },
       "endian 0"},
      {"one layer", [](const std::string &t) { return replace_line(t, "layers", "layers 1\n"); },
       "at least 2"},
      {"more layers than given",
       [](const std::string &t) { return replace_line(t, "layers", "layers 4\n"); },
       "\"layer <value>\" expected"},
      {"huge layer count",
       [](const std::string &t) { return replace_line(t, "layers", "layers 999999999999\n"); },
       "too short"},
      {"overflowing layer count",
       [](const std::string &t) {
         // 23 digits, more than a 64-bit count can hold (at most 18446744073709551615, 20 digits),
         // so the number itself is refused. The 999999999999 of the case before does fit, and is
         // refused for the length of the file instead.
         return replace_line(t, "layers", "layers 99999999999999999999999\n");
       },
       "not a count"},
      {"negative count",
       [](const std::string &t) {
         // strtoull and its kin accept a minus sign and wrap -1 to the largest value, so a reader
         // built on them has to refuse the sign itself.
         return replace_line(t, "nb_prod_thread", "nb_prod_thread -1\n");
       },
       "not a count"},
      {"thread count no machine has",
       [](const std::string &t) {
         return replace_line(t, "nb_calc_thread", "nb_calc_thread 1000000000\n");
       },
       "threads a network file may ask for"},
      {"layer out of order",
       [](const std::string &t) { return replace_line(t, "layer 1", "layer 2\n"); },
       "layer 1 expected"},
      {"no axes", [](const std::string &t) { return replace_line(t, "axes", "axes 0\n"); },
       "at least one axis"},
      {"axes miscounted",
       [](const std::string &t) { return replace_line(t, "axes", "axes 2 2\n"); },
       "2 axes announced, 1 given"},
      {"extent 0", [](const std::string &t) { return replace_line(t, "axes", "axes 1 0\n"); },
       "at least 1"},
      {"huge extent",
       [](const std::string &t) { return replace_line(t, "axes", "axes 1 4000000000000\n"); },
       "shape is not the one"},
      {"overflowing weight shape",
       [](const std::string &t) {
         // The largest 64-bit value, put on layer 0. The weight shape needs one row more than
         // that, and the addition would wrap round to 0.
         return replace_line(t, "axes", "axes 1 18446744073709551615\n");
       },
       "overflows"},
      {"overflowing weight count",
       [](const std::string &t) {
         // The same call twice on purpose: the first changes layer 0's line, which then no longer
         // matches, so the second reaches layer 1's. The shape line is changed to agree, which
         // leaves only the product to refuse: 4294967297 * 4294967296 is 2^64 + 2^32, and would
         // wrap to a harmless-looking 4294967296.
         std::string s = replace_line(t, "axes 1 2", "axes 1 4294967296\n");
         s = replace_line(s, "axes 1 2", "axes 1 4294967296\n");
         return replace_line(s, "[ 3, 2,]", "[ 4294967297, 4294967296,] \n");
       },
       "element count overflows"},
      {"huge extents everywhere",
       [](const std::string &t) {
         // Here the shape agrees and the count fits, 4294967297 * 2 = 8589934594, so neither check
         // above applies and the refusal has to come from comparing the count with the length of
         // the file.
         std::string s = replace_line(t, "axes", "axes 1 4294967296\n");
         s = replace_line(s, "[ 3, 2,]", "[ 4294967297, 2,] \n");
         return s;
       },
       "too short"},
      {"weights of another shape",
       [](const std::string &t) { return replace_line(t, "[ 3, 2,]", "[ 2, 3,] \n"); },
       "shape is not the one"},
      {"weights shape unreadable",
       [](const std::string &t) { return replace_line(t, "[ 3, 2,]", "[ 3, x,] \n"); }, "shape"},
      {"a weight not a number",
       [](const std::string &t) {
         std::string s = t;
         // "((" opens the first row, so + 2 is the first character of the first weight and + 3 the
         // place after it: a weight 0.25 becomes 0abc.25. The number begins well and goes wrong
         // inside.
         const size_t at = s.find("((") + 3;
         s.insert(at, "abc");
         return s;
       },
       "is not a number"},
      {"unknown function",
       [](const std::string &t) {
         return replace_line(t, "func_activation", "func_activation swish\n");
       },
       "unknown function name \"swish\""},
      {"field missing", [](const std::string &t) { return replace_line(t, "decay_rate", ""); },
       "\"decay_rate <value>\" expected"},
      {"rate not a number",
       [](const std::string &t) {
         // The text starts with a valid number, so this passes only if the reader checks that the
         // number takes up the whole value.
         return replace_line(t, "learning_rate", "learning_rate 0.5x\n");
       },
       "not a number"},
      {"no end", [](const std::string &t) { return t.substr(0, t.size() - 4); },
       "\"end\" expected"},
      {"text after end", [](const std::string &t) { return t + "more\n"; }, "text after \"end\""},
  };
  return cases;
}

TYPED_TEST(NetworkFile, BadFilesGiveNullAndAReason) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::string good = good_file<T>(this->dir_);
  const std::string path = this->dir_.file("bad.net");
  // The checks are EXPECT, so one failing case does not hide the others. Each message must name
  // the function with its type suffix and the path, then hold the case's own reason.
  for (const auto &c : bad_files()) {
    SCOPED_TRACE(c.name);
    write_text(path, c.spoil(good));
    auto *n = K::load(path.c_str());
    EXPECT_EQ(n, nullptr);
    const std::string reason = neurons_last_error();
    EXPECT_NE(reason.find(std::string("load_network_neurons_TYPE_") + K::suffix + ": " + path),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // On the expected path n is null here; the call is for a load that succeeded against
    // expectation, whose chain would otherwise leak.
    K::free_chain(n);
  }
}

TYPED_TEST(NetworkFile, MissingFileGivesTheSystemsCause) {
  using K = Kit<TypeParam>;
  const std::string path = this->dir_.file("absent.net");
  EXPECT_EQ(K::load(path.c_str()), nullptr);
  // The whole message is compared, not a part: function, path, then the system's text for ENOENT.
  EXPECT_EQ(std::string(neurons_last_error()), std::string("load_network_neurons_TYPE_") +
                                                   K::suffix + ": " + path +
                                                   ": No such file or directory");
  EXPECT_EQ(K::load(this->dir_.path().c_str()), nullptr);  // a folder
  EXPECT_NE(std::string(neurons_last_error()).find(this->dir_.path()), std::string::npos);
  EXPECT_EQ(K::load(nullptr), nullptr);
  EXPECT_NE(std::string(neurons_last_error()).find("no path"), std::string::npos);
  EXPECT_EQ(K::load("/dev/zero"), nullptr);  // endless text is refused, not read
  EXPECT_NE(std::string(neurons_last_error()).find("/dev/zero: a device"), std::string::npos);
}

TYPED_TEST(NetworkFile, OtherElementTypeIsRefused) {
  using T = TypeParam;
  using Other = std::conditional_t<std::is_same_v<T, float>, double, float>;
  const std::string path = this->dir_.file("other.net");
  // A file that is good in every other respect, written by the other type's own writer, so the
  // element type is the one thing left to refuse. The message must name both types in the right
  // order.
  write_text(path, good_file<Other>(this->dir_));
  EXPECT_EQ(Kit<T>::load(path.c_str()), nullptr);
  EXPECT_NE(std::string(neurons_last_error())
                .find(std::string("holds a ") + Kit<Other>::suffix + " network, not a " +
                      Kit<T>::suffix + " one"),
            std::string::npos)
      << neurons_last_error();
}

// Every prefix of a good file is refused, except the whole file (with or without its last line
// break); none crashes.
TYPED_TEST(NetworkFile, TruncatedAnywhereIsRefused) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::string good = good_file<T>(this->dir_);
  const std::string path = this->dir_.file("cut.net");
  // The loop stops before good.size() - 1, the length that drops only the final line break: for
  // 1000 bytes it runs from 0 to 998. Writing the bound as length + 1 < size also avoids the wrap
  // of size - 1 if the good file were empty.
  for (size_t length = 0; length + 1 < good.size(); ++length) {
    write_text(path, good.substr(0, length));
    auto *n = K::load(path.c_str());
    EXPECT_EQ(n, nullptr) << "cut after " << length << " bytes";
    K::free_chain(n);
  }
  write_text(path, good);
  auto *n = K::load(path.c_str());
  EXPECT_NE(n, nullptr) << neurons_last_error();
  K::free_chain(n);
}

// Nothing but the saved files stays in the folder: no temporary, whether the save succeeds or not.
std::vector<std::string> folder_entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator gives its entries in no fixed order, so they are sorted, and the expected
  // lists in the tests must be in sorted order too. Hidden names are listed as well, so a
  // temporary that starts with a dot cannot escape notice.
  std::sort(names.begin(), names.end());
  return names;
}

TYPED_TEST(NetworkFile, SavingReplacesTheFileAndLeavesNoTemporary) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = build<T>({{2}, {3}, {1}});
  set_functions<T>(n);
  const std::string path = this->dir_.file("n.net");
  // An existing file, so the save has to replace it and not merely create one.
  write_text(path, "old content\n");
  ASSERT_EQ(K::save(n, path.c_str()), 0) << neurons_last_error();
  EXPECT_EQ(folder_entries(this->dir_.path()), std::vector<std::string>{"n.net"});
  EXPECT_EQ(read_file(path).rfind("neurons-network 1\n", 0), 0u);
  // a folder is refused before anything is written
  const std::string folder = this->dir_.file("a_folder");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(K::save(n, folder.c_str()), -1);
  EXPECT_EQ(std::string(neurons_last_error()), std::string("save_network_neurons_TYPE_") +
                                                   K::suffix + ": " + folder +
                                                   ": a folder, not a regular file");
  // The extra parentheses keep the comma between the names from splitting the macro's arguments;
  // the one-name list above needs none.
  EXPECT_EQ(folder_entries(this->dir_.path()), (std::vector<std::string>{"a_folder", "n.net"}));
  K::free_chain(n);
}

// A device (as /dev/null is), a FIFO, a folder or a symbolic link at the path is refused and left
// as it was: a save never replaces what is not a regular file.
TYPED_TEST(NetworkFile, SpecialFilesAreNeverReplaced) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = build<T>({{2}, {3}, {1}});
  set_functions<T>(n);
  for (const char *kind : neurons_testing::kSpecialFileKinds) {
    SCOPED_TRACE(kind);
    const std::string path = this->dir_.file(std::string("n ") + kind);
    // Making some kinds may need rights or support the system does not give. Such a kind is
    // printed and passed over, so the test does not fail for a reason outside the library.
    if (!neurons_testing::make_special_file(kind, path)) {
      std::printf("skipped %s: this system does not let the test make one\n", kind);
      continue;
    }
    // Taken before the save and compared after it: the error alone would not show that the entry
    // had been replaced or removed on the way.
    const std::string before = neurons_testing::file_kind(path);
    EXPECT_EQ(K::save(n, path.c_str()), -1);
    const std::string error = neurons_last_error();
    // The message is checked from both ends, since the word in the middle depends on the kind.
    EXPECT_EQ(error.rfind(std::string("save_network_neurons_TYPE_") + K::suffix + ": " + path +
                              ": a ",
                          0),
              0u)
        << error;
    EXPECT_TRUE(error.ends_with(", not a regular file")) << error;
    EXPECT_EQ(neurons_testing::file_kind(path), before);
  }
  K::free_chain(n);
}

TYPED_TEST(NetworkFile, UnwritablePathGivesMinusOneAndAReason) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = build<T>({{2}, {3}, {1}});
  set_functions<T>(n);
  const std::string path = this->dir_.file("no_such_folder/n.net");
  EXPECT_EQ(K::save(n, path.c_str()), -1);
  EXPECT_EQ(std::string(neurons_last_error()), std::string("save_network_neurons_TYPE_") +
                                                   K::suffix + ": " + path +
                                                   ": No such file or directory");
  // The save must neither create the absent folder nor leave a temporary in the one above it.
  EXPECT_EQ(folder_entries(this->dir_.path()), std::vector<std::string>{});
  K::free_chain(n);
}

TYPED_TEST(NetworkFile, NetworksThatCannotLoadBackAreNotSaved) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::string path = this->dir_.file("n.net");
  EXPECT_EQ(K::save(nullptr, path.c_str()), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("no network"), std::string::npos);
  auto *n = build<T>({{2}, {3}, {1}});
  EXPECT_EQ(K::save(n, nullptr), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("no path"), std::string::npos);
  // The weights are only borrowed: they go back before free_chain, which could not reach them
  // through a null pointer.
  auto *weights = n->next->next->weight_in;
  n->next->next->weight_in = nullptr;
  EXPECT_EQ(K::save(n, path.c_str()), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("layer 2: the layer has no weights"),
            std::string::npos)
      << neurons_last_error();
  n->next->next->weight_in = weights;
  typename K::Layer *single = nullptr;
  const size_t one[] = {3};
  // Built directly rather than with the helpers above, because set_functions reads n->next, which
  // is null in a network of one layer. A file needs at least two layers to load, so the save
  // refuses this one.
  neurons_testing::xor_api<T>::build_one_axis(&single, one, 1, false, T(0), T(1), 5000);
  EXPECT_EQ(K::save(single, path.c_str()), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("no layer after the first"), std::string::npos);
  EXPECT_EQ(folder_entries(this->dir_.path()), std::vector<std::string>{});
  K::free_chain(single);
  K::free_chain(n);
}

// Files of this process cannot grow past `bytes`: a write beyond fails instead of ending it.
void limit_file_size(rlim_t bytes) {
  // By default SIGXFSZ ends the process. Ignored, it lets the write return with EFBIG, the error
  // the save has to report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{};
  // The hard limit is lowered along with the soft one, and an ordinary process cannot raise it
  // again, so this belongs in a child process only.
  small.rlim_cur = small.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
}

// An alias, so the fixture is the same. gtest runs suites whose names end in DeathTest before the
// others, which keeps their forks ahead of threads that other tests may start.
template <typename T>
using NetworkFileDeathTest = NetworkFile<T>;
TYPED_TEST_SUITE(NetworkFileDeathTest, ElementTypes);

// A write that fails half-way (the file size limit, in a child process) gives -1 with the system's
// cause, and leaves neither the file nor a temporary.
TYPED_TEST(NetworkFileDeathTest, FailedWriteGivesMinusOneAndLeavesNothing) {
  using T = TypeParam;
  using K = Kit<T>;
  // Large enough to pass the limit of 300 bytes: (8 + 1) * 16 + (16 + 1) * 4 = 212 weights, each
  // at least a digit and a separator, make 424 bytes or more before any header line.
  auto *n = build<T>({{8}, {16}, {4}});
  set_functions<T>(n);
  const std::string path = this->dir_.file("n.net");
  const std::string expected =
      std::string("save_network_neurons_TYPE_") + K::suffix + ": " + path + ": File too large";
  // The child cannot hand values back, so it prints the result, the state of the folder and the
  // error on stderr, and the parent matches that text. The exit code is 0 either way and says only
  // that the process was not ended by the signal.
  EXPECT_EXIT(
      {
        limit_file_size(300);
        const int result = K::save(n, path.c_str());
        const bool empty = folder_entries(this->dir_.path()).empty();
        std::fprintf(stderr, "%d %s %s\n", result, empty ? "empty" : "left", neurons_last_error());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^-1 empty " + expected + "\n$");
  K::free_chain(n);
}

// Saves killed at random instants (SIGKILL: nothing of theirs runs), replacing one file again and
// again: the file is always a whole network, and the library's next save into the folder removes
// whatever temporary they left (and one made by hand whose writer is gone, so that one is surely
// there), but no other file.
TYPED_TEST(NetworkFileDeathTest, NextSaveRemovesWhatKilledSavesLeft) {
  using T = TypeParam;
  using K = Kit<T>;
  // 9 * 64 + 65 * 64 + 65 * 4 = 4996 weights, so a save takes long enough for a kill to have a
  // fair chance of landing inside one.
  auto *n = build<T>({{8}, {64}, {64}, {4}});
  set_functions<T>(n);
  const std::string path = this->dir_.file("n.net");
  ASSERT_EQ(K::save(n, path.c_str()), 0);
  // The child saves this same unchanged network, so every completed save has exactly these bytes,
  // and a half-written or mixed file shows as a difference.
  const std::string whole = read_file(path);
  unsigned seed = 777;
  for (int k = 0; k < 20; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop; only the signal ends it. If it did, it would go on
      // running the parent's tests as a second process.
      for (;;) K::save(n, path.c_str());
    }
    // A linear congruential step in wrapping unsigned arithmetic: the delays look random but are
    // the same in each run. The shift drops the low bits, which repeat with a short period in such
    // a generator, and the sleep comes to 200 to 3199 microseconds.
    seed = seed * 1103515245u + 12345u;
    usleep(200 + (seed >> 8) % 3000);
    kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Waiting for the child makes sure it has ended before the file is
    // read and before the next one starts on the same path.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(read_file(path), whole) << "kill " << k;
  }
  // Both streams are temporaries that close at the end of their statement, so no process holds the
  // files when the save runs. The first name has the form of the library's own temporaries; the
  // second does not, and must survive.
  std::ofstream(this->dir_.file(".nrnabcdefghijkl")) << "left by a killed save\n";
  std::ofstream(this->dir_.file("kept.txt")) << "a file of the user's\n";
  ASSERT_EQ(K::save(n, path.c_str()), 0) << neurons_last_error();
  EXPECT_EQ(folder_entries(this->dir_.path()), (std::vector<std::string>{"kept.txt", "n.net"}));
  K::free_chain(n);
}

}  // namespace
