#include "s3client/put_object_options.h"

#include <cstring>

#include "s3client/error_response.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

bool IsTokenByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool ValidHeaderName(std::string_view k) {
  if (k.empty()) return false;
  for (unsigned char c : k) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

http::Header PutObjectOptions::Header() const {
  http::Header h;
  h.Set("Content-Type", ContentType.empty() ? std::string("application/octet-stream") : ContentType);
  if (!ContentEncoding.empty()) h.Set("Content-Encoding", ContentEncoding);
  if (!ContentDisposition.empty()) h.Set("Content-Disposition", ContentDisposition);
  if (!ContentLanguage.empty()) h.Set("Content-Language", ContentLanguage);
  if (!CacheControl.empty()) h.Set("Cache-Control", CacheControl);
  if (ServerSideEncryption != nullptr) ServerSideEncryption->Marshal(h);
  if (!StorageClass.empty()) h.Set("X-Amz-Storage-Class", StorageClass);
  if (!WebsiteRedirectLocation.empty()) h.Set("X-Amz-Website-Redirect-Location", WebsiteRedirectLocation);
  for (const auto& [k, v] : UserMetadata) {
    if (isAmzHeader(k) || isStandardHeader(k) || isStorageClassHeader(k)) {
      h.Set(k, v);
    } else {
      h.Set("X-Amz-Meta-" + k, v);
    }
  }
  return h;
}

Error PutObjectOptions::validate() const {
  for (const auto& [k, v] : UserMetadata) {
    if (!ValidHeaderName(k) || isStandardHeader(k) || isSSEHeader(k) || isStorageClassHeader(k)) {
      return ErrInvalidArgument(k + " unsupported user defined metadata name");
    }
    if (!ValidHeaderValue(v)) return ErrInvalidArgument(v + " unsupported user defined metadata value");
  }
  return Error();
}

}  // namespace dorvu::s3
