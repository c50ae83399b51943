// Writing one tensor in the file layout (header, elements with their marks, final line break) into
// a stream that is already open, for every writer of tensor files. Returns false when a write
// failed; the stream stays open.
#pragma once

#include <cstdio>

#include "neurons/tensor/core.h"

namespace neurons::detail {

bool text_write_tensor(std::FILE *f, const tensor_TYPE_FLOAT *t);
bool text_write_tensor(std::FILE *f, const tensor_TYPE_DOUBLE *t);

// The same layout with every element in "%g" text of as many significant digits as its type needs
// to read back to the same bits (9 for float, 17 for double), for files that must keep weights
// exactly; the readers of the tensor text format read it as well.
bool text_write_tensor_exact(std::FILE *f, const tensor_TYPE_FLOAT *t);
bool text_write_tensor_exact(std::FILE *f, const tensor_TYPE_DOUBLE *t);

}  // namespace neurons::detail
