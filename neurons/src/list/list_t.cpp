// Cursor lists: doubly linked lists with a current position. One template per operation, on the
// list record; the node and value types are read off the record.
#include "neurons/list_t.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::alloc_record;

// The node type comes from the type of the record's begin pointer; decltype does not evaluate the
// expression, so no list object is needed.
template <typename List>
using node_of = std::remove_pointer_t<decltype(List::begin)>;
// As a parameter type this is not deduced from the argument: List comes from the list pointer
// alone, and the value passed converts to the element type.
template <typename List>
using value_of = decltype(node_of<List>::value);

template <typename List>
List *create_list() {
  return alloc_record<List>();  // zero-filled: all pointers null, index and size 0
}

// Both links start out null because the record is zero-filled. push_back and push_front rely on
// this, since each writes only the link that leads into the list. For pointer element types just
// the pointer is stored.
template <typename List>
node_of<List> *new_node(value_of<List> v) {
  auto *node = alloc_record<node_of<List>>();
  node->value = v;
  return node;
}

// The cursor stays where it is unless the list was empty; then it lands on the new element. The
// index needs no write in that case, because every operation that empties a list leaves it at 0.
template <typename List>
void push_back(List *L, value_of<List> v) {
  auto *node = new_node<List>(v);
  node->previous = L->end;
  if (L->end != nullptr) {
    L->end->next = node;
  } else {
    L->begin = node;
    L->current = node;
  }
  L->end = node;
  ++L->size;
}

template <typename List>
void push_front(List *L, value_of<List> v) {
  auto *node = new_node<List>(v);
  node->next = L->begin;
  if (L->begin != nullptr) {
    L->begin->previous = node;
    ++L->index;  // the cursor's element is one place further now
  } else {
    L->end = node;
    L->current = node;
  }
  L->begin = node;
  ++L->size;
}

// Needs a non-empty list: with size 0 the index would wrap to SIZE_MAX.
template <typename List>
void cursor_on_last(List *L) {
  L->current = L->end;
  L->index = L->size - 1;
}

// Puts the cursor on element i and returns the index reached, which is below i when i is past the
// end: the cursor then stops on the last element. An empty list gives 0 and keeps its null cursor.
template <typename List>
size_t move_to_index(List *L, size_t i) {
  // The null test matters because a cursor that ran past the last element has index == size. After
  // a push_back that index names a real element while current is still null, so the index alone
  // cannot be trusted.
  if (i == L->index && L->current != nullptr) return i;
  if (L->size == 0) return 0;
  if (i >= L->size) {
    cursor_on_last(L);
    return L->size - 1;
  }
  // An invalid cursor is put on the last element first, so that the distance computed from it
  // below is real and the walk from it starts on a node.
  if (L->index >= L->size || L->current == nullptr) cursor_on_last(L);

  // Steps from the first element, from the cursor and from the last element; on ties the first
  // element wins over the cursor, and the cursor over the last element.
  const size_t from_cursor = L->index > i ? L->index - i : i - L->index;
  // With size 10, the cursor at 6 and i = 4 the steps are 4, 2 and 5, so the walk starts at the
  // cursor and goes back two nodes.
  const size_t steps[3] = {i, from_cursor, L->size - 1 - i};
  node_of<List> *node = nullptr;
  switch (ARG_MIN_ARRAY_TYPE_SIZE_T(steps, 3)) {
    case 0:
      node = L->begin;
      for (size_t k = 0; k < i; ++k) node = node->next;
      break;
    case 1:
      node = L->current;
      if (i > L->index) {
        for (size_t k = 0; k < from_cursor; ++k) node = node->next;
      } else {
        for (size_t k = 0; k < from_cursor; ++k) node = node->previous;
      }
      break;
    default:
      node = L->end;
      for (size_t k = 0; k < steps[2]; ++k) node = node->previous;
      break;
  }
  L->current = node;
  L->index = i;
  return i;
}

template <typename List>
size_t move_to_begin(List *L) {
  if (L->begin != nullptr) {
    L->current = L->begin;
    L->index = 0;
  }
  return 0;
}

template <typename List>
size_t move_to_end(List *L) {
  if (L->size == 0) return 0;
  cursor_on_last(L);
  return L->index;
}

template <typename List>
void insert_at(List *L, size_t i, value_of<List> v) {
  auto *node = new_node<List>(v);
  if (L->size == 0) {
    L->begin = L->end = L->current = node;
    L->index = 0;
    L->size = 1;
    return;
  }
  // An index past the end does not append: with size 3 and i = 7, r is 2, so the new element gets
  // index 2 and the former last one moves to index 3.
  const size_t r = move_to_index(L, i);
  if (r < i) {
    std::printf("%ld out of range, we  put the value at %ld index of the list \n",
                static_cast<long>(i), static_cast<long>(r));
  }
  // The new node goes just before the cursor's element and takes over its index.
  auto *after = L->current;
  node->previous = after->previous;
  node->next = after;
  if (after->previous != nullptr) {
    after->previous->next = node;
  } else {
    L->begin = node;
  }
  after->previous = node;
  L->current = node;
  L->index = r;
  ++L->size;
}

// Unlinks and frees element i, leaving the cursor on its successor. Removing the last element
// leaves current null with index equal to the new size, which the next move_to_index repairs.
template <typename List>
void remove_at(List *L, size_t i) {
  // an index past the end names no element: the list and its cursor stay as they are
  if (i >= L->size) return;
  if (move_to_index(L, i) != i) return;
  auto *gone = L->current;
  if (gone->previous != nullptr) {
    gone->previous->next = gone->next;
  } else {
    L->begin = gone->next;
  }
  if (gone->next != nullptr) {
    gone->next->previous = gone->previous;
  } else {
    L->end = gone->previous;
  }
  L->current = gone->next;  // index i now names the element that followed
  --L->size;
  std::free(gone);
}

// Frees the nodes but not what their values point to, so for the string and pointer lists the
// caller still has to release that. The list record stays usable as an empty list.
template <typename List>
void remove_all(List *L) {
  for (auto *node = L->begin; node != nullptr;) {
    // The link is read before the node is freed, as it cannot be read afterwards.
    auto *next = node->next;
    std::free(node);
    node = next;
  }
  L->begin = L->current = L->end = nullptr;
  L->index = 0;
  L->size = 0;
}

template <typename List>
void free_list(List *L) {
  remove_all(L);
  std::free(L);
}

// Stepping off the last element is allowed and leaves current null with index == size. From there
// both increment and decrement refuse, so only a move, or an operation that sets the cursor
// itself, makes it valid again.
template <typename List>
void increment(List *L) {
  if (L->current == nullptr) {
    neurons::detail::report_refusal("increment_list: the cursor is not on an element");
    return;
  }
  L->current = L->current->next;
  ++L->index;
}

template <typename List>
void decrement(List *L) {
  if (L->current == nullptr) {
    neurons::detail::report_refusal("decrement_list: the cursor is not on an element");
    return;
  }
  L->current = L->current->previous;
  --L->index;  // before the first element this wraps to SIZE_MAX: still an invalid cursor
}

// The cursor's own element is tested first, so a caller looking for the next occurrence must step
// once before calling again. A match leaves the cursor on the node returned; a failed search
// leaves it null. The loop ends only if step eventually reaches a match or a null cursor, as
// increment and decrement do.
template <typename List>
node_of<List> *search_from_cursor(List *L, value_of<List> v,
                                  int (*compare)(value_of<List>, value_of<List>),
                                  void (*step)(List *)) {
  while (L->current != nullptr) {
    if (compare(v, L->current->value) == 0) return L->current;
    step(L);
  }
  return nullptr;
}

template <typename List>
node_of<List> *search_from_begin(List *L, value_of<List> v,
                                 int (*compare)(value_of<List>, value_of<List>)) {
  move_to_begin(L);
  return search_from_cursor(L, v, compare, &increment<List>);
}

// Detaches the last node without freeing it: the caller owns it and may free it or hand it to
// append. Its next link is null, but previous still points to its old neighbour. An empty list
// gives null.
template <typename List>
node_of<List> *pull_end(List *L) {
  auto *node = L->end;
  if (node == nullptr) return nullptr;
  if (node->previous != nullptr) {
    node->previous->next = nullptr;
    L->end = node->previous;
    // A cursor on the detached node becomes invalid (index = the new size); the index move
    // repairs it from the new last element.
    if (L->current == node) L->current = nullptr;
  } else {
    L->begin = L->current = L->end = nullptr;
    L->index = 0;
  }
  --L->size;
  return node;
}

// Takes over an existing node instead of allocating one. Its next link is not written here, so it
// must already be null, as it is in a node from pull_end; otherwise the forward chain would run on
// past end.
template <typename List>
void append(List *L, node_of<List> *node) {
  if (L->end == nullptr) {
    node->previous = nullptr;
    L->begin = L->end = L->current = node;
    L->index = 0;
  } else {
    L->end->next = node;
    node->previous = L->end;
    L->end = node;
  }
  ++L->size;
}

}  // namespace

extern "C" {

// The templates have internal linkage, so these C functions are the way in from outside. Each only
// forwards, with the list type deduced from its first argument.
#define DEFINE_LIST_FAMILY(S, C)                                                                 \
  var_list_TYPE_##S *create_var_list_TYPE_##S(void) { return create_list<var_list_TYPE_##S>(); } \
  void push_back_list_TYPE_##S(var_list_TYPE_##S *L, C v) { push_back(L, v); }                   \
  void push_front_list_TYPE_##S(var_list_TYPE_##S *L, C v) { push_front(L, v); }                 \
  size_t move_current_to_index_list_TYPE_##S(var_list_TYPE_##S *L, size_t i) {                   \
    return move_to_index(L, i);                                                                  \
  }                                                                                              \
  size_t move_current_to_begin_list_TYPE_##S(var_list_TYPE_##S *L) { return move_to_begin(L); }  \
  size_t move_current_to_end_list_TYPE_##S(var_list_TYPE_##S *L) { return move_to_end(L); }      \
  void insert_into_list_TYPE_##S(var_list_TYPE_##S *L, size_t i, C v) { insert_at(L, i, v); }    \
  void remove_index_from_list_TYPE_##S(var_list_TYPE_##S *L, size_t i) { remove_at(L, i); }      \
  void remove_all_list_in_TYPE_##S(var_list_TYPE_##S *L) { remove_all(L); }                      \
  void free_all_var_list_TYPE_##S(var_list_TYPE_##S *L) { free_list(L); }                        \
  void increment_list_TYPE_##S(var_list_TYPE_##S *L) { increment(L); }                           \
  void decrement_list_TYPE_##S(var_list_TYPE_##S *L) { decrement(L); }                           \
  node_list_TYPE_##S *search_first_occ_with_mov_from_curr_in_list_TYPE_##S(                      \
      var_list_TYPE_##S *L, C v, int (*compare)(C, C), void (*step)(var_list_TYPE_##S *)) {      \
    return search_from_cursor(L, v, compare, step);                                              \
  }                                                                                              \
  node_list_TYPE_##S *search_first_occ_from_begin_in_list_TYPE_##S(var_list_TYPE_##S *L, C v,    \
                                                                   int (*compare)(C, C)) {       \
    return search_from_begin(L, v, compare);                                                     \
  }                                                                                              \
  node_list_TYPE_##S *pull_end_from_list_TYPE_##S(var_list_TYPE_##S *L) { return pull_end(L); }  \
  void append_list_TYPE_##S(var_list_TYPE_##S *L, node_list_TYPE_##S *node) { append(L, node); }
NEURONS_LIST_TYPES(DEFINE_LIST_FAMILY)
#undef DEFINE_LIST_FAMILY

}  // extern "C"
