// The span decorator of the RPC client: every unary call carries a span (a
// fresh one unless the context already holds one) and the context's operation
// id. Streams and everything else pass through unchanged.
//
// Stateless beyond the wrapped client; safe from any thread as far as the
// wrapped client is.
#pragma once

#include <memory>

#include "common/micro/client.h"

namespace dorvu::micro {

std::shared_ptr<micro::Client> SpanClientWrapper(std::shared_ptr<micro::Client> c);

}  // namespace dorvu::micro
