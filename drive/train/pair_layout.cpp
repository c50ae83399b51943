// The hidden widths of a saved network, from the heads of its layers.
#include "train/pair_layout.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace drive {

namespace {

// The two counts of a layer's head "[ a, b,]" (spaces anywhere between the tokens).
bool read_head(const std::string &line, size_t &a, size_t &b) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '[') return false;
  const char *p = line.c_str() + at + 1;
  size_t counts[2] = {0, 0};
  for (size_t &count : counts) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (v > (1ull << 32)) return false;
    count = static_cast<size_t>(v);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',') return false;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ']') return false;
  a = counts[0];
  b = counts[1];
  return true;
}

}  // namespace

bool hidden_widths_of_file(const std::string &path, size_t sensors, size_t actions,
                           size_t most_hidden, size_t most_width, std::vector<size_t> &widths) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<size_t> outs;
  size_t expected_inputs = sensors + 1;  // the bias is the first layer's last input
  std::string line;
  while (std::getline(in, line)) {
    size_t a = 0, b = 0;
    if (!read_head(line, a, b)) continue;
    if (a != expected_inputs || b == 0 || outs.size() > most_hidden) return false;
    outs.push_back(b);
    expected_inputs = b + 1;
  }
  if (outs.size() < 2 || outs.back() != actions) return false;
  outs.pop_back();
  for (size_t w : outs)
    if (w > most_width) return false;
  widths = outs;
  return true;
}

}  // namespace drive
