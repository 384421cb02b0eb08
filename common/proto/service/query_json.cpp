#include "common/proto/service/query_json.h"

#include <google/protobuf/any.pb.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "common/processlog/process_logger.h"
#include "common/proto/service/any.h"
#include "common/proto/service/typed_json_hooks.h"
#include "common/protoutil/base64.h"
#include "common/protoutil/json_text.h"

namespace svc {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using nlohmann::ordered_json;
namespace pu = dorvu::protoutil;

// The two single-query types that have a named JSON shape, in the order the
// writer tries them.
const Message* const* NamedTypes() {
  static const Message* const kTypes[] = {&service::ActionOutputQuery::default_instance(),
                                          &service::SourceSingleQuery::default_instance(), nullptr};
  return kTypes;
}

// The record with its fields under their own names, declared order, fields at
// their zero value left out. The named types hold only texts and flags.
void AppendRecord(std::string* out, const Message& m) {
  const auto* d = m.GetDescriptor();
  const auto* r = m.GetReflection();
  out->push_back('{');
  bool first = true;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    std::string value;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
      if (!r->GetBool(m, f)) continue;
      value = "true";
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      std::string s = r->GetString(m, f);
      if (s.empty()) continue;
      value = pu::JsonString(s);
    } else {
      continue;
    }
    if (!first) out->push_back(',');
    first = false;
    pu::AppendJsonString(out, f->name());
    out->push_back(':');
    out->append(value);
  }
  out->push_back('}');
}

// marshalAnyTypes: the named shape of a packed element, when it unpacks as
// one of the named types.
bool AppendConcrete(std::string* out, const google::protobuf::Any& any) {
  for (const Message* const* t = NamedTypes(); *t != nullptr; ++t) {
    std::unique_ptr<Message> m((*t)->New());
    if (!UnpackAny(any, m.get())) continue;
    out->append("{\"Name\":");
    pu::AppendJsonString(out, m->GetDescriptor()->name());
    out->append(",\"Data\":");
    AppendRecord(out, *m);
    out->push_back('}');
    return true;
  }
  return false;
}

void AppendPacked(std::string* out, const google::protobuf::Any& any) {
  out->push_back('{');
  bool first = true;
  if (!any.type_url().empty()) {
    out->append("\"type_url\":");
    pu::AppendJsonString(out, any.type_url());
    first = false;
  }
  if (!any.value().empty()) {
    if (!first) out->push_back(',');
    out->append("\"value\":");
    pu::AppendJsonString(out, pu::Base64Encode(any.value()));
  }
  out->push_back('}');
}

void AppendNumberMember(std::string* out, bool* first, const char* name, int64_t v) {
  if (v == 0) return;
  if (!*first) out->push_back(',');
  *first = false;
  pu::AppendJsonString(out, name);
  out->push_back(':');
  out->append(std::to_string(v));
}

// ---------------------------------------------------------------------------
// Reading.

// The member that goes to `name`: exactly that name, else ignoring case.
const ordered_json* Member(const ordered_json& obj, std::string_view name) { return pu::FindMember(obj, name); }

// Decodes `data` (an object, or absent/null for an empty record) into `m`:
// members matched to field names, no type conversion. False with a reason
// when a member has the wrong type or `data` is not an object.
bool ReadRecord(const ordered_json* data, Message* m, std::string* why) {
  if (data == nullptr || data->is_null()) return true;
  if (!data->is_object()) {
    *why = "Data is not an object";
    return false;
  }
  const auto* d = m->GetDescriptor();
  const auto* r = m->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const ordered_json* v = Member(*data, f->name());
    if (v == nullptr || v->is_null()) continue;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_BOOL && v->is_boolean()) {
      r->SetBool(m, f, v->get<bool>());
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && v->is_string()) {
      r->SetString(m, f, v->get<std::string>());
    } else {
      *why = "Data member " + f->name() + " has the wrong type";
      return false;
    }
  }
  return true;
}

// A packed value: the type URL under "type_url" (or "TypeUrl") and the bytes
// under "value" as standard Base64 text (the written form) or as a list of
// byte numbers.
std::optional<google::protobuf::Any> ReadPacked(const ordered_json& e, std::string* why) {
  const ordered_json* url = Member(e, "type_url");
  if (url == nullptr) url = Member(e, "TypeUrl");
  if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    *why = "no Name and no type_url";
    return std::nullopt;
  }
  google::protobuf::Any any;
  any.set_type_url(url->get<std::string>());
  const ordered_json* value = Member(e, "value");
  if (value == nullptr || value->is_null()) return any;
  if (value->is_string()) {
    auto bytes = pu::Base64Decode(value->get_ref<const std::string&>());
    if (!bytes.ok()) {
      *why = "value is not Base64";
      return std::nullopt;
    }
    any.set_value(std::move(*bytes));
    return any;
  }
  if (value->is_array()) {
    std::string bytes;
    for (const auto& b : *value) {
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) {
        *why = "value holds a number that is not a byte";
        return std::nullopt;
      }
      bytes.push_back(static_cast<char>(b.get<int64_t>()));
    }
    any.set_value(std::move(bytes));
    return any;
  }
  *why = "value is neither text nor a list of bytes";
  return std::nullopt;
}

// One element of SubQueries: the named shape, else the packed one.
std::optional<google::protobuf::Any> ReadElement(const ordered_json& e, std::string* why) {
  if (!e.is_object()) {
    *why = e.is_null() ? "null" : "not an object";
    return std::nullopt;
  }
  const ordered_json* name = Member(e, "Name");
  if (name == nullptr || name->is_null() || (name->is_string() && name->get_ref<const std::string&>().empty())) {
    return ReadPacked(e, why);
  }
  if (!name->is_string()) return ReadPacked(e, why);
  const std::string& n = name->get_ref<const std::string&>();
  for (const Message* const* t = NamedTypes(); *t != nullptr; ++t) {
    if ((*t)->GetDescriptor()->name() != n) continue;
    std::unique_ptr<Message> m((*t)->New());
    if (!ReadRecord(Member(e, "Data"), m.get(), why)) return std::nullopt;
    return PackAny(*m);
  }
  *why = "unknown Name \"" + n + "\"";
  return std::nullopt;
}

}  // namespace

dorvu::Result<std::string> QueryToJson(const service::Query& q) {
  std::string out = "{";
  bool first = true;
  if (q.subqueries_size() > 0) {
    out.append("\"SubQueries\":[");
    for (int i = 0; i < q.subqueries_size(); ++i) {
      if (i > 0) out.push_back(',');
      if (!AppendConcrete(&out, q.subqueries(i))) AppendPacked(&out, q.subqueries(i));
    }
    out.push_back(']');
    first = false;
  }
  AppendNumberMember(&out, &first, "Operation", q.operation());
  AppendNumberMember(&out, &first, "Offset", q.offset());
  AppendNumberMember(&out, &first, "Limit", q.limit());
  AppendNumberMember(&out, &first, "groupBy", q.groupby());
  out.push_back('}');
  return out;
}

void QueryFromJson(std::string_view json, service::Query* q, std::vector<std::string>* dropped) {
  int64_t operation = 0, offset = 0, limit = 0;
  int32_t group_by = 0;
  std::vector<google::protobuf::Any> subs;
  auto parsed = pu::ParseJson(json);
  if (parsed.ok()) {
    pu::JsonFieldReader reader(*parsed, "outputFormat", {"SubQueries", "Operation", "Offset", "Limit", "groupBy"});
    int32_t op32 = 0;
    reader.Int32("Operation", &op32);
    operation = op32;
    reader.Int64("Offset", &offset);
    reader.Int64("Limit", &limit);
    reader.Int32("groupBy", &group_by);
    const ordered_json* list = reader.Find("SubQueries");
    if (list != nullptr && list->is_array()) {
      size_t index = 0;
      for (const auto& e : *list) {
        std::string why;
        if (auto any = ReadElement(e, &why)) {
          subs.push_back(std::move(*any));
        } else if (dropped != nullptr) {
          dropped->push_back("element " + std::to_string(index) + ": " + why);
        }
        ++index;
      }
    }
  }
  q->set_operation(static_cast<service::OperationType>(operation));
  q->set_offset(offset);
  q->set_limit(limit);
  q->set_groupby(group_by);
  q->clear_subqueries();
  for (auto& any : subs) *q->add_subqueries() = std::move(any);
}

dorvu::Error QueryFromJson(std::string_view json, service::Query* q) {
  std::vector<std::string> dropped;
  QueryFromJson(json, q, &dropped);
  for (const std::string& why : dropped) {
    dorvu::log::Logger().Warn("Query JSON: sub-query dropped, it cannot be read back", {dorvu::log::String("reason", why)});
  }
  return dorvu::Error();
}

void RegisterQueryJson() {
  dorvu::Error (*read)(std::string_view, service::Query*) = &QueryFromJson;
  RegisterTypedJsonHooks<service::Query>("service.Query", &QueryToJson, read);
}

}  // namespace svc

// Linking this library pulls this file in (see CMakeLists.txt), so the JSON
// form is registered before main() in every program that can meet a Query.
extern "C" void dorvu_svc_query_json_linked() {}

namespace {
const bool kQueryJsonRegistered = (svc::RegisterQueryJson(), true);
}  // namespace

