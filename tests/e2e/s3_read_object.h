// Reads a whole object back through the S3 client's reader, for the S3
// end-to-end tests; failures are test failures and give what was read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "s3client/api.h"
#include "s3client/get_object.h"

namespace dorvu::s3 {

inline std::string ReadWholeObject(Client& c, std::string_view bucket, std::string_view name) {
  Result<std::shared_ptr<Object>> o = c.GetObject(bucket, name, GetObjectOptions());
  EXPECT_TRUE(o.ok()) << (o.ok() ? "" : o.error().Message());
  if (!o.ok()) return "";
  std::string out, buf(1 << 16, '\0');
  for (;;) {
    io::ReadResult r = (*o)->Read(buf.data(), buf.size());
    out.append(buf.data(), r.n);
    if (r.err) {
      EXPECT_TRUE(IsEof(r.err)) << r.err.Message();
      break;
    }
  }
  EXPECT_FALSE((*o)->Close());
  return out;
}

}  // namespace dorvu::s3
