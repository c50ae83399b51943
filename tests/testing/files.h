// Files for tests: a file's whole content, one of its lines replaced, and a scratch folder per test removed with its files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// What is at path, not following a symbolic link: "regular", "character device", "FIFO",
// "folder", "symbolic link", "other" or "none".
inline std::string file_kind(const std::string &path) {
  struct stat s {};
  if (lstat(path.c_str(), &s) != 0) return "none";
  if (S_ISREG(s.st_mode)) return "regular";
  if (S_ISCHR(s.st_mode)) return "character device";
  if (S_ISFIFO(s.st_mode)) return "FIFO";
  if (S_ISDIR(s.st_mode)) return "folder";
  if (S_ISLNK(s.st_mode)) return "symbolic link";
  return "other";
}

// The kinds of file a writer must never replace, as make_special_file makes them.
inline const char *const kSpecialFileKinds[] = {"device", "FIFO", "folder", "link to a file",
                                                "link to a device"};

// Makes at path a file that is not a regular one: a character device like /dev/null ("device",
// made with mknod, which needs a privilege), a FIFO, a folder, or a symbolic link to a regular
// file or to such a device beside it. False when the system refuses.
inline bool make_special_file(const std::string &kind, const std::string &path) {
  const dev_t null_device = makedev(1, 3);
  if (kind == "device") return mknod(path.c_str(), S_IFCHR | 0666, null_device) == 0;
  if (kind == "FIFO") return mkfifo(path.c_str(), 0666) == 0;
  if (kind == "folder") return mkdir(path.c_str(), 0777) == 0;
  const std::string pointed = path + ".pointed";
  if (kind == "link to a file") {
    std::ofstream(pointed) << "the link's file\n";
    return symlink(pointed.c_str(), path.c_str()) == 0;
  }
  if (kind == "link to a device")
    return mknod(pointed.c_str(), S_IFCHR | 0666, null_device) == 0 &&
           symlink(pointed.c_str(), path.c_str()) == 0;
  return false;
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
