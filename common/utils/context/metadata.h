// Request-metadata helpers: the acting user in a context, and the context's
// metadata as HTTP headers for the object-storage client.
//
// Contexts are immutable; every function here is safe from any thread. The
// header table passed to AppendDorvuMetaFromContext belongs to the caller's
// one request in flight.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/context/context.h"

namespace dorvu::context {

// The metadata key and the plain text context key of the acting user.
inline constexpr const char* kUserHeader = "X-Varlo-User";

// A header table: header name (canonical form) to its values in order.
using HeaderTable = std::map<std::string, std::vector<std::string>>;

// A derived context whose metadata is a copy of ctx's plus "X-Varlo-User" =
// user, and which holds the user as text under the text key "X-Varlo-User".
Context WithUserNameMetadata(const Context& ctx, const std::string& user);

// A derived context carrying `md` as its metadata; an earlier map is hidden,
// not merged.
Context WithMetadata(const Context& ctx, Metadata md);

// Every metadata pair whose key is a valid HTTP header name and whose value is
// a valid header value, then "X-Varlo-User" = the context's acting user when
// it holds one (replacing a pair of exactly that key). ok: the map is not
// empty.
std::pair<std::map<std::string, std::string>, bool> VessaMetaFromContext(const Context& ctx);

// Sets every pair of VessaMetaFromContext on `headers` under the canonical
// form of its key, replacing earlier values; a key equal to "authorization" in
// any letter case is never set.
void AppendDorvuMetaFromContext(const Context& ctx, HeaderTable* headers);

// HTTP header rules: a name is a non-empty token; a value holds no control
// character other than tab.
bool ValidHeaderName(const std::string& name);
bool ValidHeaderValue(const std::string& value);
// "content-type" -> "Content-Type"; a name that is not a valid header name is
// returned unchanged.
std::string CanonicalHeaderKey(const std::string& name);

}  // namespace dorvu::context
