// The progress of a run on a terminal: folders done out of all, and files,
// on one line of standard error that is redrawn in place, at most ten
// times a second. Nothing at all when standard error is no terminal.
#ifndef VELT_TREE_PROGRESS_LINE_H_
#define VELT_TREE_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace velt::tree {

class ProgressLine {
 public:
  ProgressLine(bool shown, std::size_t folders) : shown_(shown), folders_(folders) {}
  // One more folder done, with the files it covered. Any thread.
  void FolderDone(std::size_t files);
  // Clears the line, for what is written after it.
  void Clear();

 private:
  void Draw(const std::string& text);
  bool shown_;
  std::size_t folders_;
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::size_t files_ = 0;
  std::size_t drawn_width_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace velt::tree

#endif  // VELT_TREE_PROGRESS_LINE_H_
