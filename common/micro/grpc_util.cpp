#include "common/micro/grpc_util.h"

#include <grpc/grpc.h>
#include <grpc/slice.h>

#include <vector>

namespace dorvu::micro {

bool CarriablePair(const std::string& key, const std::string& value) {
  // The checks only read the bytes: slices over the strings, not copies.
  grpc_slice k = grpc_slice_from_static_buffer(key.data(), key.size());
  // Keys beginning with "grpc-" are the transport's own: a request that sets
  // "grpc-status", for one, cannot be answered.
  if (key.empty() || key.rfind("grpc-", 0) == 0 || grpc_header_key_is_legal(k) == 0) return false;
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, "-bin") == 0) return true;
  return grpc_header_nonbin_value_is_legal(grpc_slice_from_static_buffer(value.data(), value.size())) != 0;
}

void AddWireMetadata(WireMetadata* md, const std::string& key, const std::string& value) {
  std::string lower = key;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!CarriablePair(lower, value)) return;
  (*md)[lower] = value;
}

bool ToString(const grpc::ByteBuffer& buf, std::string* out) {
  std::vector<grpc::Slice> slices;
  if (!buf.Dump(&slices).ok()) return false;
  out->clear();
  for (const auto& s : slices) out->append(reinterpret_cast<const char*>(s.begin()), s.size());
  return true;
}

}  // namespace dorvu::micro
