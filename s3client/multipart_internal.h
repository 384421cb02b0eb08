// Helpers shared by the multipart upload routes: the AccessDenied test of
// the single-PUT fallback, the rewind that makes such a fallback safe, the
// cleanup abort after a failed upload, and the checks of the server's
// initiation and part answers.
//
// Safe from any thread; a reader passed in belongs to the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

class Client;

// The server refuses multipart uploads: code "AccessDenied" with a message
// containing "Access Denied".
bool isAccessDeniedForMultipart(const Error& err);

// The position a rewindable reader stands at, -1 for a reader that cannot
// be rewound.
Result<int64_t> readerStart(io::Reader& reader);

// Makes the reader ready for a single-PUT fallback after `consumed` bytes
// were taken from it: nothing to do when none were, a rewind to `start` when
// it can be rewound; otherwise the refusal stands (a PUT would store the
// stream without its first bytes).
Error rewindForFallback(io::Reader& reader, int64_t start, int64_t consumed, const Error& refusal);

// Aborts the upload on a cleanup context (see cleanupContext); its own
// outcome is dropped, the upload's failure is what the caller reports.
void abortAfterFailure(Client& c, const context::Context& caller, std::string_view bucketName,
                       std::string_view objectName, std::string_view uploadID);

// The upload identifier of an initiation answer; an answer without one is an
// error (every part would be refused with it, and nothing could abort it).
Result<std::string> requireUploadID(std::string uploadID);

// A part or part copy that the server accepted without an entity tag: the
// completion could not name it, so the part is an error.
Error errPartWithoutETag(int partNumber);

}  // namespace dorvu::s3
