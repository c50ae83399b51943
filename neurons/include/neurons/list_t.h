/* Cursor lists: doubly linked lists that remember a current position, one per element type.
 *
 * var_list_TYPE_<T> owns its nodes (node_list_TYPE_<T>: value, previous, next). `current` and
 * `index` form the cursor; the cursor is invalid when `current` is null or `index` >= `size`, and
 * the index move repairs it by starting from the last element. STRING and PTR lists store the
 * pointers they are given; they neither copy nor free what those point to.
 *
 * create_var_list_TYPE_<T>(): a new empty list (all null, index and size 0).
 * push_back_list_TYPE_<T>(L, v), push_front_list_TYPE_<T>(L, v): v becomes the last (first)
 *   element. The cursor stays on its element (push_front adds 1 to index); on an empty list the
 *   cursor lands on the new element.
 * move_current_to_index_list_TYPE_<T>(L, i): puts the cursor on element i, walking from whichever
 *   of the first element, the cursor and the last element is nearest (ties in that order), and
 *   returns i. An index >= size puts it on the last element and returns size - 1; 0 when empty.
 * move_current_to_begin_list_TYPE_<T>(L): cursor on the first element (if any); returns 0.
 * move_current_to_end_list_TYPE_<T>(L): cursor on the last element; returns its index, 0 if empty.
 * insert_into_list_TYPE_<T>(L, i, v): v goes in at index i with the cursor on it. An index >= size
 *   puts v before the last element and prints "<i> out of range, we  put the value at <size-1>
 *   index of the list" on standard output; only push_back and append add after the last element.
 * remove_index_from_list_TYPE_<T>(L, i): removes element i; the cursor moves to the element that
 *   followed (null after removing the last). An index >= size removes nothing.
 * remove_all_list_in_TYPE_<T>(L): frees every node; L is empty and reusable.
 * free_all_var_list_TYPE_<T>(L): frees every node and L itself.
 * increment_list_TYPE_<T>(L), decrement_list_TYPE_<T>(L): the cursor steps to the next (previous)
 *   element; stepping off either end leaves it null (index then size, or SIZE_MAX before the
 *   first). With a null cursor they print one line on standard error and do nothing.
 * search_first_occ_with_mov_from_curr_in_list_TYPE_<T>(L, v, compare, step): from the cursor on,
 *   calls step(L) until compare(v, value) is 0; returns that node (the cursor on it) or null (the
 *   cursor null).
 * search_first_occ_from_begin_in_list_TYPE_<T>(L, v, compare): the same from the first element,
 *   stepping forward.
 * pull_end_from_list_TYPE_<T>(L): detaches the last node and returns it (null when empty); the
 *   caller owns it (free it with free, or append it to a list). A cursor that was on it becomes
 *   invalid: current null, index equal to the new size.
 * append_list_TYPE_<T>(L, node): links a caller's node (its next must be null) after the last
 *   element; L owns it from then on. On an empty list the cursor lands on it.
 *
 * Errors: increment_list and decrement_list with a null cursor set neurons_last_error() with
 * their line; nothing else reports an error. Creating and appending allocate: the process ends
 * when memory runs out (see runtime/errors.h). */
#ifndef NEURONS_LIST_T_H
#define NEURONS_LIST_T_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_LIST_RECORDS(S, C) \
  typedef struct node_list_TYPE_##S {      \
    C value;                               \
    struct node_list_TYPE_##S *previous;   \
    struct node_list_TYPE_##S *next;       \
  } node_list_TYPE_##S;                    \
  typedef struct var_list_TYPE_##S {       \
    node_list_TYPE_##S *begin;             \
    node_list_TYPE_##S *current;           \
    size_t index;                          \
    node_list_TYPE_##S *end;               \
    size_t size;                           \
  } var_list_TYPE_##S;
NEURONS_LIST_TYPES(NEURONS_DECLARE_LIST_RECORDS)
#undef NEURONS_DECLARE_LIST_RECORDS

#define NEURONS_DECLARE_LIST_FAMILY(S, C)                                                  \
  NEURONS_API var_list_TYPE_##S *create_var_list_TYPE_##S(void);                           \
  NEURONS_API void push_back_list_TYPE_##S(var_list_TYPE_##S *L, C v);                     \
  NEURONS_API void push_front_list_TYPE_##S(var_list_TYPE_##S *L, C v);                    \
  NEURONS_API size_t move_current_to_index_list_TYPE_##S(var_list_TYPE_##S *L, size_t i);  \
  NEURONS_API size_t move_current_to_begin_list_TYPE_##S(var_list_TYPE_##S *L);            \
  NEURONS_API size_t move_current_to_end_list_TYPE_##S(var_list_TYPE_##S *L);              \
  NEURONS_API void insert_into_list_TYPE_##S(var_list_TYPE_##S *L, size_t i, C v);         \
  NEURONS_API void remove_index_from_list_TYPE_##S(var_list_TYPE_##S *L, size_t i);        \
  NEURONS_API void remove_all_list_in_TYPE_##S(var_list_TYPE_##S *L);                      \
  NEURONS_API void free_all_var_list_TYPE_##S(var_list_TYPE_##S *L);                       \
  NEURONS_API void increment_list_TYPE_##S(var_list_TYPE_##S *L);                          \
  NEURONS_API void decrement_list_TYPE_##S(var_list_TYPE_##S *L);                          \
  NEURONS_API node_list_TYPE_##S *search_first_occ_with_mov_from_curr_in_list_TYPE_##S(    \
      var_list_TYPE_##S *L, C v, int (*compare)(C, C), void (*step)(var_list_TYPE_##S *)); \
  NEURONS_API node_list_TYPE_##S *search_first_occ_from_begin_in_list_TYPE_##S(            \
      var_list_TYPE_##S *L, C v, int (*compare)(C, C));                                    \
  NEURONS_API node_list_TYPE_##S *pull_end_from_list_TYPE_##S(var_list_TYPE_##S *L);       \
  NEURONS_API void append_list_TYPE_##S(var_list_TYPE_##S *L, node_list_TYPE_##S *node);
NEURONS_LIST_TYPES(NEURONS_DECLARE_LIST_FAMILY)
#undef NEURONS_DECLARE_LIST_FAMILY

NEURONS_END_C

#endif /* NEURONS_LIST_T_H */
