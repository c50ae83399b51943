/* Network files: a whole network saved to a text file, and loaded back ready to run.
 *
 * save_network_neurons_TYPE_<T>(first, path): writes the network whose first layer is `first`
 *   (at least two layers, every layer after the first with its weights) to `path`. A `path` that
 *   exists and is not a regular file (a device such as /dev/null, a FIFO, a folder, a symbolic
 *   link) is refused and left as it is. The text goes to a file with no name in the folder of
 *   `path` (or, where the file system has none, one under a random name), every write checked,
 *   flushed to the disk and only then named `path`, so `path` holds either its old content or the
 *   whole new network. A failure leaves no temporary file; a process killed while it writes
 *   (SIGKILL, which nothing can answer) can leave one named ".nrn" and twelve letters and digits
 *   in that folder (with unnamed files only in the instant the new file passes through such a
 *   name on its way to `path`), and the next save into the folder removes every such file whose
 *   writer is gone (a writer holds its temporary with a lock, so those of saves still running
 *   stay). Returns 0, or -1 with the reason in neurons_last_error().
 * load_network_neurons_TYPE_<T>(path): a new network (the caller releases it with
 *   free_neurons_TYPE_<T>) built from the file, with the layout, thread counts, iteration counts,
 *   learning rates, schedule fields, functions and weights that were saved, so its predictions are
 *   bit for bit those of the saved network, and further learning takes the same steps. What one
 *   pass leaves behind (inputs, outputs, targets, error terms, gradients) is not saved: those
 *   tensors start as in a newly built network. NULL, with the reason in neurons_last_error(),
 *   when the file cannot be read, is not a regular file (a device, a folder, a FIFO or a socket
 *   is refused without waiting for a writer: it could give text without end), or is not a whole,
 *   well-formed network file of this version, of this element type and of the current `endian`
 *   order: the reason names the line. A number beyond the element type's range (FLOAT 1e39 or
 *   1e-50, DOUBLE 1e309) is refused; subnormal numbers are kept. The file is read in pieces:
 *   besides the network it builds, loading holds the weights it has read, one 64 KiB piece of the
 *   file and one line; a line other than the weights' longer than 65536 bytes, or a number longer
 *   than 64 characters, is refused as soon as it passes that length, and a count of layers or
 *   weights the rest of the file is too short to hold is refused before anything is allocated
 *   for it. NULL with "out of memory" when the network or its weights cannot be allocated. It
 *   never ends the process and never prints.
 *   A function field that held a function other than the library's standard ones was saved as
 *   `custom`: it loads as NULL and neurons_last_error() names the layers concerned, the network
 *   being returned all the same; set the functions with setup_all_layers_functions_TYPE_<T> (and
 *   a custom schedule by writing `update_learning_rate`) before running it.
 *
 * The format, version 1. Lines end with a line break; words are separated by one space.
 *   neurons-network 1               the format's name and version
 *   type FLOAT                      element type: FLOAT or DOUBLE
 *   endian 1                        the `endian` order the weights are laid out in: 1 or 0
 *   layers N                        number of layers, layer 0 included (N >= 2)
 * then for every layer k = 0 ... N-1, these lines in this order:
 *   layer k
 *   axes A e1 ... eA                the layer's shape: A >= 1 axes, every extent >= 1
 *   nb_prod_thread n                the record's fields of the same names
 *   nb_calc_thread n                (each at most 4096)
 *   iteration n
 *   initial_learning_rate x
 *   learning_rate x
 *   decay_rate x
 *   epochs_drop n
 *   update_learning_rate NAME       do_not_update, time_based, step_based, custom or null
 *   func_contract_prod NAME         threaded, threaded2d, custom or null
 *   func_prod NAME                  threaded, threaded2d, custom or null
 *   func_dloss NAME                 squared_loss, dsquared_loss, custom or null
 *   func_loss NAME                    (the same names)
 *   func_activation NAME            sigmoid, dsigmoid, tanh, dtanh, relu, drelu, leaky_relu,
 *   func_dactivation NAME             dleaky_relu, identity, didentity, softplus, dsoftplus,
 *                                     custom or null
 *   weight_in                       layers k >= 1 only: the weights, in the tensor text layout of
 *   [ e1, e2, ...,]                   fprint_tensor_TYPE_<T> (shape line, then the elements in
 *   (( w, w, ...), ...)               linear order between their group marks)
 * and last the line
 *   end
 * The names stand for the library's functions: threaded for tensorContractnProdThread_TYPE_<T>
 * and tensorProdThread_TYPE_<T>, threaded2d for tensorContractnPro2dThread_TYPE_<T> and
 * tensorProdThrea2d_TYPE_<T>, do_not_update, time_based and step_based for the three schedules,
 * the others for the neurons_<name>_TYPE_<T> functions of functions.h; null stands for a null
 * field. Every number is written so that it reads back to the same bits: counts in decimal, the
 * element values (rates and weights) with as many significant digits as the type needs for that
 * (9 for FLOAT, 17 for DOUBLE) in the "%g" style, so a weight tensor is also read by the tensor
 * readers; not-a-number keeps its sign but not its payload. (The tensor writer's own element text
 * would lose bits: FLOAT's ten decimals turn a weight below 5e-11 into 0 and keep six digits of
 * one near 1e-5; DOUBLE's thirty decimals lose the low bits below about 1e-14.) The weight shape
 * must be the one the layout gives the layer: the previous layer's axes with the bias slice (the
 * slowest axis one longer), then its own axes. */
#ifndef NEURONS_NETWORK_FILE_H
#define NEURONS_NETWORK_FILE_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_NETWORK_FILE(S, C)                                                        \
  NEURONS_API int save_network_neurons_TYPE_##S(const neurons_TYPE_##S *first, const char *path); \
  NEURONS_API neurons_TYPE_##S *load_network_neurons_TYPE_##S(const char *path);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_NETWORK_FILE)
#undef NEURONS_DECLARE_NETWORK_FILE

NEURONS_END_C

#endif /* NEURONS_NETWORK_FILE_H */
