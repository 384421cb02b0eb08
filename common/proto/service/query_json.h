// The hand-written JSON form of service.Query, which the JSON writer of
// common/protoutil uses in place of the generic mapping wherever a Query is
// written or read (also nested in other messages):
//
//   {"SubQueries":[...],"Operation":1,"Offset":10,"Limit":20,"groupBy":3}
//
// members in this order, each left out when zero or empty; ResourcePolicyQuery
// is never written. A sub-query packed from an ActionOutputQuery or a
// SourceSingleQuery is written as {"Name":"ActionOutputQuery","Data":{...}},
// its record with fields under their own names; any other packed value as
// {"type_url":"...","value":"<standard Base64>"}.
//
// Reading matches member names exactly, else ignoring case, and never fails:
// text that is not valid JSON reads as an empty query, a member of the wrong
// type stays zero, and an element that cannot be read is dropped (and logged
// as a warning). Both written shapes are read back, so a query keeps its
// criteria through the JSON form.
//
// Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/proto/service/common.pb.h"

namespace svc {

// MarshalJSONPB of Query.
dorvu::Result<std::string> QueryToJson(const service::Query& q);

// UnmarshalJSONPB of Query: overwrites Operation, Offset, Limit, groupBy and
// SubQueries; ResourcePolicyQuery is left as it was. Always succeeds.
dorvu::Error QueryFromJson(std::string_view json, service::Query* q);

// Same, giving instead of logging one line per dropped element
// ("element <index>: <reason>").
void QueryFromJson(std::string_view json, service::Query* q, std::vector<std::string>* dropped);

// Registers the two functions above as the JSON form of "service.Query" with
// common/protoutil. Done once at start-up by this library; calling it again
// does no harm.
void RegisterQueryJson();

}  // namespace svc
