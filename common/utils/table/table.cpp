/*
 * Lays out text entries as a bordered table. Render turns each header and entry into a cell, which
 * is a list of lines, and measures those lines to get the column widths. Only then does it write
 * anything, because the first rule already needs the final widths. Widths count code points, not
 * bytes, so padding and wrapping agree on accented text.
 */
#include "common/utils/table/table.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace dorvu::table {
namespace {

constexpr size_t kMaxWidth = 30;

// Display width: one column per UTF-8 code point.
size_t Width(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and are skipped: "é" is 0xc3 0xa9 and counts as 1.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

std::string Pad(const std::string& s, size_t width, bool right) {
  size_t w = Width(s);
  // Text that is too wide is returned whole, which also keeps the unsigned width - w from wrapping
  // around.
  if (w >= width) return s;
  return right ? std::string(width - w, ' ') + s : s + std::string(width - w, ' ');
}

std::string Center(const std::string& s, size_t width) {
  size_t w = Width(s);
  if (w >= width) return s;
  size_t gap = width - w;
  // An odd gap puts the extra blank on the right: "A" in 40 columns gets 19 before it and 20
  // after.
  return std::string(gap / 2, ' ') + s + std::string(gap - gap / 2, ' ');
}

using Cell = std::vector<std::string>;

Cell MakeCell(const std::string& text) {
  std::string flat = text;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  // Text that fits skips Wrap, which would collapse its runs of blanks.
  if (Width(flat) <= kMaxWidth) return {flat};
  return Wrap(flat, kMaxWidth);
}

}  // namespace

std::vector<std::string> Wrap(const std::string& text, size_t limit) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (in >> word) words.push_back(word);
  std::vector<std::string> lines;
  std::string line;
  for (const auto& w : words) {
    // The first word of a line is taken without a length check, so a word over the limit still
    // gets a line.
    if (line.empty()) {
      line = w;
    } else if (Width(line) + 1 + Width(w) <= limit) {
      line += " " + w;
    } else {
      lines.push_back(line);
      line = w;
    }
  }
  // Blank text gives one empty line, so the result is never empty.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

bool IsNumeric(const std::string& entry) {
  size_t b = entry.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  size_t e = entry.find_last_not_of(' ');
  std::string s = entry.substr(b, e - b + 1);
  size_t i = 0;
  while (i < s.size() && s[i] == '-') ++i;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      digit = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::string HeaderTitle(const std::string& h) {
  std::string s = h;
  for (char& c : s) {
    if (c == '_' || c == '.') {
      c = ' ';
    } else {
      // The cast matters because toupper is undefined for negative values other than EOF.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return s;
}

void Table::Render(std::ostream& out) const {
  if (header_.empty() && rows_.empty()) return;
  size_t cols = header_.size();
  for (const auto& r : rows_) cols = std::max(cols, r.size());

  std::vector<Cell> head;
  for (const auto& h : header_) head.push_back(MakeCell(HeaderTitle(h)));
  std::vector<std::vector<Cell>> body;
  for (const auto& r : rows_) {
    std::vector<Cell> cells;
    // Short rows are filled with empty cells up to the widest row.
    for (size_t c = 0; c < cols; ++c) cells.push_back(MakeCell(c < r.size() ? r[c] : ""));
    body.push_back(std::move(cells));
  }

  std::vector<size_t> width(cols, 0);
  auto measure = [&](const std::vector<Cell>& cells) {
    for (size_t c = 0; c < cells.size(); ++c)
      for (const auto& line : cells[c]) width[c] = std::max(width[c], Width(line));
  };
  measure(head);
  for (const auto& r : body) measure(r);

  std::string rule = "+";
  for (size_t w : width) rule += std::string(w + 2, '-') + "+";
  rule += "\n";

  auto write_row = [&](const std::vector<Cell>& cells, bool is_header) {
    size_t height = 1;
    for (const auto& c : cells) height = std::max(height, c.size());
    for (size_t l = 0; l < height; ++l) {
      std::string line = "|";
      for (size_t c = 0; c < cols; ++c) {
        std::string text = c < cells.size() && l < cells[c].size() ? cells[c][l] : "";
        std::string padded;
        if (is_header) {
          padded = Center(text, width[c]);
        } else {
          // Alignment is decided per line, so a line of digits in a wrapped entry moves right on
          // its own.
          padded = Pad(text, width[c], IsNumeric(text));
        }
        line += " " + padded + " |";
      }
      out << line << "\n";
    }
  };

  out << rule;
  if (!header_.empty()) {
    write_row(head, true);
    out << rule;
  }
  for (const auto& r : body) write_row(r, false);
  // The closing rule, also under a header without rows.
  out << rule;
}

std::string Table::String() const {
  std::ostringstream s;
  Render(s);
  return s.str();
}

}  // namespace dorvu::table
