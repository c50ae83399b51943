// Writing one tensor in the file layout (header, elements with their marks, final line break) into
// a stream that is already open, for every writer of tensor files. Returns false when a write
// failed; the stream stays open.
#pragma once

#include <cstdio>

#include "neurons/tensor/core.h"

namespace neurons::detail {

bool text_write_tensor(std::FILE *f, const tensor_TYPE_FLOAT *t);
bool text_write_tensor(std::FILE *f, const tensor_TYPE_DOUBLE *t);

}  // namespace neurons::detail
