/* Online learning and prediction: training a network sample by sample until a stop condition
 * holds, the error of the last sample seen, and printouts of the network's answer.
 *
 * A network is passed as its first layer; its function fields and parameters must be set. The
 * stop condition stop_func_TYPE_<T>(error, reps) returns true when learning must end; it is
 * called with the loop's error and the number of samples presented so far.
 *
 * error_out_TYPE_<T>(network): mean of func_loss(target[i], output[i]) over the last layer, summed
 *   in increasing i: the error of the last forward pass against the last loaded target.
 * learning_online_neurons_TYPE_<T>(network, data, stop): epoch-wise. Each epoch presents every
 *   sample in order: forward pass, then from the last layer down to layer 1 the error terms and
 *   at once that layer's weight step. After the epoch, stop(error of the epoch's last sample,
 *   reps). Prints " ### reps : <reps> " and returns reps (a multiple of nb_data).
 * learning_online2_neurons_TYPE_<T>(network, data, stop): sample-wise. Per sample: forward pass,
 *   all error terms (last layer down), then all weight steps (layer 1 up); the running error keeps
 *   the largest sample error in magnitude seen since the call began, and stop(running error,
 *   reps) is asked after every sample. Prints " ### reps : <reps>, err:<error> " and returns reps.
 *   Both loops, given an empty data set, train nothing, print their closing line with 0 and
 *   return 0.
 * print_predict_by_network_neurons_TYPE_<T>(network, x): forward pass on x (as many elements as
 *   layer 0's `output`), prints the last layer's `output` under "retult" and x under "from input:".
 * print_predict_by_network_with_error_neurons_TYPE_<T>(network, x, t): loads the sample (x, t),
 *   forward pass, prints the last `output` under "retult", " error : <error>" and x under
 *   "from input:".
 *
 * Errors: the learning loops return no error: a layer that refuses its step (a null function
 * field) prints its line at each step and sets neurons_last_error(), and the loop goes on. They
 * allocate: the process ends when memory runs out (see runtime/errors.h). neurons_train_TYPE_<T>
 * (neuron/one_sample.h) checks the network first and returns -1 instead. */
#ifndef NEURONS_NEURON_ONLINE_H
#define NEURONS_NEURON_ONLINE_H

#include "neurons/neuron/dataset.h"
#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_STOP_FUNC(S, C) typedef bool (*stop_func_TYPE_##S)(C error, size_t reps);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_STOP_FUNC)
#undef NEURONS_DECLARE_STOP_FUNC

#define NEURONS_DECLARE_ONLINE(S, C)                                                      \
  NEURONS_API C error_out_TYPE_##S(const neurons_TYPE_##S *network);                      \
  NEURONS_API size_t learning_online_neurons_TYPE_##S(                                    \
      neurons_TYPE_##S *network, const data_set_TYPE_##S *data, stop_func_TYPE_##S stop); \
  NEURONS_API size_t learning_online2_neurons_TYPE_##S(                                   \
      neurons_TYPE_##S *network, const data_set_TYPE_##S *data, stop_func_TYPE_##S stop); \
  NEURONS_API void print_predict_by_network_neurons_TYPE_##S(neurons_TYPE_##S *network,   \
                                                             const tensor_TYPE_##S *x);   \
  NEURONS_API void print_predict_by_network_with_error_neurons_TYPE_##S(                  \
      neurons_TYPE_##S *network, const tensor_TYPE_##S *x, const tensor_TYPE_##S *t);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_ONLINE)
#undef NEURONS_DECLARE_ONLINE

NEURONS_END_C

#endif /* NEURONS_NEURON_ONLINE_H */
