#include "common/protoutil/reflect_util.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "common/protoutil/utf8.h"

namespace dorvu::protoutil {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

std::vector<const FieldDescriptor*> DeclaredFields(const Message& m) {
  const auto* d = m.GetDescriptor();
  std::vector<const FieldDescriptor*> out;
  out.reserve(d->field_count());
  for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i));
  return out;
}

namespace {

// Nesting is bounded by the parser's own depth limit on the other side.
constexpr int kMaxDepth = 100;

std::string InvalidUtf8In(const Message& m, int depth) {
  if (depth > kMaxDepth) return "";
  const auto* r = m.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const FieldDescriptor* f : fields) {
    const int n = f->is_repeated() ? r->FieldSize(m, f) : 1;
    for (int i = 0; i < n; ++i) {
      FieldValue v(m, f, f->is_repeated() ? i : -1);
      if (f->type() == FieldDescriptor::TYPE_STRING) {
        if (!ValidUtf8(v.String())) return f->name();
      } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        std::string inner = InvalidUtf8In(v.Message(), depth + 1);
        if (!inner.empty()) return f->name() + "." + inner;
      }
    }
  }
  return "";
}

}  // namespace

std::string FirstInvalidUtf8Field(const Message& m) { return InvalidUtf8In(m, 0); }

bool IsSet(const Message& m, const FieldDescriptor* f) { return m.GetReflection()->HasField(m, f); }

bool IsKeySecretField(const FieldDescriptor* f) {
  static constexpr std::string_view kSecrets[] = {"object.DataSource.ApiSecret", "object.DataSource.EncryptionKey",
                                                  "object.VessaConfig.ApiSecret"};
  if (f->cpp_type() != FieldDescriptor::CPPTYPE_STRING) return false;
  return std::find(std::begin(kSecrets), std::end(kSecrets), f->full_name()) != std::end(kSecrets);
}

std::vector<const Message*> SortedMapEntries(const Message& m, const FieldDescriptor* f) {
  const auto* r = m.GetReflection();
  int n = r->FieldSize(m, f);
  std::vector<const Message*> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(&r->GetRepeatedMessage(m, f, i));
  const FieldDescriptor* key = f->message_type()->map_key();
  auto less = [key](const Message* a, const Message* b) {
    FieldValue x(*a, key, -1), y(*b, key, -1);
    switch (key->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return x.Int32() < y.Int32();
      case FieldDescriptor::CPPTYPE_INT64:
        return x.Int64() < y.Int64();
      case FieldDescriptor::CPPTYPE_UINT32:
        return x.Uint32() < y.Uint32();
      case FieldDescriptor::CPPTYPE_UINT64:
        return x.Uint64() < y.Uint64();
      case FieldDescriptor::CPPTYPE_BOOL:
        return x.Bool() < y.Bool();
      default:
        return x.String() < y.String();
    }
  };
  std::stable_sort(out.begin(), out.end(), less);
  return out;
}

}  // namespace dorvu::protoutil
