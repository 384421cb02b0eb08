// What a request context carries for the platform's services: the span, the
// operation id and label, the service name and logging colour, and the keys
// they are stored under; the span's request metadata.
//
// Everything here works on immutable contexts and is safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/context/context.h"

namespace dorvu::servicecontext {

// The integer keys of the context values (a private key kind).
context::Key LoggingColorKey();   // key 3: uint64_t terminal colour
context::Key ServiceNameKey();    // key 4: text
context::Key OperationUuidKey();  // key 5: text
context::Key OperationLabelKey(); // key 6: text
// The span key (a kind of its own); the value is a std::shared_ptr<const Span>.
context::Key SpanKey();

inline constexpr const char* kSpanIdHeader = "x-varlo-span-id";
inline constexpr const char* kSpanRootIdHeader = "x-varlo-span-root-id";
inline constexpr const char* kOperationIdHeader = "x-varlo-operation-id";

struct Span {
  std::string SpanId;
  std::string ParentId;  // never sent in metadata
  std::string RootParentId;
};

// A span whose SpanId is a fresh time-based (version 1) UUID in its 36
// character lower-case form; empty when the generator fails.
Span NewSpan();

// A derived context holding the span and a new metadata map: the context's
// pairs, then "x-varlo-span-id", then "x-varlo-span-root-id" when the span has
// a root id (an earlier root id of the copied pairs stays otherwise).
context::Context WithSpan(const context::Context& ctx, const Span& span);

// The span stored by WithSpan, or nullptr.
const Span* SpanFromContext(const context::Context& ctx);

// (operation id, operation label); both empty when the context holds no
// operation id text.
std::pair<std::string, std::string> GetOperationID(const context::Context& ctx);

}  // namespace dorvu::servicecontext
