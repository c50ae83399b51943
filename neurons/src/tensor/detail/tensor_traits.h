// Facts derived from a tensor record type, so templates take the C record and find the rest.
#pragma once

#include <type_traits>

namespace neurons::detail {

template <typename Tensor>
using element_of = std::remove_pointer_t<decltype(Tensor::x)>;

}  // namespace neurons::detail
