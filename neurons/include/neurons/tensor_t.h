/* Tensors: core, views and splits, text output and input, products and contractions, threaded
 * products, element-wise updates, transpose and permute. One header per area under tensor/. */
#ifndef NEURONS_TENSOR_T_H
#define NEURONS_TENSOR_T_H

#include "neurons/tensor/core.h"
#include "neurons/tensor/views.h"
#include "neurons/tensor/text.h"
#include "neurons/tensor/text_try.h"
#include "neurons/tensor/products.h"
#include "neurons/tensor/threaded.h"
#include "neurons/tensor/elementwise.h"
#include "neurons/tensor/transpose.h"

#endif /* NEURONS_TENSOR_T_H */
