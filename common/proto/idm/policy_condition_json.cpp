/*
 * Converts a policy condition to and from its JSON text and registers both directions under the
 * message's type name, from a static initializer at the end. The writer derives "options" from the
 * stored text, and the reader prefers "options" to that text, so a condition that is written and
 * read back may hold the same object with its keys sorted.
 */
#include "common/proto/idm/policy_condition_json.h"

#include "common/proto/service/typed_json_hooks.h"
#include "common/protoutil/json_text.h"

namespace idm {

namespace pu = dorvu::protoutil;
using nlohmann::json;
using nlohmann::ordered_json;

dorvu::Result<std::string> PolicyConditionToJson(const PolicyCondition& c) {
  // This json type keeps members sorted by key, so the order of the assignments below does not
  // affect the output.
  json out = json::object();
  out["type"] = c.type();
  if (!c.jsonoptions().empty()) {
    auto parsed = pu::ParseJson(c.jsonoptions());
    // Text that does not parse, or parses to something else such as [1], gives null here; the text
    // itself still goes out as "jsonOptions".
    out["options"] = parsed.ok() && parsed->is_object() ? pu::GenericJson(*parsed) : json();
    out["jsonOptions"] = c.jsonoptions();
  }
  return pu::DumpJson(out);
}

dorvu::Error PolicyConditionFromJson(std::string_view text, PolicyCondition* c) {
  auto parsed = pu::ParseJson(text);
  if (!parsed.ok()) return parsed.error();
  const ordered_json& v = *parsed;
  if (v.is_null()) {
    // A null clears the type but keeps the options text.
    c->set_type("");
    return dorvu::Error();
  }
  if (!v.is_object()) return dorvu::Error::New("policy condition: the JSON text is not an object");
  // Held in a local until every check has passed, because a refused text must leave `c` unchanged.
  // A missing or null "type" leaves it empty, which clears the old type.
  std::string type;
  if (auto it = v.find("type"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return dorvu::Error::New("policy condition: \"type\" is not text");
    type = it->get<std::string>();
  }
  if (auto it = v.find("options"); it != v.end()) {
    // Presence decides, not value: "options":null stores the text null and "jsonOptions" is not
    // looked at.
    c->set_jsonoptions(pu::DumpJson(pu::GenericJson(*it)));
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
// The registering call returns nothing, so the comma expression supplies the value that
// initializes the constant.
const bool kPolicyConditionJsonRegistered = (idm::RegisterPolicyConditionJson(), true);
}  // namespace
