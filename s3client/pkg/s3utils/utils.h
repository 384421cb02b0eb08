// Names and encodings of the S3 client: endpoint tests (Amazon S3 and its
// government-cloud and FIPS hosts, Google Cloud Storage), the AWS region named
// by an Amazon host, virtual-host addressing, bucket and object name checks,
// and the percent-encoding of object paths and query strings.
//
// Pure functions with no state; safe to call from any number of threads.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "s3client/pkg/http/url.h"

namespace dorvu::s3::s3utils {

// Host names published by the outside object services.
inline constexpr std::string_view kAmazonDomain = "amazonaws.com";
inline constexpr std::string_view kAmazonChinaDomain = "amazonaws.com.cn";
inline constexpr std::string_view kAmazonGlobalHost = "s3.amazonaws.com";
inline constexpr std::string_view kAmazonExternalHost = "s3-external-1.amazonaws.com";
inline constexpr std::string_view kAmazonGovCloudHost = "s3-us-gov-west-1.amazonaws.com";
inline constexpr std::string_view kGoogleHost = "storage.googleapis.com";

bool IsValidIP(std::string_view ip);
bool IsValidDomain(std::string_view host);

bool IsAmazonEndpoint(const http::URL& endpoint);
bool IsAmazonGovCloudEndpoint(const http::URL& endpoint);
bool IsAmazonFIPSGovCloudEndpoint(const http::URL& endpoint);
bool IsAmazonFIPSUSEastWestEndpoint(const http::URL& endpoint);
bool IsAmazonFIPSEndpoint(const http::URL& endpoint);
bool IsGoogleEndpoint(const http::URL& endpoint);
bool IsVirtualHostSupported(const http::URL& endpoint, std::string_view bucket_name);

// The AWS region named by an Amazon host, or "".
std::string GetRegionFromURL(const http::URL& endpoint);

Error CheckValidBucketName(std::string_view bucket_name);
Error CheckValidBucketNameStrict(std::string_view bucket_name);
Error CheckValidObjectName(std::string_view object_name);
Error CheckValidObjectNamePrefix(std::string_view object_name);

// S3 percent-encoding of an object path: ASCII letters, digits, "-", "_", ".",
// "~" and "/" stay, every other byte of the UTF-8 form becomes "%XX"; a byte
// that is not valid UTF-8 becomes the replacement character's "%EF%BF%BD".
std::string EncodePath(std::string_view path);

// Canonical query text: keys ascending by bytes, each value of a key in order,
// keys and values path-encoded with "/" as "%2F".
std::string QueryEncode(const http::Values& values);

// The text with its ASCII letters in lower case (header names, hosts, schemes).
std::string ToLower(std::string_view s);
// Unicode white space removed at both ends of a UTF-8 text.
std::string_view TrimSpace(std::string_view s);
// Whether the text is valid UTF-8 (no surrogates, no overlong forms).
bool IsValidUTF8(std::string_view s);

}  // namespace dorvu::s3::s3utils
