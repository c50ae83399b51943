/* Tensor text files, in forms that return on failure instead of ending the process.
 *
 * fprint_tensor_try(path, t): writes t to path exactly as fprint_tensor does (the file replaced
 *   by the header and the elements between their marks). Returns 0, or -1 when the file cannot be
 *   opened or written (or path or t is null); nothing is printed and the process goes on, and
 *   neurons_last_error() gives the operation, the file and the system's cause. The file opens
 *   without waiting for a reader, so a FIFO nobody reads is a failure, not a wait. A write that
 *   fails half way may leave a partial file.
 * parse_file_InputOutput_withDim_to_tensors_try(&in, &out, path, m): reads the data set of the
 *   file at path exactly as parse_file_InputOutput_withDim_to_tensors does (same values, same
 *   warning lines on standard error). Returns 0 with both handles set, or -1 with both handles
 *   null when the file cannot be opened, is not a regular file (a folder, a FIFO, a device), or
 *   holds text that is not a data set (a malformed header, a sample shape of no elements, a zero
 *   byte); nothing is printed for the failure and neurons_last_error() gives its reason. The
 *   tensors belong to the caller. */
#ifndef NEURONS_TENSOR_TEXT_TRY_H
#define NEURONS_TENSOR_TEXT_TRY_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TENSOR_TEXT_TRY(S, C)                                             \
  NEURONS_API int fprint_tensor_try_TYPE_##S(const char *path, const tensor_TYPE_##S *t); \
  NEURONS_API int parse_file_InputOutput_withDim_to_tensors_try_TYPE_##S(                 \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *path, size_t m);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_TEXT_TRY)
#undef NEURONS_DECLARE_TENSOR_TEXT_TRY

NEURONS_END_C

#endif /* NEURONS_TENSOR_TEXT_TRY_H */
