// A run's visible network files, and a run that starts from a saved pair.
#include "train/run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/network_check.h"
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

pair_files write_named_pair(const std::string &dir, const char *main_name, const char *target_name,
                            const nework_qlearning *n, int64_t score) {
  pair_files files{path_in(dir, main_name), path_in(dir, target_name), score};
  write_network_file(files.main.c_str(), n->main);
  write_network_file(files.target.c_str(), n->target);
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
