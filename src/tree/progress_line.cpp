#include "tree/progress_line.h"

#include <cstdio>

namespace velt::tree {

void ProgressLine::FolderDone(std::size_t files) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  files_ += files;
  auto now = std::chrono::steady_clock::now();
  if (done_ != folders_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  Draw(std::to_string(done_) + "/" + std::to_string(folders_) + " folders, " +
       std::to_string(files_) + (files_ == 1 ? " file" : " files"));
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Draw("");
}

// Blanks over what is left of a longer line: a console without control
// sequences clears it so too.
void ProgressLine::Draw(const std::string& text) {
  std::string line = "\r" + text;
  if (text.size() < drawn_width_)
    line += std::string(drawn_width_ - text.size(), ' ') + "\r" + text;
  drawn_width_ = text.size();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velt::tree
