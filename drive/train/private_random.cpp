// The random stream of one's own, by the C library's state switch.
#include "train/private_random.h"

#include <cstdlib>

namespace drive {

private_random_stream::private_random_stream() : saved_(initstate(1u, state_, sizeof state_)) {}

private_random_stream::~private_random_stream() { setstate(saved_); }

}  // namespace drive
