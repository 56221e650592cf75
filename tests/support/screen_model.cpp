#include "support/screen_model.h"

#include <algorithm>
#include <utility>

namespace velt::testing {

namespace {
const std::string kBlankRow(kScreenColumns, ' ');

std::string WithoutTrailingBlanks(const std::string& row) {
  std::size_t end = row.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}
}  // namespace

ScreenModel::ScreenModel() : cells_(kScreenRows, kBlankRow) {}

void ScreenModel::LineFeed() {
  if (row_ < kScreenRows) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.push_back(kBlankRow);
}

void ScreenModel::Write(std::string_view bytes) {
  if (Refused()) return;
  written += bytes;
  for (char c : bytes) {
    switch (c) {
      case 7:
        ++bells;
        break;
      case 8:
        if (column_ > 1) --column_;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        column_ = 1;
        break;
      default:
        cells_[row_ - 1][column_ - 1] = c;
        if (++column_ > kScreenColumns) {
          column_ = 1;
          LineFeed();
        }
    }
  }
}

bool ScreenModel::Refused() {
  if (refuse_writes_with == 0) return false;
  if (fault_ == 0) fault_ = refuse_writes_with;
  return true;
}

int ScreenModel::TakeWriteFault() {
  return std::exchange(fault_, 0);
}

void ScreenModel::Clear() {
  if (Refused()) return;
  std::fill(cells_.begin(), cells_.end(), kBlankRow);
  column_ = 1;
  row_ = 1;
  ++clears;
}

void ScreenModel::MoveCursor(int column, int row) {
  if (Refused()) return;
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
}

void ScreenModel::ClearToEndOfRow() {
  if (Refused()) return;
  std::string& row = cells_[row_ - 1];
  std::fill(row.begin() + (column_ - 1), row.end(), ' ');
}

bool ScreenModel::ReadKey(char& key) {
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
  return WithoutTrailingBlanks(cells_[r - 1]);
}

std::vector<std::string> ScreenModel::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace velt::testing
