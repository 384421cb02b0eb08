// The hand-written JSON form of idm.PolicyCondition, used by the JSON writer
// of common/protoutil in place of the generic mapping wherever a condition is
// written or read (in the `conditions` map of a Policy, for instance):
//
//   {"jsonOptions":"{\"b\":1,\"a\":2}","options":{"a":2,"b":1},"type":"t"}
//
// members in sorted order; "type" always, "options" (the options text parsed
// as a JSON object, null when it is not one) and "jsonOptions" only when the
// options text is not empty. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/proto/idm/idm.pb.h"

namespace idm {

// MarshalJSONPB of PolicyCondition.
dorvu::Result<std::string> PolicyConditionToJson(const PolicyCondition& c);

// UnmarshalJSONPB of PolicyCondition: `type` from "type"; `jsonOptions` from
// "options" (its compact JSON, whatever its value), else from the text
// "jsonOptions", else unchanged. A text that is neither a JSON object nor
// null, or a "type" (or, without "options", a "jsonOptions") that is not
// text, is refused with an error and leaves the condition unchanged.
dorvu::Error PolicyConditionFromJson(std::string_view json, PolicyCondition* c);

// Registers the two functions above as the JSON form of "idm.PolicyCondition"
// with common/protoutil. Done once at start-up by this library; calling it
// again does no harm.
void RegisterPolicyConditionJson();

}  // namespace idm
