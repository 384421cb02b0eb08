// Small reflection helpers shared by the text and JSON writers: fields in
// declared order, whether a field is set, one value of a singular or repeated
// field, and the entries of a map field sorted by key.
// Thread-safe for concurrent readers of a message.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace dorvu::protoutil {

// The message's fields in the order the schema declares them.
std::vector<const google::protobuf::FieldDescriptor*> DeclaredFields(const google::protobuf::Message& m);

// A singular field holding a non-zero value (or a set message / oneof member).
bool IsSet(const google::protobuf::Message& m, const google::protobuf::FieldDescriptor* f);

// Map entries ordered by key (texts bytewise, numbers by value, false before true).
std::vector<const google::protobuf::Message*> SortedMapEntries(const google::protobuf::Message& m,
                                                               const google::protobuf::FieldDescriptor* f);

// The first text field (type string, not bytes) of `m` or of a message
// within it whose value is not valid UTF-8, as its field names joined with
// dots ("User.Login"); empty when every text is valid. Protocol Buffers text
// fields must hold UTF-8: a message with such a field must not be sent.
std::string FirstInvalidUtf8Field(const google::protobuf::Message& m);

// Clears the unknown fields of `m` and of every message within it, as the
// library's DiscardUnknownFields does, at less cost per message.
void DropUnknownFields(google::protobuf::Message* m);

// The key secrets of the platform's records, which neither text form writes:
// the object server's secret key and the data source's encryption key
// (ApiSecret and EncryptionKey of object.DataSource, ApiSecret of
// object.VessaConfig).
bool IsKeySecretField(const google::protobuf::FieldDescriptor* f);

// One value of a field: index -1 reads a singular field, else element `index`.
class FieldValue {
 public:
  FieldValue(const google::protobuf::Message& m, const google::protobuf::FieldDescriptor* f, int index)
      : m_(m), f_(f), r_(m.GetReflection()), i_(index) {}
  int32_t Int32() const { return i_ < 0 ? r_->GetInt32(m_, f_) : r_->GetRepeatedInt32(m_, f_, i_); }
  int64_t Int64() const { return i_ < 0 ? r_->GetInt64(m_, f_) : r_->GetRepeatedInt64(m_, f_, i_); }
  uint32_t Uint32() const { return i_ < 0 ? r_->GetUInt32(m_, f_) : r_->GetRepeatedUInt32(m_, f_, i_); }
  uint64_t Uint64() const { return i_ < 0 ? r_->GetUInt64(m_, f_) : r_->GetRepeatedUInt64(m_, f_, i_); }
  double Double() const { return i_ < 0 ? r_->GetDouble(m_, f_) : r_->GetRepeatedDouble(m_, f_, i_); }
  float Float() const { return i_ < 0 ? r_->GetFloat(m_, f_) : r_->GetRepeatedFloat(m_, f_, i_); }
  bool Bool() const { return i_ < 0 ? r_->GetBool(m_, f_) : r_->GetRepeatedBool(m_, f_, i_); }
  int Enum() const { return i_ < 0 ? r_->GetEnumValue(m_, f_) : r_->GetRepeatedEnumValue(m_, f_, i_); }
  std::string String() const { return i_ < 0 ? r_->GetString(m_, f_) : r_->GetRepeatedString(m_, f_, i_); }
  const google::protobuf::Message& Message() const {
    return i_ < 0 ? r_->GetMessage(m_, f_) : r_->GetRepeatedMessage(m_, f_, i_);
  }

 private:
  const google::protobuf::Message& m_;
  const google::protobuf::FieldDescriptor* f_;
  const google::protobuf::Reflection* r_;
  int i_;
};

}  // namespace dorvu::protoutil
