// The settings the report pattern reads, with the texts of colours and decorations.
#include "internal.h"
#include "veritron/veritron.h"

bool is_parallel_nb = false;
bool log_parallel = false;
FILE **f_ou_th = nullptr;
const char *savelog = nullptr;

// ANSI select-graphic-rendition sequences: default, green, red, yellow, cyan, bold.
const char *colors_f[6] = {"\x1b[0m", "\x1b[32m", "\x1b[31m", "\x1b[33m", "\x1b[36m", "\x1b[1m"};
int32_t k_DEFAULT = 0;
int32_t k_GREEN = 1;
int32_t k_RED = 2;

// Equal widths, so result lines and the runner's own lines align.
const char *tab_hk_f[8] = {"{ begin   }", "{ end     }", "{ running }", "{ verdict }",
                           "{ summary }", "{ note    }", "{ thread  }", "{ skipped }"};
int32_t hk_TR = veritron::kHkVerdict;
