/* Tensor text: the one text format of tensors, its three writers and its readers.
 *
 * Layout. The elements in linear order (`endian`), each followed by a comma, inside nested
 * parentheses: before an element whose fastest-axis coordinate is 0, one "(" per axis from the
 * fastest towards the slowest while that axis's coordinate is 0; after an element whose
 * fastest-axis coordinate is last, one ")" per axis while that axis's coordinate is last. When
 * that closes every axis but the slowest, a line break and one space follow. FLOAT elements are
 * written "%.10f", DOUBLE elements "%.30lf".
 *
 * fprint_tensor(path, t): replaces the file with the header "[", " %ld," per extent, "] \n",
 *   then " %s, " per element between its marks, then one line break. A file that cannot be
 *   opened prints "error while opening %s\n" on standard output and ends the process with
 *   status 1; a failed write or close prints "error while writing %s\n" the same way, so a
 *   truncated file is never reported as written.
 * print_tensor_msg(t, msg): prints msg and a line break, then " |#%ld]: %s, " per element (its
 *   linear position and text) between its marks, then a line break, on standard output. After a
 *   not-a-number element it prints "\nALERT NAN" and a line break and waits for one character on
 *   standard input (continuing at once when standard input is at its end).
 * sprint_tensor(&buf, t, with_coords): frees *buf (may be null), stores a new malloc'd text in it
 *   and returns its size in bytes including the terminating zero. The text is an order line
 *   naming the `endian` layout, then per element: its marks, with with_coords
 *   " [{ c, c,...}#j] " (every digit of a coordinate preceded by a space), then " %s,"; then a
 *   line break. The caller frees *buf.
 *
 * Reading. A text is a header up to its first "]" holding the extents as unsigned decimal
 * numbers (every other character is skipped), then the values: every number the element
 * conversion (strto_TYPE_<T>) accepts, decimal or exponent notation, infinity and not-a-number
 * words included; every other character is skipped. A "*" or "_" before the "]" selects counted
 * mode, where the number of blocks (samples) is found by counting the values.
 * Malformed text: an extent with a "-" sign or beyond the size range, no extent at all, an element
 * count that overflows or exceeds 2^30 bytes of elements, a counted block or a data-set sample
 * shape of no elements, or no "]" and no mark at all; for the file reader also a zero byte in the
 * text, and a path that is not a regular file (a folder, a FIFO, a device: refused before any
 * read). The string readers then print one line on standard error and give null results; the
 * file reader prints one line naming the file and the cause on standard error and ends the
 * process with status -1, as for a file it cannot open ("Cannot open file: %s for reading\n").
 * Elements that receive no value are zero. (tensor/text_try.h has a file reader that returns.)
 *
 * parseInput_withDim_to_tensor(text): a new tensor. Plain mode: the header is the shape and the
 *   values fill it in linear order; a value is stored only when at least one character follows
 *   it in the text, so the last number of a text that ends right after it is dropped; surplus
 *   values are ignored. Counted mode: the header is one block's shape, the result is
 *   [B, block...] (`endian` true) or [block..., B] (false) with B complete blocks of values;
 *   null when there are no values.
 * parseInputOutput_withDim_to_tensors(&in, &out, text, m): a data set of samples, each rank(I)
 *   input values then rank(O) output values, with O the last m >= 1 header extents. Plain mode:
 *   header [N, I..., O...] (at least m + 2 extents); *in = [N, I...], *out = [N, O...]; values
 *   stored as above; prints "++ x: %f, i1:%ld , rkn1: %ld\n" per stored input and
 *   "-----++ x: %f, i2:%ld , rknr: %ld\n" per stored output on standard output. N is at most the
 *   header's: the samples the text reaches (those that receive at least one value), so memory
 *   follows the text, not the header. Fewer values than announced: one warning line on standard
 *   error (saying how many samples are kept when that is fewer than announced); a text that
 *   reaches no sample gives N = 0 with one line saying so. Counted mode: header [*, I..., O...] (at
 *   least m + 1 extents); the sample count B is the smaller of the complete input and output
 *   blocks; [B, I...] and [B, O...] under `endian` true, [I..., B] and [O..., B] under false;
 *   both null (with one line on standard error) when B is 0. Both handles are overwritten (not
 *   freed); both null on malformed text.
 * parse_file_InputOutput_withDim_to_tensors(&in, &out, path, m): the same for the text of a file,
 *   which is read in pieces without holding it whole: a piece of 8 bytes grows while its last
 *   character may continue a number, so every number is read whole whatever its length, as the
 *   string reader reads it. Every value is stored (also the last); the echo lines are not printed,
 *   the warning lines are.
 * fromInput_to_array_tensor(t): a new malloc'd array of e0 new tensors (e0: t's first extent),
 *   tensor i holding t's i-th block of rank(t) / e0 consecutive elements, shaped as t without its
 *   first axis ([1] for a one-axis t). The caller frees the tensors and the array; null for null.
 *
 * array_chainlist_TYPE_<T>: one heap cell per value, indexed 0, 1, ... in chain order.
 * append_array_chainlist(&head, v) appends a cell (walking to the end); free_array_chainlist
 * accepts null. create_tensor_from_list_array(chain, d): null for an empty chain or a d of no
 * elements; otherwise B = (last index + 1) / rank(d) and a tensor [B, d...] (`endian` true) or
 * [d..., B] (false) whose element `index` is each cell's value; cells past B * rank(d) are
 * ignored. The chain and d stay with the caller.
 *
 * Errors: besides the fatal file errors above, which end the process (the forms of
 * tensor/text_try.h return -1 instead), every refusal of malformed text prints its line and sets
 * neurons_last_error(). Reading and writing allocate: the process ends when memory runs out (see
 * runtime/errors.h). */
#ifndef NEURONS_TENSOR_TEXT_H
#define NEURONS_TENSOR_TEXT_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TENSOR_TEXT(S, C)                                                     \
  typedef struct array_chainlist_TYPE_##S {                                                   \
    size_t index;                                                                             \
    C value;                                                                                  \
    struct array_chainlist_TYPE_##S *next;                                                    \
  } array_chainlist_TYPE_##S;                                                                 \
  NEURONS_API void fprint_tensor_TYPE_##S(const char *path, const tensor_TYPE_##S *t);        \
  NEURONS_API void print_tensor_msg_TYPE_##S(const tensor_TYPE_##S *t, const char *msg);      \
  NEURONS_API size_t sprint_tensor_TYPE_##S(char **buf, const tensor_TYPE_##S *t,             \
                                            bool with_coords);                                \
  NEURONS_API tensor_TYPE_##S *parseInput_withDim_to_tensor_TYPE_##S(const char *text);       \
  NEURONS_API void parseInputOutput_withDim_to_tensors_TYPE_##S(                              \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *text, size_t m);       \
  NEURONS_API void parse_file_InputOutput_withDim_to_tensors_TYPE_##S(                        \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *path, size_t m);       \
  NEURONS_API tensor_TYPE_##S **fromInput_to_array_tensor_TYPE_##S(const tensor_TYPE_##S *t); \
  NEURONS_API void append_array_chainlist_TYPE_##S(array_chainlist_TYPE_##S **head, C value); \
  NEURONS_API tensor_TYPE_##S *create_tensor_from_list_array_TYPE_##S(                        \
      const array_chainlist_TYPE_##S *head, const dimension *d);                              \
  NEURONS_API void free_array_chainlist_TYPE_##S(array_chainlist_TYPE_##S *head);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_TEXT)
#undef NEURONS_DECLARE_TENSOR_TEXT

NEURONS_END_C

#endif /* NEURONS_TENSOR_TEXT_H */
