// How a threaded contraction cuts its result C (rows x cols) into one rectangle per worker.
//
// Each worker packs the part of the right operand R its columns read and the part of the left
// operand L its rows read, so a worker's copying is (its rows + its columns) x K elements, while
// its arithmetic is its rows x its columns x K. Cutting C into bands of rows only makes every
// worker copy all of R; cutting it into columns only, all of L. A grid of a few row bands, each cut
// into columns, keeps both small: a product with many rows and columns on 8 workers packs a quarter
// of R and half of L in each. The pieces hold every element once and the kernels give the same bits
// for any rectangle, so the cut never changes a result.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/detail/workers.h"

namespace neurons::detail {

struct product_piece {
  uint64_t row0, rows, col0, cols;
};

// C of rows x cols cut into `pieces` rectangles: `bands` bands of consecutive rows (bands <= rows),
// band i holding the pieces split_range(i, pieces, bands) and one row plus a share of the other
// rows in proportion to them, its columns cut into that many consecutive parts on multiples of
// `align` columns (the last ends at cols).
struct product_grid {
  uint64_t rows, cols, pieces, bands, align;

  product_piece piece(uint64_t p) const {
    const uint64_t band = ((p + 1) * bands - 1) / pieces;  // the last band starting at or before p
    const work_range in_band = split_range(band, pieces, bands);
    // one row per band, the others in proportion to the bands' pieces: no band is left empty
    const uint64_t spare = rows - bands;
    const uint64_t row0 = band + spare * in_band.begin / pieces;
    const uint64_t row_end = band + 1 + spare * in_band.end / pieces;
    const uint64_t parts = in_band.end - in_band.begin;
    const uint64_t j = p - in_band.begin;
    const uint64_t units = (cols + align - 1) / align;
    const uint64_t col0 = std::min(cols, j * units / parts * align);
    const uint64_t col_end =
        j + 1 == parts ? cols : std::min(cols, (j + 1) * units / parts * align);
    return {row0, row_end - row0, col0, col_end - col0};
  }
};

// The grid of `pieces` rectangles whose largest piece copies the fewest operand elements (its rows
// plus its columns), with `align` the columns of one register tile (a whole number of cache lines)
// when every piece can have at least that many, else one cache line of `line` columns. Bands
// never outnumber the rows, nor column parts the aligned units of a row: a shape too small for
// that many pieces gets the most it has room for.
inline product_grid choose_grid(uint64_t rows, uint64_t cols, uint64_t pieces, uint64_t tile,
                                uint64_t line) {
  // no more pieces than rows times the lines of a row, where the finest grid always fits
  const uint64_t most = rows * ((cols + line - 1) / line);
  for (uint64_t p = std::min(pieces, most); p > 1; --p)
    for (const uint64_t align : {tile, line}) {
      const uint64_t units = (cols + align - 1) / align;
      uint64_t best_bands = 0, best_cost = UINT64_MAX;
      for (uint64_t bands = 1; bands <= std::min(p, rows); ++bands) {
        const uint64_t parts = (p + bands - 1) / bands;  // the most of any band
        if (parts > units) continue;
        const uint64_t band_rows = (rows * parts + p - 1) / p;
        const uint64_t part_cols = std::min(cols, (units + parts - 1) / parts * align);
        if (band_rows + part_cols < best_cost) {
          best_cost = band_rows + part_cols;
          best_bands = bands;
        }
      }
      if (best_bands != 0) return {rows, cols, p, best_bands, align};
    }
  return {rows, cols, 1, 1, line};
}

}  // namespace neurons::detail
