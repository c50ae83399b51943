// Typed suites over the layer records: both members, named by their suffix.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "neuron/detail/neuron_api.h"

namespace neurons_testing {

struct SuffixNames {
  template <typename Layer>
  static std::string GetName(int) {
    return neurons::detail::neuron_api<Layer>::suffix;
  }
};

using LayerTypes = ::testing::Types<neurons_TYPE_FLOAT, neurons_TYPE_DOUBLE>;

}  // namespace neurons_testing
