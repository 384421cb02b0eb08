/*
 * Builds the compressed schema of a file on first request and serves the cached string after that,
 * while the path functions work out their indexes anew on every call.
 */
#include "common/proto/schema.h"

#include <map>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>
#include <zlib.h>

namespace dorvu::proto {
namespace {

std::string Gzip(const std::string& data) {
  z_stream zs{};
  // windowBits 15 + 16: gzip header and trailer.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The single Z_FINISH call needs room for the whole result, hence deflateBound plus 32 spare
  // bytes; total_out later cuts the string to its real length.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

const std::string& CompressedSchema(const google::protobuf::FileDescriptor* file) {
  // Never destroyed: callers may hold references until the process ends.
  static auto* mu = new std::mutex;
  static auto* cache = new std::map<const google::protobuf::FileDescriptor*, std::string>;
  std::lock_guard<std::mutex> lock(*mu);
  auto it = cache->find(file);
  if (it != cache->end()) return it->second;
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  // Adds names to the fields that CopyTo has just created, so it must come second.
  file->CopyJsonNameTo(&proto);
  std::string serialized;
  proto.SerializeToString(&serialized);
  // Map nodes stay put on insertion, so the returned reference outlives the lock.
  return cache->emplace(file, Gzip(serialized)).first->second;
}

std::vector<int> MessagePath(const google::protobuf::Descriptor* message) {
  std::vector<int> path;
  // The walk runs from the inside out, so each index goes in front: message 1 inside top-level
  // message 2 gives [1], then [2, 1].
  for (const auto* m = message; m != nullptr; m = m->containing_type()) path.insert(path.begin(), m->index());
  return path;
}

std::vector<int> EnumPath(const google::protobuf::EnumDescriptor* enum_type) {
  std::vector<int> path;
  if (enum_type->containing_type() != nullptr) path = MessagePath(enum_type->containing_type());
  path.push_back(enum_type->index());
  return path;
}

}  // namespace dorvu::proto
