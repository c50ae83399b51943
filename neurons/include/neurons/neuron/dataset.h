/* Data sets: the samples a network learns from, one input and one target tensor per sample.
 *
 * data_set_TYPE_<T>: `nb_data` samples; sample i is (input[i], target[i]). All inputs share one
 * shape and all targets another. The record owns both arrays and every tensor in them.
 *
 * fill_data_set_from_file_TYPE_<T>(name, m): reads the data-set file `name` (a header giving the
 *   number of samples, the extents of one input and the m extents of one target, then the samples,
 *   each as its input values followed by its target values) and cuts the two tensors it yields
 *   into one tensor per sample. A file that cannot be opened ends the process with status 255. A
 *   file holding no complete sample gives an empty set (`nb_data` 0); when the file yields more
 *   complete inputs than targets (or the reverse), only the samples that have both are kept, with
 *   one line on standard error. The caller releases the set with free_data_set_TYPE_<T>.
 * free_data_set_TYPE_<T>(set): releases every tensor, both arrays and the record; accepts null.
 * print_data_set_msg_TYPE_<T>(set, name): prints "data_set : <name>", then every input under the
 *   heading " (<name>) - >input[<i>] " and every target under " (<name>) - >target[<i>] ", with
 *   the console tensor writer. A heading longer than 255 characters is cut.
 *
 * Errors: each line on standard error above also sets neurons_last_error(); a file that cannot
 * be opened ends the process as stated. Loading allocates: the process ends when memory runs out
 * (see runtime/errors.h). */
#ifndef NEURONS_NEURON_DATASET_H
#define NEURONS_NEURON_DATASET_H

#include "neurons/tensor_t.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_DATA_SET_RECORD(S, C) \
  typedef struct data_set_TYPE_##S {          \
    size_t nb_data;                           \
    tensor_TYPE_##S **input;                  \
    tensor_TYPE_##S **target;                 \
  } data_set_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_DATA_SET_RECORD)
#undef NEURONS_DECLARE_DATA_SET_RECORD

#define NEURONS_DECLARE_DATA_SET(S, C)                                                         \
  NEURONS_API data_set_TYPE_##S *fill_data_set_from_file_TYPE_##S(const char *name, size_t m); \
  NEURONS_API void free_data_set_TYPE_##S(data_set_TYPE_##S *set);                             \
  NEURONS_API void print_data_set_msg_TYPE_##S(const data_set_TYPE_##S *set, const char *name);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_DATA_SET)
#undef NEURONS_DECLARE_DATA_SET

NEURONS_END_C

#endif /* NEURONS_NEURON_DATASET_H */
