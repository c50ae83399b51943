// A run's visible network files, and a run that starts from a saved pair.
#include "train/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "files/network_check.h"
#include "files/network_fatal.h"
#include "runtime/detail/file_writer.h"
#include "train/run.h"

namespace drive {

const char *const kBestMainName = "best_main.txt";
const char *const kBestTargetName = "best_target.txt";
const char *const kLastMainName = "last_main.txt";
const char *const kLastTargetName = "last_target.txt";

std::string path_in(const std::string &dir, const char *name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

namespace {

// The pair's files in a folder: "<folder>/<base>".
std::string folder_part(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_part(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kind of a named pair by the name of one of its files: "best" for best_main.txt and for
// best_target.txt.
std::string kind_of(const std::string &name) {
  for (const std::string suffix : {"_main.txt", "_target.txt"})
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return name.substr(0, name.size() - suffix.size());
  return name;
}

// The link that names the folder of the pair in place, and the prefix of the pairs' folders.
std::string pair_link(const std::string &kind) { return "." + kind + "_pair"; }
std::string pair_folder_prefix(const std::string &kind) { return "." + kind + "_pair."; }

// What the visible name of a pair's file links to.
std::string link_text(const std::string &kind, bool main) {
  return pair_link(kind) + (main ? "/main.txt" : "/target.txt");
}

std::string read_link(const std::string &path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text, static_cast<size_t>(n))
                                                       : std::string();
}

// Gives `path` the symbolic link `text` in one step, replacing what is there (a file of an older
// run, or a stale link of this kind).
bool place_link(const std::string &text, const std::string &path) {
  const std::string step = path + ".link";
  unlink(step.c_str());
  if (symlink(text.c_str(), step.c_str()) != 0) return false;
  if (std::rename(step.c_str(), path.c_str()) == 0) return true;
  unlink(step.c_str());
  return false;
}

[[noreturn]] void pair_fails(const std::string &path) {
  const std::string cause = path + ": " + std::strerror(errno != 0 ? errno : EIO);
  detail::network_fail_writing(path.c_str(), cause.c_str());
}

// Removes the pair folders of this kind in folder but `kept`: the one a new pair replaced, and
// any a killed run left half made.
void remove_other_pair_folders(const std::string &folder, const std::string &kind,
                               const std::string &kept) {
  std::error_code e;
  const std::string prefix = pair_folder_prefix(kind);
  for (const auto &entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, e)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name == kept) continue;
    if (!entry.is_directory(e) || entry.is_symlink(e)) continue;
    std::filesystem::remove_all(entry.path(), e);
  }
}

}  // namespace

void place_pair_together(const std::string &main_path, const std::string &target_path,
                         const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target) {
  const std::string folder = folder_part(main_path);
  const std::string kind = kind_of(base_part(main_path));
  const std::string link = folder + pair_link(kind);
  // both files whole in a folder of the pair's own, then that folder named in one rename; the
  // pair's two folders take turns: the new pair goes into the one the link does not name (emptied
  // first: a killed run may have left a pair half made there)
  const std::string first = pair_folder_prefix(kind) + "0";
  const std::string made =
      folder + (read_link(link) == first ? pair_folder_prefix(kind) + "1" : first);
  std::error_code e;
  std::filesystem::remove_all(made, e);
  errno = 0;
  if (mkdir(made.c_str(), 0777) != 0) pair_fails(made);
  write_network_file((made + "/main.txt").c_str(), main);
  write_network_file((made + "/target.txt").c_str(), target);
  if (!place_link(base_part(made), link)) pair_fails(link);
  for (const auto &[path, is_main] : {std::pair{main_path, true}, std::pair{target_path, false}}) {
    const std::string text = link_text(kind, is_main);
    if (read_link(path) != text && !place_link(text, path)) pair_fails(path);
  }
  remove_other_pair_folders(folder, kind, base_part(made));
}

bool named_pair_names_free(const std::string &dir, const std::vector<const char *> &names,
                           std::string &reason) {
  for (const char *name : names) {
    const std::string path = path_in(dir, name);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) continue;
    if (S_ISLNK(status.st_mode)) {
      const std::string text = read_link(path);
      // a visible name of a pair: a link into the pair's folder, as this writer makes it
      if (text.rfind(pair_link(kind_of(name)) + "/", 0) == 0) continue;
    }
    std::string why;
    neurons::detail::check_target(path, why);
    reason = "cannot write " + (why.empty() ? path + ": not a regular file" : why);
    return false;
  }
  return true;
}

pair_files write_named_pair(const std::string &dir, const char *main_name, const char *target_name,
                            const nework_qlearning *n, int64_t score) {
  pair_files files{path_in(dir, main_name), path_in(dir, target_name), score};
  place_pair_together(files.main, files.target, n->main, n->target);
  return files;
}

bool start_from_pair(RL_agent *a, const std::string &main_path, const std::string &target_path,
                     std::string &reason) {
  nework_qlearning *n = a->networks;
  if (!detail::read_pair_checked(main_path.c_str(), target_path.c_str(), n->main, n->target,
                                 reason))
    return false;
  copy_weight_in_networks_from_main_to_best(n);
  return true;
}

}  // namespace drive
