// Layer chains and layouts: layout records, linking (views into the next input, the bias slice),
// releasing chains with and without shared weights, and the two text dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/layer_suites.h"
#include "testing/shapes.h"

namespace {

using neurons::detail::neuron_api;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using neurons_testing::extents_of;
using neurons_testing::LayerTypes;
using neurons_testing::SuffixNames;

// The learning rate 0.7 as each member's dump writes it: the float widened to double with ten
// decimals, the double with thirty.
template <typename Layer>
const char *seven_tenths_text();
template <>
const char *seven_tenths_text<neurons_TYPE_FLOAT>() {
  // The float nearest to 0.7 is 0.69999998807..., which becomes this at ten decimals.
  return "0.6999999881";
}
template <>
const char *seven_tenths_text<neurons_TYPE_DOUBLE>() {
  // Thirty decimals go well past the roughly 17 digits that tell doubles apart, so the text shows
  // the stored binary value instead of 0.7.
  return "0.699999999999999955591079014994";
}

// The space before the newline belongs to the expected text; the dumps are compared character by
// character.
const std::string kSeparator = "===================================================== \n";

template <typename Layer>
class Layers : public ::testing::Test {
 protected:
  using api = neuron_api<Layer>;
  using T = typename api::element;
  using Tensor = typename api::tensor;

  // Builds a chain with one count per layer. The build call takes the address of a null pointer
  // and sets it to the first layer; the test owns the chain and hands it to free_chain.
  static Layer *one_axis(std::vector<size_t> counts) {
    Layer *net = nullptr;
    api::build_one_axis(&net, counts.data(), counts.size(), false, T(0), T(1), 5000);
    return net;
  }

  // Gives the expected text of one tensor by running the library's own printer. It opens a stdout
  // capture, so it must not be called while a test is capturing.
  static std::string printed(const Tensor *t, const char *heading) {
    CaptureStdout();
    api::print_tensor(t, heading);
    return GetCapturedStdout();
  }

 private:
  // Tests in this suite assign the global endian. GoogleTest makes a new fixture for each test, so
  // this guard spans exactly one of them.
  neurons_testing::EndianGuard saved_endian_;
};
TYPED_TEST_SUITE(Layers, LayerTypes, SuffixNames);

TEST(Layouts, CreateCopiesTheCallersArrays) {
  size_t s0[] = {2, 3};
  size_t s1[] = {4};
  size_t *perms[] = {s0, s1};
  size_t sizes[] = {2, 1};
  config_layers *layout = create_config_layers(2, sizes, perms);
  // Changing the caller's arrays after the call exposes a layout that kept pointers to them: it
  // would now show 99 and 7 instead of 3 and 2.
  s0[1] = 99;
  sizes[0] = 7;
  ASSERT_EQ(layout->nb_layers, 2u);
  EXPECT_EQ(layout->sizes[0], 2u);
  EXPECT_EQ(layout->sizes[1], 1u);
  EXPECT_NE(layout->perms[0], s0);
  EXPECT_EQ(layout->perms[0][0], 2u);
  EXPECT_EQ(layout->perms[0][1], 3u);
  EXPECT_EQ(layout->perms[1][0], 4u);
  // The caller's arrays live on the stack, so the release may touch only the layout's own copies.
  free_config_layers(layout);
}

TEST(Layouts, OneAxisLayoutHasOneExtentPerLayer) {
  const size_t counts[] = {2, 4, 1};
  config_layers *layout = create_config_layers_from_OneD(3, counts);
  ASSERT_EQ(layout->nb_layers, 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("layer " + std::to_string(k));
    EXPECT_EQ(layout->sizes[k], 1u);
    EXPECT_EQ(layout->perms[k][0], counts[k]);
  }
  free_config_layers(layout);
}

TYPED_TEST(Layers, LinkCutsTheNextInputIntoOutputAndBias) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // The offsets count elements from the start of the next layer's input.
  struct Case {
    bool order;
    std::vector<size_t> input, output, bias;
    size_t output_offset, bias_offset;
  };
  // Both inputs hold six elements. With endian true the first axis gives up its last row: {3, 2}
  // splits into output {2, 2} at 0 and bias {1, 2} at 2 * 2 = 4. With false the last axis gives up
  // its first slice: {2, 3} splits into bias {2, 1} at 0 and output {2, 2} at 2.
  const Case cases[] = {
      {true, {3, 2}, {2, 2}, {1, 2}, 0, 4},
      {false, {2, 3}, {2, 2}, {2, 1}, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order ? "endian true" : "endian false");
    // Has to be set before the link, which chooses the side of the cut by it.
    endian = c.order;
    // Zeroed memory leaves each tensor pointer null, so free_chain at the end finds no stray
    // pointers in the parts this test does not fill.
    auto *p = static_cast<TypeParam *>(std::calloc(1, sizeof(TypeParam)));
    auto *q = static_cast<TypeParam *>(std::calloc(1, sizeof(TypeParam)));
    q->input = api::create_tensor(init_copy_dim(c.input.data(), c.input.size()));
    // -5 marks entries that the link has not written: afterwards the bias part must read 1 and the
    // output part must still read -5.
    for (size_t i = 0; i < 6; ++i) q->input->x[i] = T(-5);
    api::link(p, q);
    EXPECT_EQ(p->next, q);
    EXPECT_EQ(q->previous, p);
    ASSERT_NE(p->output, nullptr);
    ASSERT_NE(q->bias, nullptr);
    EXPECT_EQ(extents_of(p->output->dim), c.output);
    EXPECT_EQ(extents_of(q->bias->dim), c.bias);
    // Output and bias are views into one buffer, not copies. That buffer must be released once,
    // through the input, and the views must not be used after it.
    EXPECT_EQ(p->output->x, q->input->x + c.output_offset);
    EXPECT_EQ(q->bias->x, q->input->x + c.bias_offset);
    for (size_t i = 0; i < q->bias->dim->rank; ++i) EXPECT_EQ(q->bias->x[i], T(1));
    for (size_t i = 0; i < p->output->dim->rank; ++i) EXPECT_EQ(p->output->x[i], T(-5));
    // Freeing from p releases q too, since the two are now linked.
    api::free_chain(p);
  }
}

TYPED_TEST(Layers, WritingTheFirstOutputWritesTheNextInput) {
  using T = typename TestFixture::T;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    // Each input has one place more than the layer before has units, for the bias: 2 + 1 = 3 and 4
    // + 1 = 5.
    TypeParam *net = TestFixture::one_axis({2, 4, 1});
    TypeParam *l1 = net->next;
    TypeParam *l2 = l1->next;
    net->output->x[0] = T(7);
    net->output->x[1] = T(8);
    for (size_t i = 0; i < 4; ++i) l1->output->x[i] = T(20 + i);
    const std::vector<T> input1 = {l1->input->x, l1->input->x + 3};
    const std::vector<T> input2 = {l2->input->x, l2->input->x + 5};
    // The bias 1 comes last with endian true and first with false; the units keep their order in
    // both cases.
    if (order) {
      EXPECT_EQ(input1, (std::vector<T>{7, 8, 1}));
      EXPECT_EQ(input2, (std::vector<T>{20, 21, 22, 23, 1}));
    } else {
      EXPECT_EQ(input1, (std::vector<T>{1, 7, 8}));
      EXPECT_EQ(input2, (std::vector<T>{1, 20, 21, 22, 23}));
    }
    TestFixture::api::free_chain(net);
  }
}

TYPED_TEST(Layers, FreeAcceptsNullAndReleasesEveryShape) {
  using api = typename TestFixture::api;
  api::free_chain(nullptr);
  // the sanitizer build reports any leak or double release of these chains
  for (bool order : {true, false}) {
    endian = order;
    // A chain of one layer has no neighbour, so no views are ever made for it.
    api::free_chain(TestFixture::one_axis({1}));
    api::free_chain(TestFixture::one_axis({3, 1}));
    api::free_chain(TestFixture::one_axis({3, 4, 5, 2}));
  }
}

// A clone shares its base's weights; unlinking them first keeps them alive through its release.
TYPED_TEST(Layers, UnlinkedCloneReleasesWithoutTheSharedWeights) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  size_t s0[] = {2};
  size_t s1[] = {3};
  size_t s2[] = {2};
  size_t *perms[] = {s0, s1, s2};
  const size_t sizes[] = {1, 1, 1};
  TypeParam *base = nullptr;
  // With the bounds 0 and 4 and random filling not asked for, each weight comes out as 2, the
  // value checked at the end.
  api::build(&base, perms, sizes, 3, false, T(0), T(4), 5000);
  TypeParam *clone = nullptr;
  api::build_bare(&clone, perms, sizes, 3);
  // Both chains are built from the same three shapes, so they can be walked in step and c does not
  // run out before b. After this, two chains point to each weight tensor.
  for (TypeParam *b = base, *c = clone; b != nullptr; b = b->next, c = c->next)
    c->weight_in = b->weight_in;
  // Clears the pointers from the given layer to the end of the chain without releasing the
  // tensors.
  api::unlink_weights(clone->next->next);
  EXPECT_NE(clone->next->weight_in, nullptr) << "layers before the given one keep their weights";
  EXPECT_EQ(clone->next->next->weight_in, nullptr);
  // Must come before the clone is freed: with the pointers still set, free_chain would release
  // weights that the base goes on using and later frees itself.
  api::unlink_weights(clone);
  for (TypeParam *c = clone; c != nullptr; c = c->next) EXPECT_EQ(c->weight_in, nullptr);
  api::free_chain(clone);
  // Reads the weights after the clone is gone, to show that they are intact. The walk starts at
  // the second layer because the first has no incoming weights.
  for (TypeParam *b = base->next; b != nullptr; b = b->next)
    for (size_t i = 0; i < b->weight_in->dim->rank; ++i) ASSERT_EQ(b->weight_in->x[i], T(2));
  api::free_chain(base);
}

TYPED_TEST(Layers, OneLayerDumpIsHeaderNullLinesAndSeparators) {
  using api = typename TestFixture::api;
  TypeParam *net = TestFixture::one_axis({4});
  net->learning_rate = typename TestFixture::T(0.7);
  CaptureStdout();
  api::print_network(net, "solo");
  const std::string got = GetCapturedStdout();
  std::string expected =
      std::string("solo, layer 0 nb_prod_thread:1 nb_calc_thread:1, learning_rate:") +
      seven_tenths_text<TypeParam>() + "\n" + kSeparator;
  // A single layer has nothing to connect to, so all eight tensors are missing, and each NULL line
  // is followed by its own separator.
  for (const char *name :
       {"input", "bias", "output", "net", "weight_in", "weight_out", "delta_out", "target"})
    expected += std::string(" ") + name + " NULL\n" + kSeparator;
  expected += "next layer of solo = NULL\n" + kSeparator;
  EXPECT_EQ(got, expected);
  api::free_chain(net);
}

// Every present tensor is written by the console writer under its heading, in a fixed order.
TYPED_TEST(Layers, DumpPrintsEachLayersTensorsInOrder) {
  using api = typename TestFixture::api;
  using Tensor = typename TestFixture::Tensor;
  TypeParam *net = TestFixture::one_axis({2, 1});
  // Called once on the first layer, yet the header of the second is expected to show the same 2, 3
  // and 0.7, so the setting must travel down the chain.
  api::setup_params(net, 2, 3, typename TestFixture::T(0.7));
  std::string expected;
  // The whole expected text is built before the dump is captured, because printed() opens captures
  // of its own.
  for (const TypeParam *l = net; l != nullptr; l = l->next) {
    expected +=
        "net, layer " + std::to_string(l->layer_index) +
        " nb_prod_thread:2 nb_calc_thread:3, learning_rate:" + seven_tenths_text<TypeParam>() +
        "\n" + kSeparator;
    // The order of this list is the order the dump must keep.
    const std::pair<const char *, const Tensor *> parts[] = {
        {"input", l->input},         {"bias", l->bias},
        {"output", l->output},       {"net", l->net},
        {"weight_in", l->weight_in}, {"weight_out", l->weight_out},
        {"delta_out", l->delta_out}, {"target", l->target}};
    for (const auto &[name, t] : parts) {
      const std::string heading = std::string(" ") + name + " ";
      expected += t != nullptr ? TestFixture::printed(t, heading.c_str())
                               : std::string(" ") + name + " NULL\n";
      expected += kSeparator;
    }
    // Only the last layer adds this line, just ahead of the separator that closes each layer.
    if (l->next == nullptr) expected += "next layer of net = NULL\n";
    expected += kSeparator;
  }
  CaptureStdout();
  api::print_network(net, "net");
  EXPECT_EQ(GetCapturedStdout(), expected);
  api::free_chain(net);
}

TYPED_TEST(Layers, WeightDumpNumbersTheWeightedLayers) {
  using api = typename TestFixture::api;
  TypeParam *net = TestFixture::one_axis({2, 3, 1});
  // The first layer has no weights and prints a NULL line without using up a number, so the second
  // layer is headed "w layer 0" and the third "w layer 1".
  const std::string expected = "weight_in 0 NULL\n" +
                               TestFixture::printed(net->next->weight_in, "w layer 0") +
                               TestFixture::printed(net->next->next->weight_in, "w layer 1");
  CaptureStdout();
  api::print_weights(net, "w");
  EXPECT_EQ(GetCapturedStdout(), expected);

  // a heading holds at most 255 characters
  const std::string long_label(300, 'a');
  // The label alone is 300 characters, so the cut removes the layer number and both headings
  // become the same 255 letters.
  const std::string cut = (long_label + " layer 0").substr(0, 255);
  const std::string expected_cut =
      TestFixture::printed(net->next->weight_in, cut.c_str()) +
      TestFixture::printed(net->next->next->weight_in,
                           (long_label + " layer 1").substr(0, 255).c_str());
  CaptureStdout();
  // Starting at the second layer leaves out the NULL line; the numbering still begins at 0.
  api::print_weights(net->next, long_label.c_str());
  EXPECT_EQ(GetCapturedStdout(), expected_cut);
  api::free_chain(net);
}

}  // namespace
