// The cut of a threaded contraction's result into one rectangle per worker: every element in
// exactly one piece, columns cut on whole register tiles (or cache lines) so no two pieces share a
// line of the result, no empty piece while the shape allows one per worker, and the shapes the
// threaded products rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tensor/detail/product_grid.h"

namespace {

using neurons::detail::choose_grid;
using neurons::detail::product_grid;
using neurons::detail::product_piece;

constexpr uint64_t tile = 64, line = 16;

struct grid_case {
  uint64_t rows, cols, pieces;
  uint64_t expect_pieces;  // pieces the grid holds: fewer only when the shape has too few lines
};

const std::vector<grid_case> kGridCases = {
    {1024, 1024, 8, 8}, {7, 513, 8, 8},     {1, 1100, 3, 3},
    {1, 4096, 15, 15},  {1, 20, 4, 2},      {1000, 12, 8, 8},
    {3, 17, 8, 6},      {37, 71, 5, 5},     {64, 128, 8, 8},
    {2, 2, 7, 2},       {130, 190, 13, 13}, {16, 64, 15, 15},
    {5, 1000, 1, 1},    {9, 1023, 7, 7},    {300, 200, 100000, 3900},
    {2, 100, 3, 3},     {2, 128, 9, 9},
};

TEST(ProductGrid, PiecesCoverEveryElementOnceOnAlignedColumns) {
  for (const auto &c : kGridCases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " into " +
                 std::to_string(c.pieces));
    const product_grid grid = choose_grid(c.rows, c.cols, c.pieces, tile, line);
    EXPECT_EQ(grid.pieces, c.expect_pieces);
    EXPECT_LE(grid.bands, c.rows);
    EXPECT_TRUE(grid.align == tile || grid.align == line);
    std::vector<int> seen(c.rows * c.cols, 0);
    for (uint64_t p = 0; p < grid.pieces; ++p) {
      const product_piece piece = grid.piece(p);
      EXPECT_GT(piece.rows * piece.cols, 0u) << "piece " << p;
      EXPECT_EQ(piece.col0 % grid.align, 0u) << "piece " << p;
      if (piece.col0 + piece.cols < c.cols) {
        EXPECT_EQ((piece.col0 + piece.cols) % grid.align, 0u) << "piece " << p;
      }
      for (uint64_t i = piece.row0; i < piece.row0 + piece.rows; ++i)
        for (uint64_t j = piece.col0; j < piece.col0 + piece.cols; ++j) ++seen[i * c.cols + j];
    }
    for (size_t e = 0; e < seen.size(); ++e) ASSERT_EQ(seen[e], 1) << "element " << e;
  }
}

// Many rows and columns on 8 workers: two bands of four, each piece reading half of L's rows and
// a quarter of R's columns. Fewer rows than workers: one band cut along the columns on whole tiles.
TEST(ProductGrid, SquareTakesBandsAndFewRowsTakeColumns) {
  const product_grid square = choose_grid(1024, 1024, 8, tile, line);
  EXPECT_EQ(square.bands, 2u);
  for (uint64_t p = 0; p < 8; ++p) {
    EXPECT_EQ(square.piece(p).rows, 512u);
    EXPECT_EQ(square.piece(p).cols, 256u);
  }
  const product_grid few = choose_grid(7, 513, 8, tile, line);
  EXPECT_EQ(few.bands, 1u);
  EXPECT_EQ(few.align, tile);
  for (uint64_t p = 0; p < 8; ++p) {
    EXPECT_EQ(few.piece(p).rows, 7u);
    EXPECT_EQ(few.piece(p).col0, 64 * p);
  }
  EXPECT_EQ(few.piece(7).cols, 513u - 448u);
}

}  // namespace
