// The seed every unit test starts from (see seeded_main.cpp): NEURONS_TEST_SEED or the default.
#pragma once

namespace neurons_testing {

unsigned test_seed();

}  // namespace neurons_testing
