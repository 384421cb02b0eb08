// Trace output of the S3 client: the redaction of secrets in traced request
// heads. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dorvu::s3 {

// An Authorization value with its secrets hidden: a value that does not begin
// with "AWS4-HMAC-SHA256" becomes "AWS **REDACTED**:**REDACTED**"; otherwise
// the access key after "Credential=" (whatever its characters) and the
// signature after "Signature=" are replaced by "**REDACTED**".
std::string redactSignature(std::string_view origAuth);

// A request head (request line and header lines, CR LF separated) with every
// secret hidden: Authorization through redactSignature; X-Amz-Security-Token,
// Proxy-Authorization and every customer-key encryption key header (the
// copy-source forms too) as "**REDACTED**".
std::string redactRequestHead(std::string_view head);

}  // namespace dorvu::s3
