// ASCII tables as the tool prints them: "+" at corners and crossings, "-"
// rules, "|" between columns, centred upper-cased headers, numbers
// right-aligned, entries longer than 30 characters re-flowed at blanks.
//
// Collect all rows, then Render once. Not thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dorvu::table {

class Table {
 public:
  void SetHeader(std::vector<std::string> header) { header_ = std::move(header); }
  void Append(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  size_t NumRows() const { return rows_.size(); }

  // Writes the table; nothing at all for a table with neither header nor rows.
  void Render(std::ostream& out) const;
  std::string String() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// Lines of at most `limit` characters, split at blanks; a longer word keeps
// its length on a line of its own.
std::vector<std::string> Wrap(const std::string& text, size_t limit);
// Whether an entry is a number (right-aligned): only leading hyphens, digits
// and at most one decimal point, blanks around it ignored.
bool IsNumeric(const std::string& entry);
// Header form: upper case, "_" and "." as blanks.
std::string HeaderTitle(const std::string& h);

}  // namespace dorvu::table
