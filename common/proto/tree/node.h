// Hand-written operations of the data-tree `Node`: deep copy, type tests, the
// modification time, and the metadata store, whose values are JSON texts
// (a text is stored in its JSON form, quotes included). Keys that begin with
// "varlo:" are reserved to the platform.
//
// The operations keep no state and take no locks. SetMeta writes the node's
// map: a node shared between threads must be written by one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/proto/tree/meta_json.h"
#include "common/proto/tree/tree.pb.h"

namespace tree {

// Presence of this key marks a node that carries its data source.
inline constexpr std::string_view kMetaDataSourceName = "varlo:meta-data-source-name";

// A deep copy sharing nothing with `node`; an absent node gives an absent node.
std::unique_ptr<Node> Clone(const Node* node);

bool IsLeaf(const Node& node);
int IsLeafInt(const Node& node);

// `MTime` seconds after the Unix epoch, as nanoseconds. Times beyond what 64
// bits of nanoseconds hold (about the years 1678 to 2262) are clamped to the
// nearest end of that range.
std::chrono::sys_time<std::chrono::nanoseconds> GetModTime(const Node& node);

bool HasSource(const Node& node);
bool HasMetaKey(const Node& node, std::string_view key);

// Decodes the entry stored under `ns` with `decode`. A missing or empty entry
// is no error and does not call `decode`; invalid JSON is an error and decodes
// nothing; otherwise the decoder's error, if any.
dorvu::Error GetMeta(const Node& node, std::string_view ns,
                     const std::function<dorvu::Error(const JsonValue&)>& decode);

// Decodes the entry stored under `ns` into `dest` in place (see meta_json.h
// for the destinations and their rules). A missing or empty entry is no error
// and leaves `dest` as it was.
template <class T>
dorvu::Error GetMeta(const Node& node, std::string_view ns, T* dest) {
  return GetMeta(node, ns, [dest](const JsonValue& v) { return DecodeJsonValue(v, dest); });
}

// Stores `value` as compact JSON under `ns`, replacing any earlier entry. A
// value without a JSON form stores the empty text and returns the error.
template <class T>
dorvu::Error SetMeta(Node* node, std::string_view ns, const T& value) {
  std::string encoded;
  dorvu::Error err = EncodeJsonValue(value, &encoded);
  if (err) encoded.clear();
  (*node->mutable_metastore())[std::string(ns)] = std::move(encoded);
  return err;
}

// The text stored under `ns`; empty when the entry is missing, empty,
// malformed or not a JSON text.
std::string GetStringMeta(const Node& node, std::string_view ns);

// Every entry outside the reserved keys and `excludes` (which may be absent),
// decoded into a generic value; an entry that does not decode gives null.
std::map<std::string, nlohmann::json> AllMetaDeserialized(const Node& node,
                                                          const std::set<std::string>* excludes = nullptr);

// A copy of `node` without the reserved metadata keys; `node` is unchanged.
std::unique_ptr<Node> WithoutReservedMetas(const Node& node);

// Writes the node's legacy metadata into `meta`: "uuid", "bytesize",
// "zelk_modiftime", "etag", and "text" (the "name" entry) when the name
// differs from the base name of `Path`.
void LegacyMeta(const Node& node, std::map<std::string, nlohmann::json>* meta);

}  // namespace tree
