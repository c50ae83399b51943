// Shared by the tests of drive_train's command line: a parse of the words after the program's
// name.
#pragma once

#include <string>
#include <vector>

#include "train/options.h"

namespace options_testing {

using drive::parse_outcome;
using drive::parse_result;
using drive::train_settings;

inline parse_result parse(std::vector<std::string> words, train_settings &s) {
  words.insert(words.begin(), "drive_train");
  return drive::parse_train_options(words, s);
}

}  // namespace options_testing
