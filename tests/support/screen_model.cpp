/*
 * Passes writes, clearings and cursor moves to the interpreter unless Refused() turns them away.
 * The model is also the interpreter's drawing target, which is how a bell reaches Ring().
 */
#include "support/screen_model.h"

#include <utility>

namespace velt::testing {

void ScreenModel::Write(std::string_view bytes) {
  if (Refused()) return;
  written += bytes;
  screen_.Write(bytes, *this);
}

bool ScreenModel::Refused() {
  if (refuse_writes_with == 0) return false;
  // The first code stays until TakeWriteFault() fetches it and resets it to 0.
  if (fault_ == 0) fault_ = refuse_writes_with;
  return true;
}

int ScreenModel::TakeWriteFault() {
  return std::exchange(fault_, 0);
}

void ScreenModel::Clear() {
  if (Refused()) return;
  screen_.Clear(*this);
  ++clears;
}

void ScreenModel::MoveCursor(int column, int row) {
  if (Refused()) return;
  screen_.MoveCursor(column, row, *this);
}

void ScreenModel::ClearToEndOfRow() {
  if (Refused()) return;
  screen_.ClearToEndOfRow(*this);
}

bool ScreenModel::ReadKey(char& key) {
  // Stored before the key is taken, so a Ctrl-C records its screen too.
  shown_at_key.push_back(Rows());
  if (keys.empty()) {
    key = 'x';
    return true;
  }
  key = keys.front();
  keys.pop_front();
  return key != '\x03';
}

std::string ScreenModel::Row(int r) const {
  if (r < 1 || r > kScreenRows) return {};
  std::string_view cells = screen_.Cells(r);
  // On a blank row the search gives npos, and npos + 1 wraps to 0: an empty string.
  return std::string(cells.substr(0, cells.find_last_not_of(' ') + 1));
}

std::vector<std::string> ScreenModel::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace velt::testing
