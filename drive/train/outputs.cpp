// drive_train's checks of its outputs.
#include "train/outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/detail/file_writer.h"
#include "train/checkpoint.h"
#include "train/periodic_eval.h"
#include "train/run.h"
#include "train/run_files.h"

namespace drive {

namespace {

// The path with its folders resolved as far as they exist (symbolic links, "." and ".."), so two
// spellings of one file compare equal.
std::string resolved(const std::string &path) {
  std::error_code e;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, e), e);
  return e ? path : p.lexically_normal().string();
}

std::string in_folder(const std::string &dir, const char *name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Whether path is folder itself or lies inside it (both resolved).
bool within(const std::string &path, const std::string &folder) {
  return path == folder || (path.size() > folder.size() &&
                            path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

std::string clashing_outputs(const train_settings &s) {
  std::vector<std::pair<std::string, std::string>> outputs;  // (option, path)
  std::vector<std::pair<std::string, std::string>> folders;  // outputs that are folders of files
  if (!s.csv_path.empty()) outputs.emplace_back("--csv", s.csv_path);
  if (!s.plot_path.empty()) outputs.emplace_back("--plot", s.plot_path);
  if (s.watch_main.empty()) {
    const std::string folder = s.out_dir.empty() ? "the working folder's" : "--out's";
    outputs.emplace_back(folder + " last main network", in_folder(s.out_dir, kLastMainNetwork));
    outputs.emplace_back(folder + " last target network",
                         in_folder(s.out_dir, kLastTargetNetwork));
    // the named pairs a person finds in the folder, and the evaluations' files
    for (const char *name : {kBestMainName, kBestTargetName, kLastMainName, kLastTargetName})
      outputs.emplace_back(folder + " " + name, in_folder(s.out_dir, name));
    if (s.schedule.eval_every != 0)
      for (const char *name : {kEvalCsv, kBestEvalMainNetwork, kBestEvalTargetNetwork})
        outputs.emplace_back(folder + " " + name, in_folder(s.out_dir, name));
    // the checkpoint is rewritten during the run, and the kept evaluations fill a folder
    if (!s.no_checkpoint)
      outputs.emplace_back(folder + " " + kCheckpointName, in_folder(s.out_dir, kCheckpointName));
    if (s.keep_evals)
      folders.emplace_back(folder + " " + kKeptEvalsFolder + " folder",
                           in_folder(s.out_dir, kKeptEvalsFolder));
  }
  for (const auto &f : folders)
    for (const auto &o : outputs)
      if (within(resolved(o.second), resolved(f.second)))
        return o.first + " lies in " + f.first + ", " + f.second + ": the run fills that folder";
  for (size_t a = 0; a < outputs.size(); ++a)
    for (size_t b = a + 1; b < outputs.size(); ++b)
      if (resolved(outputs[a].second) == resolved(outputs[b].second))
        return outputs[a].first + " and " + outputs[b].first + " name the same file, " +
               outputs[a].second + ": one would replace the other";
  return "";
}

bool folder_takes_files(const std::string &folder, std::string &reason) {
  return neurons::detail::probe_folder(folder, reason) == 0;
}

bool hold_folder(const std::string &folder, std::string &reason) {
  const std::string shown = folder.empty() ? "the working folder" : folder;
  // the descriptor stays open, and the lock held, until the process ends however it ends
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = "cannot open the network folder " + shown + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int cause = errno;
  close(fd);
  if (cause == EWOULDBLOCK)
    reason = "another run is writing its networks into " + shown +
             " (it holds the folder): give each run a folder of its own with --out";
  else
    reason = "cannot lock the network folder " + shown + ": " + std::strerror(cause);
  return false;
}

bool standard_output_written(bool started_closed, std::string &reason) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int cause = errno;
  if (started_closed) {
    reason = "standard output was closed: the results are lost";
    return false;
  }
  if (!flushed || std::ferror(stdout)) {
    int why = flushed ? 0 : cause;
    if (why == 0) {
      // the write that failed came earlier and its cause is gone: one more byte finds it
      std::clearerr(stdout);
      errno = 0;
      if (std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) why = errno;
    }
    reason = std::string("cannot write the standard output: ") + std::strerror(why != 0 ? why : EIO);
    return false;
  }
  return true;
}

}  // namespace drive
