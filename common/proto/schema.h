// The compressed schema of a registered message set and the index paths of its
// messages and enums, as peers see them: the gzip-compressed serialization of
// the file's descriptor, with the JSON name of every field written out (protoc
// only keeps the JSON names that the .proto sets explicitly), and, for a
// message or enum, the list of indexes that leads to it from the file.
//
// Pure functions over the immutable generated descriptors: safe to call from
// any thread.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace dorvu::proto {

// The file's descriptor serialized with every field's JSON name and compressed
// with gzip. Cached per file (the descriptors never change).
const std::string& CompressedSchema(const google::protobuf::FileDescriptor* file);

// Index path of a message: [index in the file] for a top-level message, the
// containing message's path followed by the index inside it for a nested one.
std::vector<int> MessagePath(const google::protobuf::Descriptor* message);

// Index path of an enum: [index in the file] for a top-level enum, the
// containing message's path followed by the enum's index inside it otherwise.
std::vector<int> EnumPath(const google::protobuf::EnumDescriptor* enum_type);

}  // namespace dorvu::proto
