// The multipart routes of the upload route choice. Until multipart upload is
// built they answer ErrAPINotSupported, and nothing is sent.
#include "s3client/api.h"

namespace dorvu::s3 {

Result<int64_t> Client::putObjectMultipart(const context::Context&, std::string_view, std::string_view,
                                           std::shared_ptr<io::Reader>, int64_t, const PutObjectOptions&) {
  return ErrAPINotSupported("Multipart upload is not supported yet by this client.");
}

Result<int64_t> Client::putObjectMultipartStream(const context::Context&, std::string_view, std::string_view,
                                                 std::shared_ptr<io::Reader>, int64_t, const PutObjectOptions&) {
  return ErrAPINotSupported("Multipart upload is not supported yet by this client.");
}

Result<int64_t> Client::putObjectMultipartStreamNoLength(const context::Context&, std::string_view,
                                                         std::string_view, std::shared_ptr<io::Reader>, int64_t,
                                                         const PutObjectOptions&) {
  return ErrAPINotSupported("Multipart upload of unknown length is not supported yet by this client.");
}

}  // namespace dorvu::s3
