// Files for tests: a file's whole content, one of its lines replaced, and a scratch folder per test removed with its files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace neurons_testing {

// The bytes of the file at `path` (empty when it cannot be read).
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `text` with the first line that starts with `from` replaced by `to` (a line break included).
inline std::string replace_line(const std::string &text, const std::string &from,
                                const std::string &to) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    if (text.compare(at, from.size(), from) == 0)
      return text.substr(0, at) + to + text.substr(end + 1);
    at = end + 1;
  }
  ADD_FAILURE() << "no line starts with " << from;
  return text;
}

// A fresh folder under /tmp named after `prefix`; it and all it holds go when the object does.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
      path_ = pattern;
    else
      ADD_FAILURE() << "could not make a scratch folder " << pattern;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  bool made() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace neurons_testing
