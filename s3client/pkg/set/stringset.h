// StringSet: an unordered set of texts with set algebra and a JSON form (a
// sorted array of strings).
//
// A value type: Add and Remove change the set they are called on, every other
// operation leaves its operands alone and returns a new set. A default-made
// set is empty. No lock: a set being changed must not be used by another
// thread at the same time; const use from many threads is fine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/error.h"

namespace dorvu::s3::set {

class StringSet {
 public:
  StringSet() = default;
  StringSet(std::initializer_list<std::string> members) : items_(members) {}

  void Add(std::string s) { items_.insert(std::move(s)); }
  void Remove(const std::string& s) { items_.erase(s); }
  bool Contains(const std::string& s) const { return items_.count(s) != 0; }
  bool IsEmpty() const { return items_.empty(); }
  size_t Size() const { return items_.size(); }

  // The members sorted ascending by bytes.
  std::vector<std::string> ToSlice() const;

  // Members m for which match_fn(m, match_string) holds.
  StringSet FuncMatch(const std::function<bool(const std::string&, const std::string&)>& match_fn,
                      const std::string& match_string) const;
  // The function's result for every member.
  StringSet ApplyFunc(const std::function<std::string(const std::string&)>& apply_fn) const;

  bool Equals(const StringSet& other) const;
  StringSet Intersection(const StringSet& other) const;
  StringSet Difference(const StringSet& other) const;
  StringSet Union(const StringSet& other) const;

  // The JSON array of ToSlice(); "[]" when empty.
  std::string MarshalJSON() const;
  // Fills the set from a JSON array of strings (null: empty) or from one JSON
  // string; on any other input returns the error and leaves the set as it was.
  Error UnmarshalJSON(std::string_view data);

  // "[a b c]": the sorted members separated by one blank.
  std::string String() const;

 private:
  std::unordered_set<std::string> items_;
};

inline StringSet NewStringSet() { return StringSet(); }

}  // namespace dorvu::s3::set
