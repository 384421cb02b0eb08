/*
 * Both unary paths pass their context through one helper and hand the result to the wrapped client
 * with the request, response pointer and options as they came. The helper works on a copy, so a
 * span or header added for one call never shows in the caller's context, and a second call with
 * that context starts afresh.
 */
#include "common/micro/span_wrapper.h"

#include "common/service/context/servicecontext.h"

namespace dorvu::micro {
namespace {

using servicecontext::GetOperationID;
using servicecontext::kOperationIdHeader;
using servicecontext::NewSpan;
using servicecontext::SpanFromContext;
using servicecontext::WithSpan;

class spanClientWrapper final : public micro::Client {
 public:
  // `c` must not be null: the methods use it without a check.
  explicit spanClientWrapper(std::shared_ptr<micro::Client> c) : c_(std::move(c)) {}

  const micro::ClientOptions& Options() const override { return c_->Options(); }

  Error Call(const context::Context& ctx, const micro::Request& req, micro::Message* rsp,
             const std::vector<micro::CallOption>& opts) override {
    return c_->Call(WithSpanAndOperation(ctx), req, rsp, opts);
  }

  void CallAsync(const context::Context& ctx, const micro::Request& req, micro::Message* rsp,
                 std::function<void(Error)> done, const std::vector<micro::CallOption>& opts) override {
    c_->CallAsync(WithSpanAndOperation(ctx), req, rsp, std::move(done), opts);
  }

  Result<std::unique_ptr<micro::Stream>> Stream(const context::Context& ctx, const micro::Request& req,
                                                const std::vector<micro::CallOption>& opts) override {
    return c_->Stream(ctx, req, opts);
  }

 private:
  // The context with a span of its own when it has none, and its operation
  // id in the metadata.
  static context::Context WithSpanAndOperation(const context::Context& ctx) {
    context::Context c = ctx;
    // Done before the metadata is read below, so that the copy taken there includes what the span
    // put in.
    if (SpanFromContext(c) == nullptr) c = WithSpan(c, NewSpan());
    auto [id, label] = GetOperationID(c);
    // A context with only an operation label gives an empty id, and no header is added.
    if (!id.empty()) {
      context::Metadata md;
      // Starts from the entries already present, so {"k": "v"} stays beside the id; a context
      // without metadata starts from an empty map.
      if (const auto* old = c.GetMetadata()) md = *old;
      md[kOperationIdHeader] = id;
      c = c.WithMetadata(std::move(md));
    }
    return c;
  }

  std::shared_ptr<micro::Client> c_;
};

}  // namespace

std::shared_ptr<micro::Client> SpanClientWrapper(std::shared_ptr<micro::Client> c) {
  return std::make_shared<spanClientWrapper>(std::move(c));
}

}  // namespace dorvu::micro
