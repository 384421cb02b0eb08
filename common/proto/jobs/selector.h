// Shared pieces of the job action's selectors and filters: combining criteria
// results by the query envelope's operation, list matching, and the Unicode
// simple lower case used by the name tests.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <google/protobuf/any.pb.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/concurrency/channel.h"
#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/stub.h"
#include "common/proto/idm/idm.pb.h"
#include "common/proto/service/common.pb.h"
#include "common/proto/tree/tree.pb.h"

namespace jobs {

// The channel a selector's Select sends on: the selected objects one at a
// time, each send waiting until the object is taken (capacity 0), then one
// completion (an empty optional). Select signals completion exactly once on
// every way out, unless the channel was closed under it.
using NodeChannel = dorvu::SignalChannel<tree::Node>;
using UserChannel = dorvu::SignalChannel<idm::User>;

// AND: true when every result is true (and for no result at all).
// OR, and any other value: true when one result is true (false for none).
bool reduceQueryBooleans(const std::vector<bool>& results, service::OperationType operation);

// True when `value` equals an entry of `list` (or, with `prefix`, starts with
// one); with `lower` both sides are lower-cased first. False for an empty list.
bool contains(const std::vector<std::string>& list, std::string_view value, bool prefix, bool lower);

// Maps every character of UTF-8 `text` to its Unicode simple lower case.
// Bytes that are not valid UTF-8 are kept as they are.
std::string ToLowerUnicode(std::string_view text);

// Decodes `sub` into `out`; an error when the Any holds another type or does
// not decode.
dorvu::Error Unpack(const google::protobuf::Any& sub, google::protobuf::Message* out);

// The error of a selection whose channel was closed under it: the context's
// error when it has ended.
dorvu::Error SelectionStopped(const dorvu::context::Context& ctx);

// How reading a selection's response stream ended.
struct StreamEnd {
  dorvu::Error failure;  // a receive that failed before the end of the stream
  bool stopped = false;  // the objects channel was closed under the selection
};

// Reads `stream` until a receive fails (its end included) and hands the
// object of each response on to `objects`; `object_of` gives the response's
// object, or nullptr for a response that carries none.
template <class T, class Rsp, class ObjectOf>
StreamEnd ForwardStream(dorvu::micro::ServerStreamClient<Rsp>& stream, dorvu::SignalChannel<T>& objects,
                        ObjectOf object_of) {
  while (true) {
    dorvu::Result<Rsp> response = stream.Recv();
    if (!response.ok()) {
      if (dorvu::IsEof(response.error())) return {};
      return {response.error(), false};
    }
    T* object = object_of(*response);
    if (object != nullptr && !objects.Send(std::move(*object))) return {{}, true};
  }
}

}  // namespace jobs
