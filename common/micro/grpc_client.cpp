// The framework's gRPC client: node selection, time budget, metadata, method
// path, body codecs, unary calls over a cached channel per node address and
// streams over a connection of their own.
#include <grpc/grpc.h>
#include <grpc/slice.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/support/sync_stream.h>

#include <absl/base/internal/sysinfo.h>
#include <google/protobuf/descriptor.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/micro/client.h"
#include "common/micro/errors.h"
#include "common/micro/grpc_util.h"
#include "common/process_default.h"

namespace dorvu::micro {

CallOption WithRequestTimeout(Duration d) {
  return [d](CallOptions* o) { o->request_timeout = d; };
}
ClientOption Registry(std::shared_ptr<registry::Registry> r) {
  return [r](ClientOptions* o) { o->registry = r; };
}
ClientOption Selector(std::shared_ptr<selector::Selector> s) {
  return [s](ClientOptions* o) { o->selector = s; };
}
ClientOption RequestTimeout(Duration d) {
  return [d](ClientOptions* o) { o->request_timeout = d; };
}
ClientOption DialTimeout(Duration d) {
  return [d](ClientOptions* o) { o->dial_timeout = d; };
}
ClientOption ContentType(std::string ct) {
  return [ct](ClientOptions* o) { o->content_type = ct; };
}
ClientOption Wrap(Wrapper w) {
  return [w](ClientOptions* o) { o->wrappers.push_back(w); };
}

std::string MethodPath(const Request& req) {
  const std::string& ep = req.Endpoint();
  if (ep.empty() || ep[0] == '/') return ep;
  size_t dot = ep.find('.');
  if (dot == std::string::npos || ep.find('.', dot + 1) != std::string::npos) return ep;
  std::string_view pkg = req.Body().GetDescriptor()->file()->package();
  if (size_t last = pkg.rfind('.'); last != std::string_view::npos) pkg.remove_prefix(last + 1);
  // Built in one piece: every call makes its path.
  std::string path;
  path.reserve(pkg.size() + ep.size() + 3);
  path.append(1, '/').append(pkg).append(1, '.').append(ep, 0, dot).append(1, '/').append(ep, dot + 1);
  return path;
}

namespace {

using context::Clock;
using context::TimePoint;

// A stream's channel gets a subchannel pool of its own, so that it never
// shares the connection of another channel to the same address.
grpc::ChannelArguments ChannelArgs(bool own_connection) {
  grpc::ChannelArguments args;
  if (own_connection) args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  return args;
}

// Holds the RPC runtime up for the rest of the process from the first
// channel on: a stream's channel going away must not shut the runtime down,
// joining its threads in the middle of a command, only for the next call to
// start it again. The runtime is never shut down; the process leaves without
// waiting for its threads.
void KeepRuntime() {
  [[maybe_unused]] static const bool kept = [] {
    grpc_init();
    return true;
  }();
}

// Takes the channel of a stream that has ended and closes the one retired
// before it: closing a connection waits for its transport to shut down, which
// would hold up the end of every command that reads a stream, while nothing
// the command prints depends on it. So the last stream's connection closes
// when the next stream ends, or not at all when the process leaves first.
void Retire(std::shared_ptr<grpc::Channel> ch) {
  static std::mutex* mu = new std::mutex;
  static auto* retired = new std::shared_ptr<grpc::Channel>;
  {
    std::lock_guard<std::mutex> l(*mu);
    retired->swap(ch);
  }
  // `ch`, the one retired before, is closed here, with no lock held.
}

// One channel per node address for the whole process, never destroyed.
std::shared_ptr<grpc::Channel> CachedChannel(const std::string& address) {
  KeepRuntime();
  static std::mutex* mu = new std::mutex;
  static auto* cache = new std::map<std::string, std::shared_ptr<grpc::Channel>>;
  std::lock_guard<std::mutex> l(*mu);
  auto& ch = (*cache)[address];
  if (!ch) ch = grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), ChannelArgs(false));
  return ch;
}

// Waits until a fresh channel is connected; the error says why not.
Error WaitConnected(grpc::Channel& ch, const std::string& address, TimePoint deadline) {
  grpc_connectivity_state state = ch.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return Error::New("connection to " + address + " failed");
    }
    if (!ch.WaitForStateChange(state, deadline)) return Error::New("no connection to " + address + " in time");
    state = ch.GetState(true);
  }
  return Error();
}

// The error of a finished call. `send_prefix` names connection failures of a
// unary call.
Error StatusError(const grpc::Status& st, const context::Context& ctx, const char* send_prefix) {
  if (st.ok()) return Error();
  const std::string& msg = st.error_message();
  if (auto r = DecodeRecord(msg)) return Error::From(std::move(*r));
  switch (st.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return Timeout(kClientId, context::DeadlineExceeded().Message());
    case grpc::StatusCode::CANCELLED:
      if (ctx.Done()) return Timeout(kClientId, ctx.Err().Message());
      break;
    case grpc::StatusCode::UNAVAILABLE:
      if (send_prefix != nullptr) return InternalServerError(kClientId, send_prefix + msg);
      break;
    default:
      break;
  }
  return Error::From(ErrorRecord("", 0, msg, ""));
}

// What every call and stream starts with: options, budget, codec, node.
struct Prepared {
  TimePoint deadline;
  Duration budget{};
  const Codec* codec = nullptr;
  registry::Node node;
  WireMetadata metadata;
  std::string path;
  const Message* body = nullptr;         // the request's, which outlives the Prepared
  bool stream = false;                   // for a stream: a connection of its own
  std::string early_address;             // the node connected to while the lookup gathered
  std::shared_ptr<grpc::Channel> early;  // a stream's channel to it
  // Drives the early connection while this thread still gathers answers (a
  // channel connects only while someone waits on it); stopped and joined
  // with the Prepared, within one slice of its wait.
  std::jthread connecting;
};

// Starts the runtime and the connection to the first node a lookup names,
// while the lookup still gathers, so that the call can go out as the window
// closes: the cached channel of the address for a unary call, a channel of
// its own (kept in `p`) for a stream.
void ConnectEarly(const registry::Node& node, Prepared* p, Duration dial_timeout) {
  if (!p->early_address.empty() || node.address.empty()) return;
  p->early_address = node.address;
  std::shared_ptr<grpc::Channel> ch;
  if (p->stream) {
    KeepRuntime();
    ch = p->early =
        grpc::CreateCustomChannel(node.address, grpc::InsecureChannelCredentials(), ChannelArgs(true));
  } else {
    ch = CachedChannel(node.address);
  }
  const TimePoint until = std::min(p->deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(dial_timeout));
  p->connecting = std::jthread([ch, until, body = p->body](std::stop_token stop) {
    grpc_connectivity_state state = ch->GetState(/*try_to_connect=*/true);
    // The first time one of the runtime's locks is contended, its mutex
    // learns the CPU's clock rate; where the kernel does not publish it, it
    // measures it by sleeping a few milliseconds while every other thread
    // that wants a lock spins. Measured here while the window is open (the
    // connection goes on meanwhile), not as the call goes out.
    [[maybe_unused]] const double cycles_per_second = absl::base_internal::NominalCPUFrequency();
    // The descriptors of the call's message types are built on their first
    // use (the method's path, the text check, the answer's unknown fields):
    // asking for the request's builds its file and every file it imports,
    // and the generated pool's accessor builds the descriptors' own file,
    // which the text check asks for. Built here, they are ready when the
    // window closes.
    [[maybe_unused]] const google::protobuf::Descriptor* type = body->GetDescriptor();
    [[maybe_unused]] const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
    while (state != GRPC_CHANNEL_READY && state != GRPC_CHANNEL_SHUTDOWN && !stop.stop_requested() &&
           Clock::now() < until) {
      ch->WaitForStateChange(state, std::min(until, Clock::now() + std::chrono::milliseconds(5)));
      state = ch->GetState(/*try_to_connect=*/true);
    }
  });
}

// A stream on the library's blocking API: each side runs its operations on
// its own thread, which also polls the connection while it waits, so no
// thread of the library stands between the call and its caller. The two
// sides are independent; what both read (whether the call ended, its
// outcome) is kept under mu_. The call's status is asked for once, and
// never while a read is under way (the library allows it only after the
// last read), so the side that needs the outcome first waits for the other
// side's read to come back; a read of an ended call comes back at once.
class GrpcStream final : public Stream {
  using ReaderWriter = grpc::ClientReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>;

 public:
  GrpcStream(context::Context ctx, Request req, std::shared_ptr<grpc::Channel> ch, const Prepared& p)
      : ctx_(std::move(ctx)), req_(std::move(req)), channel_(std::move(ch)), codec_(p.codec) {
    cc_.set_deadline(p.deadline);
    for (const auto& [k, v] : p.metadata) cc_.AddMetadata(k, v);
    // Sends the call's headers (the method's name is copied into the call);
    // waits for them to be written only.
    rw_.reset(grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
        channel_.get(), grpc::internal::RpcMethod(p.path.c_str(), grpc::internal::RpcMethod::BIDI_STREAMING), &cc_));
    cancel_ = ctx_.OnCancel([this] { cc_.TryCancel(); });
  }

  // No thread is inside a call of the stream (its contract).
  ~GrpcStream() override {
    cancel_ = context::DoneRegistration();
    if (!Ended()) {
      cc_.TryCancel();
      IgnoreError(Finish(), "the stream is dropped before its end: its outcome has no reader");
    }
    rw_.reset();
    Retire(std::move(channel_));
  }

  const context::Context& Context() const override { return ctx_; }
  const Request& GetRequest() const override { return req_; }

  // The sending side: Send and Close.
  Error Send(const Message& msg) override {
    if (Ended()) return Finish();
    if (writes_done_) return Error::New("send on a stream closed for sending");
    std::string data;
    if (Error e = codec_->Marshal(msg, &data)) return e;
    grpc::Slice slice(data);
    if (rw_->Write(grpc::ByteBuffer(&slice, 1))) return Error();
    return Finish();
  }

  Error Close() override {
    if (writes_done_ || Ended()) return Error();
    writes_done_ = true;
    // A failed end of writes shows in the outcome that the receiving side reads.
    [[maybe_unused]] const bool written = rw_->WritesDone();
    return Error();
  }

  // The receiving side.
  Error Recv(Message* msg) override {
    bool ended = false;
    {
      std::lock_guard<std::mutex> l(mu_);
      ended = ended_;
      reading_ = !ended;
    }
    if (ended) return Finish();
    grpc::ByteBuffer buf;
    const bool got = rw_->Read(&buf);
    {
      std::lock_guard<std::mutex> l(mu_);
      reading_ = false;
      cv_.notify_all();
    }
    if (!got) return Finish();
    std::string data;
    if (!ToString(buf, &data)) return Error::New("cannot read the message frame");
    return codec_->Unmarshal(data, msg);
  }

 private:
  bool Ended() {
    std::lock_guard<std::mutex> l(mu_);
    return ended_;
  }

  // The call is over for one side: no operation starts from now on; the
  // first side here asks for the status (once no read is under way), the
  // other waits for it. Eof when the peer ended the call cleanly.
  Error Finish() {
    std::unique_lock<std::mutex> l(mu_);
    ended_ = true;
    cv_.wait(l, [&] { return done_ || (!finishing_ && !reading_); });
    if (done_) return outcome_;
    finishing_ = true;
    l.unlock();
    const grpc::Status s = rw_->Finish();
    Error outcome = s.ok() ? Eof() : StatusError(s, ctx_, nullptr);
    l.lock();
    outcome_ = std::move(outcome);
    done_ = true;
    cv_.notify_all();
    return outcome_;
  }

  const context::Context ctx_;
  const Request req_;
  std::shared_ptr<grpc::Channel> channel_;
  const Codec* const codec_;
  grpc::ClientContext cc_;
  std::unique_ptr<ReaderWriter> rw_;
  bool writes_done_ = false;  // only touched by the sending side
  std::mutex mu_;             // guards the five below
  std::condition_variable cv_;
  bool ended_ = false;      // a side saw the end: no more operations
  bool reading_ = false;    // a read is under way
  bool finishing_ = false;  // a side is asking for the status
  bool done_ = false;       // the outcome is known
  Error outcome_;
  context::DoneRegistration cancel_;
};

class GrpcClient final : public Client {
 public:
  explicit GrpcClient(ClientOptions o) : opts_(std::move(o)) {}

  const ClientOptions& Options() const override { return opts_; }

  Error Call(const context::Context& ctx, const Request& req, Message* rsp,
             const std::vector<CallOption>& call_opts) override {
    Prepared p;
    if (Error e = Prepare(ctx, req, call_opts, &p)) return e;
    std::string body;
    if (Error e = p.codec->Marshal(req.Body(), &body)) return InternalServerError(kClientId, e.Message());

    auto channel = CachedChannel(p.node.address);
    if (Error e = Connect(*channel, p)) return InternalServerError(kClientId, "Error sending request: " + e.Message());
    grpc::ClientContext cc;
    cc.set_deadline(p.deadline);
    for (const auto& [k, v] : p.metadata) cc.AddMetadata(k, v);
    grpc::Slice slice(body);
    grpc::ByteBuffer rsp_buf;
    // On the library's blocking API: this thread sends, polls the connection
    // and takes the answer, with no thread of the library in between.
    grpc::Status status;
    {
      context::DoneRegistration cancel = ctx.OnCancel([&cc] { cc.TryCancel(); });
      status = grpc::internal::BlockingUnaryCall<grpc::ByteBuffer, grpc::ByteBuffer>(
          channel.get(), grpc::internal::RpcMethod(p.path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC), &cc,
          grpc::ByteBuffer(&slice, 1), &rsp_buf);
    }
    if (!status.ok()) return StatusError(status, ctx, "Error sending request: ");
    std::string data;
    if (!ToString(rsp_buf, &data)) return InternalServerError(kClientId, "cannot read the response frame");
    if (Error e = p.codec->Unmarshal(data, rsp)) return InternalServerError(kClientId, e.Message());
    return Error();
  }

  ~GrpcClient() override {
    std::unique_ptr<Async> async;
    {
      std::lock_guard<std::mutex> l(async_mu_);
      async = std::move(async_);
    }
    if (!async) return;
    // Every call started has its completion taken off the queue before Next
    // reports the end, so no call is left unanswered.
    async->cq.Shutdown();
    if (async->poller.get_id() == std::this_thread::get_id()) {
      // The last owner let go in a completion: the thread, once the queue
      // is drained, frees it.
      async->orphaned = true;
      async->poller.detach();
      [[maybe_unused]] Async* freed_by_its_thread = async.release();
    } else {
      async->poller.join();
    }
  }

  void CallAsync(const context::Context& ctx, const Request& req, Message* rsp, std::function<void(Error)> done,
                 const std::vector<CallOption>& call_opts) override {
    Prepared p;
    if (Error e = Prepare(ctx, req, call_opts, &p)) return done(e);
    std::string body;
    if (Error e = p.codec->Marshal(req.Body(), &body)) return done(InternalServerError(kClientId, e.Message()));
    auto channel = CachedChannel(p.node.address);
    if (Error e = Connect(*channel, p)) {
      return done(InternalServerError(kClientId, "Error sending request: " + e.Message()));
    }
    auto* call = new AsyncCall;
    call->cc.set_deadline(p.deadline);
    for (const auto& [k, v] : p.metadata) call->cc.AddMetadata(k, v);
    grpc::Slice slice(body);
    call->codec = p.codec;
    call->rsp = rsp;
    call->ctx = ctx;
    call->done = std::move(done);
    call->cancel = ctx.OnCancel([cc = &call->cc] { cc->TryCancel(); });
    grpc::GenericStub stub(channel);
    call->reader = stub.PrepareUnaryCall(&call->cc, p.path, grpc::ByteBuffer(&slice, 1), &Queue());
    // The completion queue hands the call to the polling thread inside the
    // library; this marks the hand-over for the thread sanitizer.
    BeforeOperation(call);
    call->reader->StartCall();
    call->reader->Finish(&call->rsp_buf, &call->status, call);
  }

  Result<std::unique_ptr<micro::Stream>> Stream(const context::Context& ctx, const Request& req,
                                                const std::vector<CallOption>& call_opts) override {
    Prepared p;
    p.stream = true;
    if (Error e = Prepare(ctx, req, call_opts, &p)) return e;
    context::Context sctx = ctx.Deadline() ? ctx : ctx.WithDeadline(p.deadline);
    KeepRuntime();
    std::shared_ptr<grpc::Channel> channel =
        p.early && p.early_address == p.node.address
            ? std::move(p.early)
            : grpc::CreateCustomChannel(p.node.address, grpc::InsecureChannelCredentials(), ChannelArgs(true));
    p.early.reset();
    if (Error e = Connect(*channel, p)) return InternalServerError(kClientId, "Error creating stream: " + e.Message());
    return std::unique_ptr<micro::Stream>(new GrpcStream(std::move(sctx), req, std::move(channel), p));
  }

 private:
  // Waits until the channel is connected, within the dial time-out and what
  // is left of the call's budget.
  Error Connect(grpc::Channel& ch, const Prepared& p) const {
    return WaitConnected(ch, p.node.address, std::min(p.deadline, Clock::now() + opts_.dial_timeout));
  }

  Error Prepare(const context::Context& ctx, const Request& req, const std::vector<CallOption>& call_opts,
                Prepared* p) {
    CallOptions co;
    co.request_timeout = opts_.request_timeout;
    for (const auto& o : call_opts) o(&co);

    // The time budget: what is left of the context, else the request
    // time-out from now on. An ended context fails before any lookup.
    TimePoint now = Clock::now();
    if (auto d = ctx.Deadline()) {
      p->deadline = *d;
      p->budget = std::chrono::duration_cast<Duration>(*d - now);
    } else {
      p->budget = co.request_timeout;
      p->deadline = now + std::chrono::duration_cast<Clock::duration>(co.request_timeout);
    }
    if (Error e = ctx.Err()) return Timeout(kClientId, e.Message());
    if (p->budget <= Duration::zero()) return Timeout(kClientId, context::DeadlineExceeded().Message());

    p->codec = CodecFor(req.ContentType());
    if (p->codec == nullptr) return InternalServerError(kClientId, "Unsupported Content-Type: " + req.ContentType());

    p->body = &req.Body();
    auto node = opts_.selector->SelectNode(req.Service(),
                                           [this, p](const registry::Node& n) { ConnectEarly(n, p, opts_.dial_timeout); });
    if (!node.ok()) {
      if (node.error().Is(selector::ErrNotFound())) {
        return NotFound(kClientId, "service " + req.Service() + ": " + node.error().Message());
      }
      return InternalServerError(kClientId, "error selecting " + req.Service() + " node: " + node.error().Message());
    }
    p->node = std::move(*node);

    if (const auto* md = ctx.GetMetadata()) {
      for (const auto& [k, v] : *md) AddWireMetadata(&p->metadata, k, v);
    }
    AddWireMetadata(&p->metadata, "timeout", std::to_string(p->budget.count()));
    AddWireMetadata(&p->metadata, "x-content-type", req.ContentType());
    p->path = MethodPath(req);
    return Error();
  }

  // An asynchronous unary call: what it needs until its completion, which
  // frees it. Its tag on the completion queue is itself.
  struct AsyncCall {
    grpc::ClientContext cc;
    grpc::ByteBuffer rsp_buf;
    grpc::Status status;
    std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
    const Codec* codec = nullptr;
    Message* rsp = nullptr;
    context::Context ctx;
    context::DoneRegistration cancel;
    std::function<void(Error)> done;
  };

  // The asynchronous calls' completion queue and the one thread that takes
  // their completions off it, as they come, and hands each to its `done`.
  // One thread polling one queue answers a flood of calls with far fewer
  // thread switches than the callback API's executor threads.
  struct Async {
    grpc::CompletionQueue cq;
    std::thread poller;
    bool orphaned = false;  // set on the poller's own thread, when the client ends in a completion
  };

  static void Complete(AsyncCall* c, bool ok) {
    InReaction(c);
    std::unique_ptr<AsyncCall> owned(c);
    owned->cancel = context::DoneRegistration();
    Error err;
    std::string data;
    if (!ok) {
      err = InternalServerError(kClientId, "Error sending request: the call was not completed");
    } else if (!owned->status.ok()) {
      err = StatusError(owned->status, owned->ctx, "Error sending request: ");
    } else if (!ToString(owned->rsp_buf, &data)) {
      err = InternalServerError(kClientId, "cannot read the response frame");
    } else if (Error e = owned->codec->Unmarshal(data, owned->rsp)) {
      err = InternalServerError(kClientId, e.Message());
    }
    owned->done(err);
  }

  // The completion queue, and its thread started on the first call.
  grpc::CompletionQueue& Queue() {
    std::lock_guard<std::mutex> l(async_mu_);
    if (!async_) {
      KeepRuntime();
      async_ = std::make_unique<Async>();
      async_->poller = std::thread([a = async_.get()] {
        void* tag = nullptr;
        bool ok = false;
        while (a->cq.Next(&tag, &ok)) Complete(static_cast<AsyncCall*>(tag), ok);
        if (a->orphaned) delete a;
      });
    }
    return async_->cq;
  }

  ClientOptions opts_;
  std::mutex async_mu_;
  std::unique_ptr<Async> async_;
};

ProcessDefault<Client>& TheDefaultClient() {
  static auto* d = new ProcessDefault<Client>([] { return NewGrpcClient(); });
  return *d;
}

}  // namespace

std::shared_ptr<Client> NewGrpcClient(const std::vector<ClientOption>& opts) {
  ClientOptions o;
  for (const auto& opt : opts) opt(&o);
  if (!o.registry) o.registry = registry::DefaultRegistry();
  if (!o.selector) o.selector = selector::NewRegistrySelector(o.registry);
  std::vector<Wrapper> wrappers = o.wrappers;
  std::shared_ptr<Client> c = std::make_shared<GrpcClient>(std::move(o));
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) c = (*it)(c);
  return c;
}

std::shared_ptr<Client> DefaultClient() { return TheDefaultClient().Get(); }
void SetDefaultClient(std::shared_ptr<Client> c) { TheDefaultClient().Set(std::move(c)); }

}  // namespace dorvu::micro
