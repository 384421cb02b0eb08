/*
 * Reads, copies and filters tree nodes, mainly their metadata, which is a map from key to JSON
 * text. GetMeta does the lookup and parsing, and the helpers that need decoded values go through
 * it. Keys with the reserved prefix are left out of the deserialized map and of the filtered copy,
 * but direct lookups still find them. The input node is never modified.
 */
#include "common/proto/tree/node.h"

#include "common/proto/tree/unix_time.h"

namespace tree {
namespace {

constexpr std::string_view kReservedPrefix = "varlo:";

bool IsReserved(std::string_view key) { return key.starts_with(kReservedPrefix); }

}  // namespace

// The caller owns the copy; null gives null.
std::unique_ptr<Node> Clone(const Node* node) {
  if (node == nullptr) return nullptr;
  return std::make_unique<Node>(*node);
}

bool IsLeaf(const Node& node) { return node.type() == LEAF; }

int IsLeafInt(const Node& node) { return IsLeaf(node) ? 1 : 0; }

std::chrono::sys_time<std::chrono::nanoseconds> GetModTime(const Node& node) {
  return internal::UnixSecondsClamped(node.mtime());
}

bool HasSource(const Node& node) { return HasMetaKey(node, kMetaDataSourceName); }

bool HasMetaKey(const Node& node, std::string_view key) { return node.metastore().contains(std::string(key)); }

// An absent key and an empty text both succeed without calling decode, so the caller's destination
// keeps its earlier value. Text that does not parse also returns before decode runs.
dorvu::Error GetMeta(const Node& node, std::string_view ns,
                     const std::function<dorvu::Error(const JsonValue&)>& decode) {
  const auto& store = node.metastore();
  auto it = store.find(std::string(ns));
  if (it == store.end() || it->second.empty()) return {};
  auto parsed = internal::ParseWhole(it->second);
  if (!parsed.ok()) return parsed.error();
  return decode(*parsed);
}

std::string GetStringMeta(const Node& node, std::string_view ns) {
  std::string out;
  IgnoreError(GetMeta(node, ns, &out), "a missing or malformed entry reads as empty text");
  return out;
}

std::map<std::string, nlohmann::json> AllMetaDeserialized(const Node& node, const std::set<std::string>* excludes) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& [key, value] : node.metastore()) {
    if (IsReserved(key) || (excludes != nullptr && excludes->contains(key))) continue;
    nlohmann::json decoded;
    // An entry that fails to decode keeps its key with a null value, so one bad text does not hide
    // the others.
    if (GetMeta(node, key, &decoded)) decoded = nullptr;
    out[key] = std::move(decoded);
  }
  return out;
}

std::unique_ptr<Node> WithoutReservedMetas(const Node& node) {
  auto copy = Clone(&node);
  auto* store = copy->mutable_metastore();
  for (auto it = store->begin(); it != store->end();) {
    if (IsReserved(it->first)) {
      // Erasing invalidates the iterator, so the loop continues from the one erase returns and
      // advances by itself only when it keeps an entry.
      it = store->erase(it);
    } else {
      ++it;
    }
  }
  return copy;
}

void LegacyMeta(const Node& node, std::map<std::string, nlohmann::json>* meta) {
  (*meta)["uuid"] = node.uuid();
  (*meta)["bytesize"] = node.size();
  (*meta)["zelk_modiftime"] = node.mtime();
  (*meta)["etag"] = node.etag();
  const std::string& path = node.path();
  const size_t slash = path.rfind('/');
  // "/a/b.txt" gives "b.txt", a path without a slash is used whole, and "/a/" gives an empty base.
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string name = GetStringMeta(node, "name");
  // A missing name reads as empty, which differs from "b.txt", so text is then set to the empty
  // string.
  if (name != base) (*meta)["text"] = name;
}

}  // namespace tree
