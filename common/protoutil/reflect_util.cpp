#include "common/protoutil/reflect_util.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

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

// The fields of a message type that the walks below visit, text fields and
// fields holding messages (maps among them), in field-number order as
// ListFields gives them. Found once per type and thread: the walks run on
// every message sent and received, and listing the set fields anew each
// time cost more than the rest of the walk.
struct WalkedFields {
  std::vector<const FieldDescriptor*> fields;    // texts and messages
  std::vector<const FieldDescriptor*> messages;  // messages only
  bool declared_only = true;  // the type has no extensions, so these are all its fields
};

const WalkedFields& FieldsToWalk(const google::protobuf::Descriptor* d) {
  // A type of a pool built at run time may go away: its set fields are
  // listed each time.
  static const WalkedFields* listed = new WalkedFields{{}, {}, false};
  if (d->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) return *listed;
  thread_local std::unordered_map<const google::protobuf::Descriptor*, WalkedFields> cache;
  auto [it, added] = cache.try_emplace(d);
  if (added) {
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->type() == FieldDescriptor::TYPE_STRING || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        it->second.fields.push_back(f);
      }
    }
    std::sort(it->second.fields.begin(), it->second.fields.end(),
              [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
    for (const FieldDescriptor* f : it->second.fields) {
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) it->second.messages.push_back(f);
    }
    it->second.declared_only = d->extension_range_count() == 0;
  }
  return it->second;
}

// The walked fields of `m` that are set, as ListFields would give them (of
// them only those holding messages with `messages_only`). A text without
// presence may be visited while empty: an empty text passes every check.
template <typename Visit>
void ForSetFields(const Message& m, bool messages_only, Visit&& visit) {
  const auto* r = m.GetReflection();
  const WalkedFields& w = FieldsToWalk(m.GetDescriptor());
  if (!w.declared_only) {
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);
    for (const FieldDescriptor* f : fields) {
      const bool message = f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
      if (message || (!messages_only && f->type() == FieldDescriptor::TYPE_STRING)) {
        if (!visit(f)) return;
      }
    }
    return;
  }
  for (const FieldDescriptor* f : messages_only ? w.messages : w.fields) {
    if (f->is_repeated()) {
      if (r->FieldSize(m, f) == 0) continue;
    } else if (f->has_presence()) {  // every singular message field has it
      if (!r->HasField(m, f)) continue;
    }
    if (!visit(f)) return;
  }
}

std::string InvalidUtf8In(const Message& m, int depth) {
  if (depth > kMaxDepth) return "";
  const auto* r = m.GetReflection();
  std::string found;
  std::string scratch;
  ForSetFields(m, false, [&](const FieldDescriptor* f) {
    const int n = f->is_repeated() ? r->FieldSize(m, f) : 1;
    for (int i = 0; i < n; ++i) {
      if (f->type() == FieldDescriptor::TYPE_STRING) {
        const std::string& text = f->is_repeated() ? r->GetRepeatedStringReference(m, f, i, &scratch)
                                                   : r->GetStringReference(m, f, &scratch);
        if (!ValidUtf8(text)) {
          found = f->name();
          return false;
        }
      } else {
        std::string inner = InvalidUtf8In(f->is_repeated() ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f),
                                          depth + 1);
        if (!inner.empty()) {
          found = f->name() + "." + inner;
          return false;
        }
      }
    }
    return true;
  });
  return found;
}

void DropUnknownFieldsIn(Message* m, int depth) {
  if (depth > kMaxDepth) return m->DiscardUnknownFields();
  const auto* r = m->GetReflection();
  if (!r->GetUnknownFields(*m).empty()) r->MutableUnknownFields(m)->Clear();
  bool whole = false;
  ForSetFields(*m, true, [&](const FieldDescriptor* f) {
    if (f->is_map()) {
      // Entries of a map whose values are messages: the library's own walk
      // reaches their values without turning the map into a list.
      if (f->message_type()->map_value()->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return true;
      whole = true;
      return false;
    }
    if (f->is_repeated()) {
      const int n = r->FieldSize(*m, f);
      for (int i = 0; i < n; ++i) DropUnknownFieldsIn(r->MutableRepeatedMessage(m, f, i), depth + 1);
    } else {
      DropUnknownFieldsIn(r->MutableMessage(m, f), depth + 1);
    }
    return true;
  });
  if (whole) m->DiscardUnknownFields();
}

}  // namespace

std::string FirstInvalidUtf8Field(const Message& m) { return InvalidUtf8In(m, 0); }

void DropUnknownFields(Message* m) { DropUnknownFieldsIn(m, 0); }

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
