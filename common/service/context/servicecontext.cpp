/*
 * Puts a span into a derived context and reads spans and operation ids back, each value under a
 * key that pairs a private constant's address with a text; a reader must ask for the same type the
 * writer stored.
 */
#include "common/service/context/servicecontext.h"

#include "common/uuid.h"

namespace dorvu::servicecontext {
namespace {
// The keys use the addresses of these two constants, which differ although both values are 0.
const char kContextType = 0;  // the integer keys
const char kSpanKeyType = 0;  // the span key
}  // namespace

context::Key LoggingColorKey() { return {&kContextType, "3"}; }
context::Key ServiceNameKey() { return {&kContextType, "4"}; }
context::Key OperationUuidKey() { return {&kContextType, "5"}; }
context::Key OperationLabelKey() { return {&kContextType, "6"}; }
context::Key SpanKey() { return {&kSpanKeyType, ""}; }

Span NewSpan() {
  Span s;
  s.SpanId = NewTimeUuid();
  return s;
}

context::Context WithSpan(const context::Context& ctx, const Span& span) {
  context::Metadata md;
  if (const auto* old = ctx.GetMetadata()) md = *old;
  md[kSpanIdHeader] = span.SpanId;
  if (!span.RootParentId.empty()) md[kSpanRootIdHeader] = span.RootParentId;
  return ctx.WithValue(SpanKey(), std::make_shared<const Span>(span)).WithMetadata(std::move(md));
}

const Span* SpanFromContext(const context::Context& ctx) {
  const auto* p = ctx.Value<std::shared_ptr<const Span>>(SpanKey());
  // Borrowed from the shared_ptr in the context: keep a context that holds the span while using
  // the pointer.
  return p ? p->get() : nullptr;
}

std::pair<std::string, std::string> GetOperationID(const context::Context& ctx) {
  const auto* id = ctx.Value<std::string>(OperationUuidKey());
  if (id == nullptr) return {};
  const auto* label = ctx.Value<std::string>(OperationLabelKey());
  return {*id, label ? *label : std::string()};
}

}  // namespace dorvu::servicecontext
