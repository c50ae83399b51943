// Standard activations with their derivatives and the squared loss, for the layer function fields.
// Each is written once as a template on the element type; the exported names forward to it.
#include "neurons/neuron/functions.h"

#include "neuron/detail/standard_functions.h"

namespace fn = neurons::detail::standard;

extern "C" {
// Every body only forwards, and with_function runs the same templates inline when it recognises
// one of these addresses. A body changed here alone would make a direct call and a batched row
// give different bits. The derivative of softplus, ln(1 + e^x), is the sigmoid itself, so
// dsoftplus forwards to sigmoid. The losses take the target first, and the derivative is with
// respect to the output: target 1 and output 3 give loss 2 and derivative 2.
#define DEFINE_STANDARD_FUNCTIONS(S, C)                                                        \
  C neurons_sigmoid_TYPE_##S(C x) { return fn::sigmoid(x); }                                       \
  C neurons_dsigmoid_TYPE_##S(C x) { return fn::dsigmoid(x); }                                     \
  C neurons_tanh_TYPE_##S(C x) { return fn::tanh_of(x); }                                          \
  C neurons_dtanh_TYPE_##S(C x) { return fn::dtanh(x); }                                           \
  C neurons_relu_TYPE_##S(C x) { return fn::relu(x); }                                             \
  C neurons_drelu_TYPE_##S(C x) { return fn::drelu(x); }                                           \
  C neurons_leaky_relu_TYPE_##S(C x) { return fn::leaky_relu(x); }                                 \
  C neurons_dleaky_relu_TYPE_##S(C x) { return fn::dleaky_relu(x); }                               \
  C neurons_identity_TYPE_##S(C x) { return fn::identity(x); }                                     \
  C neurons_didentity_TYPE_##S(C x) { return fn::didentity(x); }                                   \
  C neurons_softplus_TYPE_##S(C x) { return fn::softplus(x); }                                     \
  C neurons_dsoftplus_TYPE_##S(C x) { return fn::sigmoid(x); }                                     \
  C neurons_squared_loss_TYPE_##S(C target, C output) { return fn::squared_loss(target, output); } \
  C neurons_dsquared_loss_TYPE_##S(C target, C output) { return fn::dsquared_loss(target, output); }
// S is pasted into the exported names and C is the element type. The same list makes the
// standard_functions tables, which take the addresses of these functions.
NEURONS_TENSOR_TYPES(DEFINE_STANDARD_FUNCTIONS)
#undef DEFINE_STANDARD_FUNCTIONS
}
