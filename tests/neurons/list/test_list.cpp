// Cursor lists: order and cursor after every operation, the out-of-range quirks, the choice of
// the shortest walk, moving nodes between lists, and a long random run against a plain model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "neurons/list_t.h"

namespace {

// Per-suffix entry points, so one typed suite covers all twelve members.
#define LIST_FAMILY(S, C)                                                                   \
  struct S##_list {                                                                         \
    using type = C;                                                                         \
    using List = var_list_TYPE_##S;                                                         \
    using Node = node_list_TYPE_##S;                                                        \
    static constexpr const char *name = #S;                                                 \
    static constexpr auto create = create_var_list_TYPE_##S;                                \
    static constexpr auto push_back = push_back_list_TYPE_##S;                              \
    static constexpr auto push_front = push_front_list_TYPE_##S;                            \
    static constexpr auto move_to = move_current_to_index_list_TYPE_##S;                    \
    static constexpr auto move_to_begin = move_current_to_begin_list_TYPE_##S;              \
    static constexpr auto move_to_end = move_current_to_end_list_TYPE_##S;                  \
    static constexpr auto insert = insert_into_list_TYPE_##S;                               \
    static constexpr auto remove = remove_index_from_list_TYPE_##S;                         \
    static constexpr auto remove_all = remove_all_list_in_TYPE_##S;                         \
    static constexpr auto free_all = free_all_var_list_TYPE_##S;                            \
    static constexpr auto increment = increment_list_TYPE_##S;                              \
    static constexpr auto decrement = decrement_list_TYPE_##S;                              \
    static constexpr auto search_from_cursor =                                              \
        search_first_occ_with_mov_from_curr_in_list_TYPE_##S;                               \
    static constexpr auto search_from_begin = search_first_occ_from_begin_in_list_TYPE_##S; \
    static constexpr auto pull_end = pull_end_from_list_TYPE_##S;                           \
    static constexpr auto append = append_list_TYPE_##S;                                    \
  };
// The type list calls the macro once per suffix and element type, which yields the structs
// CHAR_list to PTR_list. ListFamilies below is written by hand, so a suffix added to the type list
// is tested only once it is named there too.
NEURONS_LIST_TYPES(LIST_FAMILY)
#undef LIST_FAMILY

using ListFamilies =
    ::testing::Types<CHAR_list, U_CHAR_list, INT_list, U_INT_list, L_INT_list, U_L_INT_list,
                     SIZE_T_list, FLOAT_list, DOUBLE_list, L_DOUBLE_list, STRING_list, PTR_list>;

// GoogleTest asks GetName for the label of each type, so a failure reads as the list's suffix
// instead of a bare position in ListFamilies.
struct FamilyName {
  template <typename F>
  static std::string GetName(int) {
    return F::name;
  }
};

// The k-th distinct test value of a type: numbers k + 1, or the address of the k-th slot.
char text_slots[32][4];
// Only the addresses of these slots are used as values, so k has to stay within 0 to 31.
int pointer_slots[32];

// The char * branch has to come before the general pointer branch, since char * is a pointer too
// and would otherwise get an int address that does not convert. Numbers start at 1, so value(0)
// differs from a zeroed element.
template <typename C>
C value(int k) {
  if constexpr (std::is_same_v<C, char *>) {
    return text_slots[k];
  } else if constexpr (std::is_pointer_v<C>) {
    return &pointer_slots[k];
  } else {
    return static_cast<C>(k + 1);
  }
}

// Comparator in the form the search functions take: 0 means a match, as with strcmp. Pointers,
// strings included, are compared by address and not by what they point to.
template <typename C>
int same(C a, C b) {
  return a == b ? 0 : 1;
}

// Copies the values by following the next links. The walk stops after size + 1 values, so a cycle
// or an overlong chain still ends and shows up as a wrong length: a list of size 3 gives at most 4
// values.
template <typename List>
auto contents(const List *L) {
  std::vector<decltype(L->begin->value)> out;
  for (auto *n = L->begin; n != nullptr && out.size() <= L->size; n = n->next) {
    out.push_back(n->value);
  }
  return out;
}

// Builds the expected counterpart of contents from the same numbers that make takes, so both sides
// of a comparison go through value.
template <typename C>
std::vector<C> values(std::initializer_list<int> ks) {
  std::vector<C> out;
  for (int k : ks) out.push_back(value<C>(k));
  return out;
}

// The record's invariants: both walks visit `size` nodes between begin and end, and a non-null
// cursor is the node at `index`.
template <typename List>
::testing::AssertionResult well_linked(const List *L) {
  // Both ends must be null exactly when the size is 0; each comparison catches a null end on a
  // filled list as well as a leftover end on an empty one.
  if ((L->begin == nullptr) != (L->size == 0) || (L->end == nullptr) != (L->size == 0)) {
    return ::testing::AssertionFailure() << "begin/end disagree with size " << L->size;
  }
  if (L->size == 0) {
    if (L->current != nullptr) return ::testing::AssertionFailure() << "cursor on an empty list";
    return ::testing::AssertionSuccess();
  }
  if (L->begin->previous != nullptr || L->end->next != nullptr) {
    return ::testing::AssertionFailure() << "the ends link outwards";
  }
  size_t forward = 0;
  // A null cursor is legal whatever the index says, so it counts as seen from the start; a
  // non-null one has to be met on the forward walk.
  bool cursor_seen = L->current == nullptr;
  for (auto *n = L->begin; n != nullptr; n = n->next, ++forward) {
    // Bounds the walk, so that a cycle in the next links fails here instead of looping forever.
    if (forward > L->size) return ::testing::AssertionFailure() << "forward walk too long";
    // Checks each pair of neighbours from the left one, which finds a previous link that a splice
    // left on the wrong node.
    if (n->next != nullptr && n->next->previous != n) {
      return ::testing::AssertionFailure() << "links disagree at " << forward;
    }
    if (n == L->current) {
      if (forward != L->index) {
        return ::testing::AssertionFailure()
               << "cursor at " << forward << " but index " << L->index;
      }
      cursor_seen = true;
    }
    if (n->next == nullptr && n != L->end) return ::testing::AssertionFailure() << "wrong end";
  }
  size_t backward = 0;
  // Stops at size + 1 at the latest, so a cycle in the previous links ends the loop with a count
  // that the comparison below rejects.
  for (auto *n = L->end; n != nullptr && backward <= L->size; n = n->previous) ++backward;
  if (forward != L->size || backward != L->size) {
    return ::testing::AssertionFailure()
           << "walks of " << forward << " and " << backward << " for size " << L->size;
  }
  // A non-null cursor that the walk never met points at a node that is not linked into this list,
  // such as one already pulled out.
  if (!cursor_seen) return ::testing::AssertionFailure() << "cursor outside the list";
  return ::testing::AssertionSuccess();
}

// Fixture that owns the lists a test makes. Nodes taken out with pull_end are no longer reached by
// it: the test has to free them or append them to a list made here.
template <typename F>
class ListFamily : public ::testing::Test {
 protected:
  using C = typename F::type;
  using List = typename F::List;

  void TearDown() override {
    for (List *L : lists_) F::free_all(L);
  }
  // A list of the values with the given numbers, cursor left where push_back leaves it.
  List *make(std::initializer_list<int> ks) {
    // The list is recorded before it is filled, so TearDown frees it wherever the test stops.
    List *L = F::create();
    lists_.push_back(L);
    for (int k : ks) F::push_back(L, value<C>(k));
    return L;
  }
  // Inserts and returns what the call printed. The flush before the capture keeps text still
  // buffered by stdio out of the result; the one after the insertion pushes the message itself out
  // before it is read.
  std::string inserted_output(List *L, size_t i, int k) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    F::insert(L, i, value<C>(k));
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  std::vector<List *> lists_;
};
TYPED_TEST_SUITE(ListFamily, ListFamilies, FamilyName);

TYPED_TEST(ListFamily, CreateGivesAnEmptyRecord) {
  auto *L = this->make({});
  EXPECT_EQ(L->begin, nullptr);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->end, nullptr);
  EXPECT_EQ(L->index, 0u);
  EXPECT_EQ(L->size, 0u);
}

TYPED_TEST(ListFamily, PushBackThenFrontKeepsTheCursorOnItsElement) {
  using C = typename TypeParam::type;
  // The first push_back into an empty list puts the cursor on the new element and the later ones
  // leave it there, so it stands on value 1 at index 0. The push to the front then shifts that
  // same element to index 1.
  auto *L = this->make({1, 2, 3});
  EXPECT_EQ(contents(L), values<C>({1, 2, 3}));
  ASSERT_NE(L->current, nullptr);
  EXPECT_EQ(L->current->value, value<C>(1));
  EXPECT_EQ(L->index, 0u);
  TypeParam::push_front(L, value<C>(0));
  EXPECT_EQ(contents(L), values<C>({0, 1, 2, 3}));
  EXPECT_EQ(L->current->value, value<C>(1));
  EXPECT_EQ(L->index, 1u);
  EXPECT_TRUE(well_linked(L));

  auto *M = this->make({});
  TypeParam::push_front(M, value<C>(5));
  EXPECT_EQ(M->current, M->begin) << "the first element of an empty list takes the cursor";
  EXPECT_EQ(M->index, 0u);
  EXPECT_TRUE(well_linked(M));
}

TYPED_TEST(ListFamily, MovesOfTheCursor) {
  // With no element to stand on, each move returns 0 and leaves the record as it was.
  auto *E = this->make({});
  EXPECT_EQ(TypeParam::move_to_begin(E), 0u);
  EXPECT_EQ(TypeParam::move_to_end(E), 0u);
  EXPECT_EQ(TypeParam::move_to(E, 3), 0u);
  EXPECT_TRUE(E->begin == nullptr && E->current == nullptr && E->end == nullptr);
  EXPECT_EQ(E->index, 0u);

  auto *L = this->make({0, 1, 2, 3});
  EXPECT_EQ(TypeParam::move_to_end(L), 3u);
  EXPECT_EQ(L->current, L->end);
  EXPECT_EQ(TypeParam::move_to_begin(L), 0u);
  EXPECT_EQ(L->current, L->begin);
  // Index 4 is the first one past four elements and 100 is far beyond; both end on index 3, which
  // is also the value returned.
  for (size_t i : {4u, 100u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TypeParam::move_to(L, i), 3u) << "clamped to the last element";
    EXPECT_EQ(L->current, L->end);
    EXPECT_EQ(L->index, 3u);
  }
  EXPECT_EQ(TypeParam::move_to(L, 2), 2u);
  EXPECT_EQ(L->current->value, value<typename TypeParam::type>(2));
  EXPECT_TRUE(well_linked(L));
}

TYPED_TEST(ListFamily, InsertWithinRange) {
  using C = typename TypeParam::type;
  auto *L = this->make({0, 1, 2});
  // The new element takes the requested index, pushes the old one there back, and gets the cursor.
  // Output must be empty, as a message belongs to clamped insertions only.
  EXPECT_EQ(this->inserted_output(L, 1, 9), "");
  EXPECT_EQ(contents(L), values<C>({0, 9, 1, 2}));
  EXPECT_EQ(L->current->value, value<C>(9));
  EXPECT_EQ(L->index, 1u);
  EXPECT_EQ(this->inserted_output(L, 0, 8), "");
  EXPECT_EQ(contents(L), values<C>({8, 0, 9, 1, 2}));
  EXPECT_EQ(L->begin->value, value<C>(8));
  EXPECT_EQ(L->current, L->begin);
  EXPECT_TRUE(well_linked(L));

  auto *E = this->make({});
  EXPECT_EQ(this->inserted_output(E, 7, 4), "") << "any index of an empty list, no message";
  EXPECT_EQ(contents(E), values<C>({4}));
  EXPECT_EQ(E->index, 0u);
  EXPECT_EQ(E->current, E->begin);
  EXPECT_TRUE(well_linked(E));
}

// The index is clamped to the last element and the new value goes in front of it, so insertion
// into a filled list can't make a new last element. With three elements both 3 and 5 become 2, and
// {0, 1, 2} turns into {0, 1, 9, 2}.
TYPED_TEST(ListFamily, InsertAtOrPastTheEndLandsBeforeTheLast) {
  using C = typename TypeParam::type;
  // The text is compared exactly, including the double space and the space before the newline.
  const struct {
    size_t index;
    const char *message;
  } cases[] = {
      {5, "5 out of range, we  put the value at 2 index of the list \n"},
      {3, "3 out of range, we  put the value at 2 index of the list \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    auto *L = this->make({0, 1, 2});
    EXPECT_EQ(this->inserted_output(L, c.index, 9), c.message);
    EXPECT_EQ(contents(L), values<C>({0, 1, 9, 2}));
    EXPECT_EQ(L->current->value, value<C>(9));
    EXPECT_EQ(L->index, 2u);
    EXPECT_EQ(L->end->value, value<C>(2));
    EXPECT_TRUE(well_linked(L));
  }
}

TYPED_TEST(ListFamily, RemoveFirstLastAndOutOfRange) {
  using C = typename TypeParam::type;
  // Removal leaves the cursor on the element that followed the removed one. Here that is value 1,
  // which has moved up to index 0.
  auto *A = this->make({0, 1, 2});
  TypeParam::remove(A, 0);
  EXPECT_EQ(contents(A), values<C>({1, 2}));
  EXPECT_EQ(A->begin->value, value<C>(1));
  EXPECT_EQ(A->current, A->begin);
  EXPECT_EQ(A->index, 0u);
  EXPECT_TRUE(well_linked(A));

  // Removing the last element leaves no follower, so the cursor becomes null although two elements
  // remain. The insertion afterwards has to cope with that null cursor: index 2 is clamped to 1.
  auto *B = this->make({0, 1, 2});
  TypeParam::remove(B, 2);
  EXPECT_EQ(contents(B), values<C>({0, 1}));
  EXPECT_EQ(B->end->value, value<C>(1));
  EXPECT_EQ(B->current, nullptr) << "nothing follows the removed last element";
  EXPECT_TRUE(well_linked(B));
  // Inserting at the old last index now is out of range: before the new last element.
  EXPECT_EQ(this->inserted_output(B, 2, 7),
            "2 out of range, we  put the value at 1 index of the list \n");
  EXPECT_EQ(contents(B), values<C>({0, 7, 1}));
  EXPECT_TRUE(well_linked(B));

  // an index at or past the size changes nothing, the cursor included
  auto *D = this->make({0, 1, 2});
  // The cursor is put in the middle first, so that a removal that clamped its index or reset the
  // cursor would be noticed.
  ASSERT_EQ(TypeParam::move_to(D, 1), 1u);
  for (size_t past : {size_t{3}, size_t{50}}) {
    SCOPED_TRACE(past);
    TypeParam::remove(D, past);
    EXPECT_EQ(contents(D), values<C>({0, 1, 2}));
    EXPECT_EQ(D->size, 3u);
    EXPECT_EQ(D->index, 1u);
    ASSERT_NE(D->current, nullptr);
    EXPECT_EQ(D->current->value, value<C>(1));
    EXPECT_TRUE(well_linked(D));
  }

  auto *S = this->make({4});
  TypeParam::remove(S, 0);
  EXPECT_EQ(S->size, 0u);
  EXPECT_TRUE(well_linked(S));
  TypeParam::remove(S, 0);  // empty: nothing to do
  EXPECT_EQ(S->size, 0u);
}

TYPED_TEST(ListFamily, SearchesLeaveTheCursorOnTheMatch) {
  using C = typename TypeParam::type;
  // The value 7 is there twice, so the search has to return the node at index 1 and not the later
  // one.
  auto *L = this->make({5, 7, 7});
  auto *found = TypeParam::search_from_begin(L, value<C>(7), same<C>);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, L->begin->next);
  EXPECT_EQ(L->current, found);
  EXPECT_EQ(L->index, 1u);

  // A failed forward search steps off the end: the cursor is null and the index equals the size,
  // 3.
  EXPECT_EQ(TypeParam::search_from_begin(L, value<C>(9), same<C>), nullptr);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, 3u);

  // Backwards from the last element.
  TypeParam::move_to_end(L);
  found = TypeParam::search_from_cursor(L, value<C>(5), same<C>, TypeParam::decrement);
  EXPECT_EQ(found, L->begin);
  EXPECT_EQ(L->index, 0u);
  TypeParam::move_to_end(L);
  found = TypeParam::search_from_cursor(L, value<C>(7), same<C>, TypeParam::decrement);
  EXPECT_EQ(found, L->end) << "the cursor's own element is tried first";
  // The step function walks past the first element here, and the unsigned index wraps from 0 to
  // SIZE_MAX.
  EXPECT_EQ(TypeParam::search_from_cursor(L, value<C>(9), same<C>, TypeParam::decrement), nullptr);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, SIZE_MAX) << "one step before the first element";
  EXPECT_TRUE(well_linked(L));
}

TYPED_TEST(ListFamily, SteppingOffEitherEndAndBack) {
  using C = typename TypeParam::type;
  auto *L = this->make({0, 1});
  // The cursor starts on index 0, so a single decrement takes it off the front.
  TypeParam::decrement(L);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, SIZE_MAX);
  EXPECT_EQ(TypeParam::move_to(L, 0), 0u) << "the index move repairs the cursor";
  EXPECT_EQ(L->current, L->begin);
  TypeParam::increment(L);
  EXPECT_EQ(L->current->value, value<C>(1));
  TypeParam::increment(L);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, 2u);
  // With no element under the cursor, a step is refused with a message.
  ::testing::internal::CaptureStderr();
  // A refused step changes neither the null cursor nor the index. Otherwise the decrement would
  // bring the index from 2 back to 1 with no element under it.
  TypeParam::increment(L);
  TypeParam::decrement(L);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("increment_list"), std::string::npos);
  EXPECT_NE(err.find("decrement_list"), std::string::npos);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, 2u);
  EXPECT_TRUE(well_linked(L));
}

TYPED_TEST(ListFamily, PullAndAppendMoveNodesWithoutCopies) {
  using C = typename TypeParam::type;
  auto *One = this->make({3});
  // The node itself is handed over, not a copy. Pulling the only element also resets the cursor
  // and index, and a further pull on the empty list returns null.
  auto *node = TypeParam::pull_end(One);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->value, value<C>(3));
  EXPECT_TRUE(One->begin == nullptr && One->current == nullptr && One->end == nullptr);
  EXPECT_EQ(One->size, 0u);
  EXPECT_EQ(One->index, 0u);
  EXPECT_EQ(TypeParam::pull_end(One), nullptr);

  auto *Two = this->make({0, 1});
  // Appending links the same node in and hands it to the list, so freeing Two or, after the next
  // move, Empty releases it; the test must not free it as well.
  TypeParam::append(Two, node);
  EXPECT_EQ(contents(Two), values<C>({0, 1, 3}));
  EXPECT_EQ(Two->end, node);
  EXPECT_EQ(node->previous, Two->begin->next);
  EXPECT_TRUE(well_linked(Two));

  auto *Empty = this->make({});
  auto *last = TypeParam::pull_end(Two);
  EXPECT_EQ(last, node);
  EXPECT_EQ(last->next, nullptr);
  EXPECT_EQ(last->previous, Two->end) << "a pulled node still names its former neighbour";
  TypeParam::append(Empty, last);
  EXPECT_EQ(Empty->begin, last);
  EXPECT_EQ(Empty->current, last);
  EXPECT_EQ(Empty->index, 0u);
  // The stale link to the former neighbour has to be cleared by the append, or a backward walk of
  // this list would run into nodes of the other one.
  EXPECT_EQ(last->previous, nullptr);
  EXPECT_TRUE(well_linked(Empty));
  EXPECT_TRUE(well_linked(Two));
}

TYPED_TEST(ListFamily, PullingTheCursorsNodeInvalidatesTheCursor) {
  using C = typename TypeParam::type;
  auto *L = this->make({0, 1, 2});
  // The cursor is put on the very node that is pulled next, so it may not go on pointing at a node
  // that now belongs to the caller.
  TypeParam::move_to_end(L);
  auto *node = TypeParam::pull_end(L);
  EXPECT_EQ(L->current, nullptr);
  EXPECT_EQ(L->index, L->size) << "past the end, as after stepping off it";
  EXPECT_TRUE(well_linked(L));
  // Only an index move brings the cursor back, since increment and decrement refuse to work from a
  // null one.
  EXPECT_EQ(TypeParam::move_to(L, 0), 0u);
  EXPECT_EQ(L->current->value, value<C>(0));
  std::free(node);

  // A cursor elsewhere stays where it was.
  node = TypeParam::pull_end(L);
  EXPECT_EQ(L->current, L->begin);
  EXPECT_EQ(L->index, 0u);
  EXPECT_EQ(contents(L), values<C>({0}));
  std::free(node);
}

TYPED_TEST(ListFamily, RemoveAllEmptiesForReuse) {
  using C = typename TypeParam::type;
  auto *L = this->make({0, 1, 2, 3});
  TypeParam::move_to(L, 2);
  // Unlike free_all, this keeps the record itself, so the list can be filled again and its first
  // new element takes the cursor as in a fresh list.
  TypeParam::remove_all(L);
  EXPECT_TRUE(L->begin == nullptr && L->current == nullptr && L->end == nullptr);
  EXPECT_EQ(L->size, 0u);
  EXPECT_EQ(L->index, 0u);
  TypeParam::push_back(L, value<C>(6));
  EXPECT_EQ(contents(L), values<C>({6}));
  EXPECT_EQ(L->current, L->begin);
  EXPECT_TRUE(well_linked(L));
}

// Builds a list record whose first element, cursor and last element each start a chain of their
// own, so the node the index move lands on tells which walk it took: values 100 + k from the
// first element, 200 + k from the cursor, 300 + k from the last element.
struct WalkProbe {
  node_list_TYPE_L_INT chains[3][10];
  var_list_TYPE_L_INT list;

  // Size must be 1 to 10. The cursor must be below the size when it is valid; when it is not, it
  // serves only as the stored index and may equal the size, as after stepping off the end.
  WalkProbe(size_t size, size_t cursor, bool cursor_valid) {
    for (int c = 0; c < 3; ++c) {
      for (size_t k = 0; k < size; ++k) {
        // The hundreds digit names the chain and the rest the position: 207 is position 7 of the
        // chain that starts from the cursor.
        chains[c][k].value = 100 * (c + 1) + static_cast<long>(k);
        chains[c][k].previous = k > 0 ? &chains[c][k - 1] : nullptr;
        chains[c][k].next = k + 1 < size ? &chains[c][k + 1] : nullptr;
      }
    }
    // The three pointers lead into separate chains, so this record breaks the rules of well_linked
    // on purpose and suits only the index move.
    list.begin = &chains[0][0];
    list.current = cursor_valid ? &chains[1][cursor] : nullptr;
    list.index = cursor;
    list.end = &chains[2][size - 1];
    list.size = size;
  }
};

// The cost of a walk is the distance from its start to the target. With size 10, cursor 8 and
// target 7 that is 7 steps from the front, 1 from the cursor and 2 from the back, so the move
// lands on 207. At equal cost the front goes before the cursor and the cursor before the back.
TEST(ListWalk, TheShortestOfThreeWalksWithTiesInOrder) {
  const struct {
    const char *label;
    size_t size, cursor;
    bool valid;
    size_t target;
    long landed;
  } cases[] = {
      {"near the front", 10, 8, true, 1, 101},
      {"just behind the cursor", 10, 8, true, 7, 207},
      {"the last element, 0 steps", 10, 8, true, 9, 309},
      {"ahead of the cursor", 10, 2, true, 4, 204},
      {"front and cursor tie: the front wins", 10, 2, true, 1, 101},
      {"cursor and back tie: the cursor wins", 10, 7, true, 8, 208},
      {"three-way tie: the front wins", 7, 0, true, 3, 103},
      {"the cursor's own index does not move", 10, 8, true, 8, 208},
      // An invalid cursor restarts on the last element, so "from the cursor" is from the back.
      {"invalid cursor, near the front", 10, 10, false, 4, 104},
      {"invalid cursor, near the back", 10, 10, false, 6, 306},
      {"a null cursor at the target index still walks", 10, 3, false, 3, 103},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    WalkProbe probe(c.size, c.cursor, c.valid);
    EXPECT_EQ(move_current_to_index_list_TYPE_L_INT(&probe.list, c.target), c.target);
    ASSERT_NE(probe.list.current, nullptr);
    EXPECT_EQ(probe.list.current->value, c.landed);
    EXPECT_EQ(probe.list.index, c.target);
  }
}

// A plain model of the list: the elements and the cursor (on an element or not, and its index).
struct Model {
  std::vector<long> v;
  // False stands for a null cursor; the index keeps its meaning then, because the list goes on
  // storing one.
  bool on = false;
  size_t index = 0;

  // Mirrors the index move of the list. Only a cursor on an element may return early; an empty
  // list changes nothing; any other call puts the cursor on the clamped index, so move_to(7) on
  // four elements gives 3.
  size_t move_to(size_t i) {
    if (on && i == index) return i;
    if (v.empty()) return 0;
    on = true;
    index = i < v.size() ? i : v.size() - 1;
    return index;
  }
};

TEST(ListModel, LongRandomRunAgreesWithAPlainModel) {
  // A fixed seed repeats the same run with a given standard library, so a failing step can be
  // reached again.
  std::mt19937 rng(20240611);
  // The distribution includes both bounds, hence n - 1; n must be at least 1.
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  var_list_TYPE_L_INT *L = create_var_list_TYPE_L_INT();
  Model m;
  std::string expected_output;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  for (int step = 0; step < 4000; ++step) {
    // Just 12 different values make duplicates common while searches can still miss.
    const long x = static_cast<long>(below(12));
    // Reaches up to three indexes past the last element, so both valid and out-of-range calls
    // occur; with an empty list i is 0 to 2.
    const size_t i = below(m.v.size() + 3);
    // The branches need the size from before the operation, since the model changes while they
    // run.
    const size_t before = m.v.size();
    switch (below(9)) {
      case 0:
        push_back_list_TYPE_L_INT(L, x);
        m.v.push_back(x);
        if (before == 0) m.on = true, m.index = 0;
        break;
      case 1:
        push_front_list_TYPE_L_INT(L, x);
        m.v.insert(m.v.begin(), x);
        if (before == 0) {
          m.on = true, m.index = 0;
        } else {
          // The index grows even when the cursor is null: after a failed search in three elements
          // it is 3, and a push to the front makes it 4.
          ++m.index;
        }
        break;
      case 2:
      case 3: {
        insert_into_list_TYPE_L_INT(L, i, x);
        // An empty list accepts any index without a message, so nothing is added to the expected
        // output.
        if (before == 0) {
          m.v.push_back(x);
          m.on = true, m.index = 0;
          break;
        }
        // A result below i means the index was clamped, and exactly then the list prints its
        // message. The move also sets the cursor on, and it stays on the new element at r.
        const size_t r = m.move_to(i);
        if (r < i) {
          expected_output += std::to_string(i) + " out of range, we  put the value at " +
                             std::to_string(r) + " index of the list \n";
        }
        m.v.insert(m.v.begin() + static_cast<long>(r), x);
        m.index = r;
        break;
      }
      case 4:
      case 5:
        remove_index_from_list_TYPE_L_INT(L, i);
        // An index past the end leaves before move_to runs, so the model's cursor is untouched.
        // For a valid index the call matters for its side effect: it brings the cursor to i before
        // the element is erased.
        if (i >= before || m.move_to(i) != i) break;
        m.v.erase(m.v.begin() + static_cast<long>(i));
        // The follower now has index i, so the cursor is on an element only if there was one.
        // Removing index 2 of three leaves index 2 with no element under it.
        m.on = i < m.v.size();
        break;
      case 6:
        ASSERT_EQ(move_current_to_index_list_TYPE_L_INT(L, i), m.move_to(i));
        break;
      case 7: {
        node_list_TYPE_L_INT *node = pull_end_from_list_TYPE_L_INT(L);
        if (before == 0) {
          ASSERT_EQ(node, nullptr);
          break;
        }
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->value, m.v.back());
        // The pulled node belongs to the caller, and its value has been compared already.
        std::free(node);
        m.v.pop_back();
        // Emptying the list resets the index to 0 even if the cursor was off. Otherwise a cursor
        // on the pulled node goes null and keeps its index, which now equals the new size.
        if (m.v.empty()) {
          m.on = false, m.index = 0;
        } else if (m.on && m.index == before - 1) {
          m.on = false;
        }
        break;
      }
      default: {
        node_list_TYPE_L_INT *found = search_first_occ_from_begin_in_list_TYPE_L_INT(
            L, x, [](long a, long b) { return a == b ? 0 : 1; });
        // Ends on the first match or, if there is none, on the size, which is the index a failed
        // search leaves behind. On an empty list the index stays as it was.
        size_t k = 0;
        while (k < m.v.size() && m.v[k] != x) ++k;
        m.on = k < m.v.size();
        m.index = m.v.empty() ? m.index : k;
        ASSERT_EQ(found != nullptr, m.on);
        break;
      }
    }
    SCOPED_TRACE("step " + std::to_string(step));
    // Structure, values and cursor are compared after each operation, so a difference is reported
    // at the step that caused it and not at a later one.
    ASSERT_TRUE(well_linked(L));
    ASSERT_EQ(contents(L), m.v);
    ASSERT_EQ(L->current != nullptr, m.on);
    ASSERT_EQ(L->index, m.index);
  }
  std::fflush(stdout);
  // The messages of the whole run are compared at once, which checks their order and that no other
  // operation printed anything.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected_output);
  EXPECT_FALSE(expected_output.empty()) << "the run should reach the out-of-range insertion";
  free_all_var_list_TYPE_L_INT(L);
}

}  // namespace
