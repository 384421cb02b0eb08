#include "common/proto/idm/policy_condition_json.h"

#include "common/proto/service/typed_json_hooks.h"
#include "common/protoutil/json_text.h"

namespace idm {
namespace {

namespace pu = dorvu::protoutil;
using nlohmann::json;
using nlohmann::ordered_json;

// The value as a generic JSON value of the platform's peers: objects with
// sorted members, every number a double-precision value.
json Generic(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::object: {
      json out = json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Generic(it.value());
      return out;
    }
    case ordered_json::value_t::array: {
      json out = json::array();
      for (const auto& e : v) out.push_back(Generic(e));
      return out;
    }
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
      return json(v.get<double>());
    case ordered_json::value_t::string:
      return json(v.get<std::string>());
    case ordered_json::value_t::boolean:
      return json(v.get<bool>());
    default:
      return json();
  }
}

}  // namespace

dorvu::Result<std::string> PolicyConditionToJson(const PolicyCondition& c) {
  json out = json::object();
  out["type"] = c.type();
  if (!c.jsonoptions().empty()) {
    auto parsed = pu::ParseJson(c.jsonoptions());
    out["options"] = parsed.ok() && parsed->is_object() ? Generic(*parsed) : json();
    out["jsonOptions"] = c.jsonoptions();
  }
  return pu::DumpJson(out);
}

dorvu::Error PolicyConditionFromJson(std::string_view text, PolicyCondition* c) {
  auto parsed = pu::ParseJson(text);
  if (!parsed.ok()) return parsed.error();
  const ordered_json& v = *parsed;
  if (v.is_null()) {
    c->set_type("");
    return dorvu::Error();
  }
  if (!v.is_object()) return dorvu::Error::New("policy condition: the JSON text is not an object");
  std::string type;
  if (auto it = v.find("type"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return dorvu::Error::New("policy condition: \"type\" is not text");
    type = it->get<std::string>();
  }
  if (auto it = v.find("options"); it != v.end()) {
    c->set_jsonoptions(pu::DumpJson(Generic(*it)));
  } else if (auto it = v.find("jsonOptions"); it != v.end()) {
    if (!it->is_string()) return dorvu::Error::New("policy condition: \"jsonOptions\" is not text");
    c->set_jsonoptions(it->get<std::string>());
  }
  c->set_type(type);
  return dorvu::Error();
}

void RegisterPolicyConditionJson() {
  svc::RegisterTypedJsonHooks<PolicyCondition>("idm.PolicyCondition", &PolicyConditionToJson,
                                               &PolicyConditionFromJson);
}

}  // namespace idm

// Linking this library pulls this file in (see CMakeLists.txt), so the JSON
// form is registered before main() in every program that can meet a condition.
extern "C" void dorvu_idm_policy_condition_json_linked() {}

namespace {
const bool kPolicyConditionJsonRegistered = (idm::RegisterPolicyConditionJson(), true);
}  // namespace
