#include "train/line_log.h"

#include <unistd.h>

#include "runtime/detail/file_writer.h"

namespace drive {

line_log::line_log() = default;
line_log::~line_log() = default;

bool line_log::open(const std::string &path, const std::string &head, std::string &reason) {
  file_ = std::make_unique<neurons::detail::whole_file>();
  if (!file_->create(path) || !file_->write(head) || !file_->place_replacing()) {
    reason = "cannot write " + file_->reason();
    file_.reset();
    return false;
  }
  length_ = static_cast<off_t>(head.size());
  return true;
}

void line_log::add(const std::string &line) {
  if (file_ == nullptr || !good_) return;
  const std::string text = line + "\n";
  if (file_->write(text)) {
    length_ += static_cast<off_t>(text.size());
    return;
  }
  // a full disk may take part of the line: the file is cut back to the lines before it
  good_ = false;
  failure_ = file_->reason();
  if (ftruncate(file_->fd(), length_) != 0) failure_ += " (and the part of a line stays)";
}

}  // namespace drive
