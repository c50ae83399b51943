#ifndef NEURONS_TENSOR_TEXT_H
#define NEURONS_TENSOR_TEXT_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

NEURONS_END_C

#endif /* NEURONS_TENSOR_TEXT_H */
