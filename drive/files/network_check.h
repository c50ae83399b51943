// Reading a network file strictly, for a pair that is to be watched or evaluated: the file must be
// exactly what the network-file writer makes for this network. One tensor per weight layer, each
// with the layer's own extents in its header, every value a number followed by its comma, the
// group marks balanced, as many values as the header says, and nothing but white space after the
// last tensor. The reader of the learning tests (read_network_weights) is lenient by its
// definition; this one refuses what it would take with a shifted or a partial layer.
#pragma once

#include <string>

#include "agent/learn_to_drive.h"

namespace drive::detail {

// The most bytes a network file may hold for a network of `weights` values: far more than the
// writer needs per value, so any file it wrote fits, and a file too large to be one is refused
// before it is read.
size_t network_file_byte_bound(size_t weights);

// Fills the weight tensors of network from the file at path. False, with reason
// "<path>: line L, column C: <what is wrong>" (or "<path>: <cause>" when it cannot be read), when
// the file is not a regular file, cannot be read, or is not a whole network file of this
// network's layout; the network's weights are then unspecified.
bool read_network_weights_checked(const char *path, neurons_TYPE_FLOAT *network,
                                  std::string &reason);

// Whether every weight of network is finite; false with reason "<path>: value V of tensor K is
// <nan|inf|-inf>: ..." naming the first that is not (path is the file the weights came from).
bool network_weights_finite(const neurons_TYPE_FLOAT *network, const char *path,
                            std::string &reason);

// Reads a saved pair for a run to train on or drive: both files strictly (as above), into main and
// target, and every weight finite, since a network that answers not-a-number from its first step
// would be trained or scored as if it were a pair. False with reason: "cannot read <file>: ..."
// for a file that is not whole, or the non-finite weight as network_weights_finite gives it.
bool read_pair_checked(const char *main_path, const char *target_path, neurons_TYPE_FLOAT *main,
                       neurons_TYPE_FLOAT *target, std::string &reason);

}  // namespace drive::detail
