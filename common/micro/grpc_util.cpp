#include "common/micro/grpc_util.h"

#include <vector>

namespace dorvu::micro {

namespace {

// The bytes gRPC lets through: lower-case letters, digits, '-', '_' and '.'
// in a key; printable ASCII (space to '~') in a value that is not binary.
// Checked here byte by byte, as every call's metadata goes through it.
bool LegalKey(const std::string& key) {
  for (unsigned char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
  }
  return !key.empty();
}

bool LegalTextValue(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

bool CarriablePair(const std::string& key, const std::string& value) {
  // Keys beginning with "grpc-" are the transport's own: a request that sets
  // "grpc-status", for one, cannot be answered.
  if (key.rfind("grpc-", 0) == 0 || !LegalKey(key)) return false;
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, "-bin") == 0) return true;
  return LegalTextValue(value);
}

void AddWireMetadata(WireMetadata* md, const std::string& key, const std::string& value) {
  std::string lower = key;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!CarriablePair(lower, value)) return;
  md->insert_or_assign(std::move(lower), value);
}

bool ToString(const grpc::ByteBuffer& buf, std::string* out) {
  // A frame mostly arrives in one slice: copied from it directly.
  if (grpc::Slice single; buf.TrySingleSlice(&single).ok()) {
    out->assign(reinterpret_cast<const char*>(single.begin()), single.size());
    return true;
  }
  std::vector<grpc::Slice> slices;
  if (!buf.Dump(&slices).ok()) return false;
  out->clear();
  for (const auto& s : slices) out->append(reinterpret_cast<const char*>(s.begin()), s.size());
  return true;
}

}  // namespace dorvu::micro
