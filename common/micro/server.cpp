#include "common/micro/server.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/support/async_unary_call.h>
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "common/uuid.h"
#include "common/micro/errors.h"
#include "common/process_default.h"

namespace dorvu::micro {

namespace server {
ServerOption Name(std::string name) {
  return [name](ServerOptions* o) { o->name = name; };
}
ServerOption Services(std::vector<std::string> names) {
  return [names](ServerOptions* o) { o->services = names; };
}
ServerOption Version(std::string version) {
  return [version](ServerOptions* o) { o->version = version; };
}
ServerOption Address(std::string address) {
  return [address](ServerOptions* o) { o->address = address; };
}
ServerOption Registry(std::shared_ptr<registry::Registry> r) {
  return [r](ServerOptions* o) { o->registry = r; };
}
}  // namespace server

const Codec* MetadataCodec(const WireMetadata& md) {
  auto it = md.find("x-content-type");
  if (it != md.end()) {
    if (const Codec* c = CodecFor(it->second)) return c;
  }
  return CodecFor(kContentTypeProto);
}

const Codec* CallCodec(const ServerCall& call) { return MetadataCodec(call.Metadata()); }

namespace {

// A call's metadata, into `md`, and the context of its handler: that
// metadata and the call's deadline.
context::Context CallContext(const grpc::ServerContextBase& sc, WireMetadata* md) {
  for (const auto& [k, v] : sc.client_metadata()) {
    (*md)[std::string(k.data(), k.size())] = std::string(v.data(), v.size());
  }
  context::Context ctx = context::Background().WithMetadata(*md);
  auto deadline = sc.deadline();
  if (deadline != std::chrono::system_clock::time_point::max()) ctx = ctx.WithDeadline(deadline);
  return ctx;
}

class GrpcServer;

class CallReactor final : public grpc::ServerGenericBidiReactor, public ServerCall {
 public:
  CallReactor(GrpcServer* server, grpc::GenericCallbackServerContext* sc);

  const std::string& Method() const override { return method_; }
  const WireMetadata& Metadata() const override { return md_; }
  const context::Context& Context() const override { return ctx_; }

  Error Recv(std::string* frame) override {
    op_.Begin();
    StartRead(&rbuf_);
    if (!op_.Await()) return Eof();
    if (!ToString(rbuf_, frame)) return Error::New("cannot read the request frame");
    return Error();
  }

  Error Send(const std::string& frame) override {
    grpc::Slice slice(frame);
    wbuf_ = grpc::ByteBuffer(&slice, 1);
    op_.Begin();
    StartWrite(&wbuf_);
    if (!op_.Await()) return Error::New("the call has ended");
    return Error();
  }

  // Runs on the handler's thread, which owns the reactor with the call
  // until Finish has returned: the end of the call may come on another
  // thread while Finish is still reading the reactor's own state.
  void Run(const Handler& h) {
    Error e = h(*this);
    grpc::Status st = grpc::Status::OK;
    if (e && !IsEof(e)) st = grpc::Status(grpc::StatusCode::UNKNOWN, e.Message());
    BeforeOperation(this);
    Finish(st);
    Release();
  }

 private:
  // An inline call: the request is read, answered and the call finished from
  // gRPC's callbacks, as a threaded unary handler would (no request: a
  // successful end without an answer).
  void Answer(bool ok) {
    grpc::Status status = grpc::Status::OK;
    if (ok) {
      std::string request, response;
      Error e = ToString(rbuf_, &request) ? (*inline_)(ctx_, md_, request, &response)
                                          : Error::New("cannot read the request frame");
      if (e && !IsEof(e)) {
        status = grpc::Status(grpc::StatusCode::UNKNOWN, e.Message());
      } else if (!e) {
        grpc::Slice slice(response);
        wbuf_ = grpc::ByteBuffer(&slice, 1);
        BeforeOperation(this);  // after the last use of the call's members: the end may follow at once
        StartWriteAndFinish(&wbuf_, grpc::WriteOptions(), status);
        return;
      }
    }
    BeforeOperation(this);
    Finish(status);
  }

  // Each reaction first takes over what the reactor's thread set before it
  // started the operation (`inline_` among it), as the other reactions do.
  void OnReadDone(bool ok) override {
    InReaction(this);
    if (!inline_) return op_.Done(ok);
    Answer(ok);
  }
  void OnWriteDone(bool ok) override {
    InReaction(this);
    if (!inline_) return op_.Done(ok);
    BeforeOperation(this);  // the end, on another thread, follows this reaction
  }
  void OnCancel() override {
    InReaction(this);
    cancel_();
  }
  void OnDone() override {
    InReaction(this);
    cancel_();
    Release();
  }

  // The last of the call and the handler's thread to let go frees the
  // reactor; the count orders the other's last use before the delete.
  void Release() {
    if (owners_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  std::string method_;
  WireMetadata md_;
  context::Context ctx_;
  context::CancelFunc cancel_;
  grpc::ByteBuffer rbuf_, wbuf_;
  OpWaiter op_;
  std::shared_ptr<const InlineHandler> inline_;  // set: the call is answered inline
  std::atomic<int> owners_{1};                    // the call, and the handler's thread if it has one
};

// Hands every incoming call to a reactor of the server.
class GenericService final : public grpc::CallbackGenericService {
 public:
  explicit GenericService(GrpcServer* owner) : owner_(owner) {}

 private:
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* sc) override;
  GrpcServer* owner_;
};

// The inline methods, registered by name with gRPC as raw asynchronous unary
// methods: their calls come off the server's completion queues, each polled
// by one thread of a small fixed pool, and are answered on that thread, with
// none of the callback API's hand-overs between threads.
class InlineService final : public grpc::Service {
 public:
  explicit InlineService(std::vector<std::string> methods) : methods_(std::move(methods)) {
    for (size_t i = 0; i < methods_.size(); ++i) {
      AddMethod(new grpc::internal::RpcServiceMethod(methods_[i].c_str(), grpc::internal::RpcMethod::NORMAL_RPC,
                                                     nullptr));
      MarkMethodRaw(static_cast<int>(i));
    }
  }
  void Request(int index, grpc::ServerContext* sc, grpc::ByteBuffer* req,
               grpc::ServerAsyncResponseWriter<grpc::ByteBuffer>* writer, grpc::ServerCompletionQueue* cq,
               void* tag) {
    RequestAsyncUnary(index, sc, req, writer, cq, cq, tag);
  }

 private:
  const std::vector<std::string> methods_;  // gRPC keeps pointers to the names
};

// One call of an inline method, from its request to its end; its tag on the
// completion queue is itself.
struct InlineCall {
  InlineCall(int index, std::shared_ptr<const InlineHandler> h) : index(index), handler(std::move(h)) {}
  const int index;
  const std::shared_ptr<const InlineHandler> handler;
  grpc::ServerContext sc;
  grpc::ByteBuffer request;
  grpc::ServerAsyncResponseWriter<grpc::ByteBuffer> writer{&sc};
  grpc::ByteBuffer response;
  bool finishing = false;
};

class GrpcServer final : public Server {
 public:
  explicit GrpcServer(ServerOptions o) : opts_(std::move(o)), uuid_(NewUuid()), service_(this) {
    if (opts_.services.empty()) opts_.services.push_back(opts_.name);
  }
  ~GrpcServer() override {
    IgnoreError(Stop(), "a destructor has nobody to tell; callers that care call Stop() first");
  }

  const ServerOptions& Options() const override { return opts_; }

  void Handle(std::string method_path, Handler h) override {
    std::lock_guard<std::mutex> l(mu_);
    inline_handlers_.erase(method_path);
    handlers_[std::move(method_path)] = std::move(h);
  }
  void HandleInline(std::string method_path, InlineHandler h) override {
    std::lock_guard<std::mutex> l(mu_);
    handlers_.erase(method_path);
    inline_handlers_[std::move(method_path)] = std::make_shared<const InlineHandler>(std::move(h));
  }
  void HandleUnknown(Handler h) override {
    std::lock_guard<std::mutex> l(mu_);
    unknown_ = std::move(h);
  }

  // The registry is called with no lock held: the server is built and
  // registered while it is marked as starting, and published once registered.
  Error Start() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (server_ || starting_) return Error::New("server already started");
      starting_ = true;
    }
    auto fail = [this](Error e) {
      std::lock_guard<std::mutex> l(mu_);
      starting_ = false;
      return e;
    };
    grpc::ServerBuilder b;
    int port = 0;
    b.AddListeningPort(opts_.address, grpc::InsecureServerCredentials(), &port);
    b.RegisterCallbackGenericService(&service_);
    std::vector<std::shared_ptr<const InlineHandler>> inline_handlers;
    {
      std::lock_guard<std::mutex> l(mu_);
      std::vector<std::string> methods;
      for (const auto& [method, h] : inline_handlers_) {
        methods.push_back(method);
        inline_handlers.push_back(h);
      }
      inline_service_.reset();
      queues_.clear();
      if (!methods.empty()) {
        inline_service_ = std::make_unique<InlineService>(methods);
        b.RegisterService(inline_service_.get());
        for (int i = 0; i < kInlineQueues; ++i) {
          queues_.push_back(std::make_unique<Queue>());
          queues_.back()->cq = b.AddCompletionQueue();
        }
      }
    }
    // gRPC's threads (shared by every server of the process) reach the
    // service through gRPC's own synchronisation, which the race detector
    // does not see.
    BeforeOperation(&service_);
    std::unique_ptr<grpc::Server> server = b.BuildAndStart();
    if (!server || port == 0) {
      StopQueues();
      return fail(Error::New("cannot listen on " + opts_.address));
    }
    StartQueues(inline_handlers);
    std::string host = opts_.address.substr(0, opts_.address.rfind(':'));
    if (host.empty() || host == "0.0.0.0" || host == "[::]") host = "127.0.0.1";
    std::vector<registry::Service> records;
    {
      std::lock_guard<std::mutex> l(mu_);
      address_ = host + ":" + std::to_string(port);
      records = Records();
    }
    for (const auto& s : records) {
      if (Error e = opts_.registry->Register(s)) {
        for (const auto& r : records)
          IgnoreError(opts_.registry->Deregister(r), "undoing a failed start: the registration failure is returned");
        server->Shutdown();
        StopQueues();
        return fail(e);
      }
    }
    std::lock_guard<std::mutex> l(mu_);
    server_ = std::move(server);
    starting_ = false;
    return Error();
  }

  Error Stop() override {
    std::unique_ptr<grpc::Server> server;
    std::vector<registry::Service> records;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!server_) return Error();
      records = Records();
      server = std::move(server_);
    }
    Error err;
    for (const auto& s : records) {
      if (Error e = opts_.registry->Deregister(s); e && !err) err = e;
    }
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
    server->Wait();
    StopQueues();
    std::list<std::unique_ptr<Worker>> workers;
    {
      std::lock_guard<std::mutex> l(wmu_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w->t.join();
    return err;
  }

  std::string Address() const override {
    std::lock_guard<std::mutex> l(mu_);
    return address_;
  }

  // The method's inline handler, or none: shared, not copied, as it is
  // looked up on every call.
  std::shared_ptr<const InlineHandler> FindInline(const std::string& method) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = inline_handlers_.find(method);
    return it != inline_handlers_.end() ? it->second : nullptr;
  }

  Handler Find(const std::string& method) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = handlers_.find(method);
    if (it != handlers_.end()) return it->second;
    if (unknown_) return unknown_;
    std::string id = opts_.name;
    return [id, method](ServerCall&) { return NewError(id, 501, "unknown method " + method); };
  }

  void Spawn(std::function<void()> fn) {
    std::lock_guard<std::mutex> l(wmu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->finished.load()) {
        (*it)->t.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    auto w = std::make_unique<Worker>();
    Worker* raw = w.get();
    workers_.push_back(std::move(w));
    raw->t = std::thread([raw, fn = std::move(fn)] {
      fn();
      raw->finished.store(true);
    });
  }

 private:
  static constexpr int kInlineQueues = 8;
  static constexpr int kRequestsPerMethod = 32;  // calls each queue is ready to take at once, per method

  // A completion queue of the inline methods and its thread. Its lock, taken
  // only by that thread and by StopQueues, keeps every operation from being
  // started on it once it is being shut down.
  struct Queue {
    std::unique_ptr<grpc::ServerCompletionQueue> cq;
    std::mutex mu;
    bool stopping = false;
    std::thread poller;
  };

  // Asks for the next call of inline method `index` on `cq`.
  void RequestInline(grpc::ServerCompletionQueue* cq, int index, std::shared_ptr<const InlineHandler> h) {
    auto* call = new InlineCall(index, std::move(h));
    BeforeOperation(call);  // the call is taken over by the queue's thread
    inline_service_->Request(index, &call->sc, &call->request, &call->writer, cq, call);
  }

  // Posts the first requests of every inline method on every queue and
  // starts the queues' threads.
  void StartQueues(const std::vector<std::shared_ptr<const InlineHandler>>& handlers) {
    for (auto& q : queues_) {
      for (size_t i = 0; i < handlers.size(); ++i) {
        for (int r = 0; r < kRequestsPerMethod; ++r) RequestInline(q->cq.get(), static_cast<int>(i), handlers[i]);
      }
      q->poller = std::thread([this, q = q.get()] {
        void* tag = nullptr;
        bool ok = false;
        while (q->cq->Next(&tag, &ok)) Serve(*q, static_cast<InlineCall*>(tag), ok);
      });
    }
  }

  // Ends the queues once the server is shut down: their threads take every
  // call left off them and end.
  void StopQueues() {
    for (auto& q : queues_) {
      std::lock_guard<std::mutex> l(q->mu);
      q->stopping = true;
      q->cq->Shutdown();
    }
    for (auto& q : queues_) {
      if (q->poller.joinable()) {
        q->poller.join();
        continue;
      }
      void* tag = nullptr;  // a queue of a server that never started: nothing to free
      bool ok = false;
      while (q->cq->Next(&tag, &ok)) {
      }
    }
    queues_.clear();
  }

  // A call that came off `cq`: a new one is answered at once, as the
  // callback reactor answers an inline call, and another is asked for in
  // its place; an answered one is freed.
  void Serve(Queue& q, InlineCall* call, bool ok) {
    InReaction(call);
    std::unique_ptr<InlineCall> owned(call);
    if (owned->finishing || !ok) return;  // ended, or no call: the server is shutting down
    std::lock_guard<std::mutex> l(q.mu);
    if (q.stopping) return;  // the server is gone: the call was cancelled with it
    RequestInline(q.cq.get(), owned->index, owned->handler);
    WireMetadata md;
    const context::Context ctx = CallContext(owned->sc, &md);
    std::string request, response;
    Error e = ToString(owned->request, &request) ? (*owned->handler)(ctx, md, request, &response)
                                                 : Error::New("cannot read the request frame");
    owned->finishing = true;
    InlineCall* finishing = owned.release();
    BeforeOperation(finishing);
    // A unary answer cannot end well without a message: an end of stream
    // from the handler (which a unary handler has no reason to return) ends
    // the call as any other error does.
    if (e) {
      finishing->writer.FinishWithError(grpc::Status(grpc::StatusCode::UNKNOWN, e.Message()), finishing);
      return;
    }
    grpc::Slice slice(response);
    finishing->response = grpc::ByteBuffer(&slice, 1);
    finishing->writer.Finish(finishing->response, grpc::Status::OK, finishing);
  }

  // Called with mu_ held (it reads address_).
  std::vector<registry::Service> Records() const {
    std::vector<registry::Service> out;
    for (const auto& name : opts_.services) {
      registry::Service s{name, opts_.version, opts_.metadata, {}};
      s.nodes.push_back(registry::Node{name + "-" + uuid_, address_, {}});
      out.push_back(std::move(s));
    }
    return out;
  }

  struct Worker {
    std::thread t;
    std::atomic<bool> finished{false};
  };

  ServerOptions opts_;
  const std::string uuid_;
  GenericService service_;
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::shared_ptr<const InlineHandler>> inline_handlers_;
  Handler unknown_;
  std::unique_ptr<grpc::Server> server_;
  // The inline methods' service and queues, set up by Start, and the queues'
  // threads.
  std::unique_ptr<InlineService> inline_service_;
  std::vector<std::unique_ptr<Queue>> queues_;
  bool starting_ = false;  // between Start's first check and its publication
  std::string address_;
  std::mutex wmu_;
  std::list<std::unique_ptr<Worker>> workers_;
};

CallReactor::CallReactor(GrpcServer* server, grpc::GenericCallbackServerContext* sc) : method_(sc->method()) {
  auto [c, cancel] = CallContext(*sc, &md_).WithCancel();
  ctx_ = c;
  cancel_ = cancel;
  inline_ = server->FindInline(method_);
  if (inline_) {
    BeforeOperation(this);
    StartRead(&rbuf_);
    return;
  }
  Handler h = server->Find(method_);
  owners_.store(2, std::memory_order_relaxed);
  BeforeOperation(this);  // the reactions of a call may run on other threads than this one
  server->Spawn([this, h = std::move(h)] { Run(h); });
}

grpc::ServerGenericBidiReactor* GenericService::CreateReactor(grpc::GenericCallbackServerContext* sc) {
  InReaction(this);  // pairs with the mark in Start: the service was built on the starting thread
  return new CallReactor(owner_, sc);
}

ProcessDefault<Server>& TheDefaultServer() {
  static auto* d = new ProcessDefault<Server>([] { return NewGrpcServer(); });
  return *d;
}

}  // namespace

std::shared_ptr<Server> NewGrpcServer(const std::vector<ServerOption>& opts) {
  ServerOptions o;
  for (const auto& opt : opts) opt(&o);
  if (!o.registry) o.registry = registry::DefaultRegistry();
  return std::make_shared<GrpcServer>(std::move(o));
}

std::shared_ptr<Server> DefaultServer() { return TheDefaultServer().Get(); }
void SetDefaultServer(std::shared_ptr<Server> s) { TheDefaultServer().Set(std::move(s)); }

}  // namespace dorvu::micro
