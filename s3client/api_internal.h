// Internal construction and endpoint helpers of the S3 client: the common
// construction step (privateNew), through which tests and operations also
// make Version 2 and anonymous clients, the endpoint checks and the Amazon S3
// region table. Pure functions except privateNew; all safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "s3client/api.h"
#include "s3client/pkg/credentials/credentials.h"
#include "s3client/pkg/http/url.h"

namespace dorvu::s3 {

// The common construction step: checks the endpoint, keeps the credentials,
// takes the region (given, else read from an Amazon endpoint), an empty
// location cache, a random source seeded with the time, the lookup style and
// the default transport. The signature override stays SignatureDefault.
Result<std::shared_ptr<Client>> privateNew(std::string_view endpoint,
                                           std::shared_ptr<credentials::Credentials> creds, bool secure,
                                           std::string_view region, BucketLookupType lookup);

// "host[:port]" -> "https://host[:port]" (or "http://"), checked.
Result<http::URL> getEndpointURL(std::string_view endpoint, bool secure);
Error isValidEndpointURL(const http::URL& endpointURL);

// Amazon S3's endpoint host of a region; the global host for a region not in
// the table.
std::string getS3Endpoint(std::string_view bucketLocation);

// The region named by a location answer: "" -> "us-east-1", "EU" ->
// "eu-west-1", any other text as it is; an AccessDenied answer is taken as
// "us-east-1"; any other failed answer is its error record.
Result<std::string> processBucketLocationResponse(http::Response& resp, std::string_view bucketName);

}  // namespace dorvu::s3
