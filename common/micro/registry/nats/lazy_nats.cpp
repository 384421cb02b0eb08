// The NATS client library bound on first use instead of at process start.
//
// Every function of the library that the registry calls is defined here with
// the library's own name and signature, and forwards to the library's
// definition, found with dlopen/dlsym the first time it is called. A process
// that never looks a service up (`dorvu-ctl version`, `help`, `doc`) then
// never loads the library nor the TLS libraries it depends on, which cost
// more at start-up than everything else such a command does. When the
// library cannot be loaded, every call fails with NATS_NOT_INITIALIZED (and
// natsStatus_GetText says why), so a lookup reports an error.
//
// Thread-safe: each binding is a function-local static.
#include <dlfcn.h>
#include <nats/nats.h>

#include <string>

#ifndef DORVU_NATS_SONAME
#define DORVU_NATS_SONAME "libnats.so.3.4"
#endif

namespace {

void* Library() {
  static void* const handle = dlopen(DORVU_NATS_SONAME, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class F>
F Bind(const char* name) {
  void* lib = Library();
  return lib == nullptr ? nullptr : reinterpret_cast<F>(dlsym(lib, name));
}

const char* LoadFailure() {
  static const std::string* const text =
      new std::string(std::string("cannot load the NATS client library " DORVU_NATS_SONAME ": ") +
                      (Library() == nullptr ? dlerror() : "a function is missing"));
  return text->c_str();
}

}  // namespace

// Defines `name` with the library's signature `params`; it calls the
// library's `name` with `args`, or returns `fallback` when there is none.
#define DORVU_NATS_FORWARD(ret, name, params, args, fallback) \
  extern "C" ret name params {                                \
    static const auto real = Bind<ret(*) params>(#name);      \
    if (real == nullptr) return fallback;                     \
    return real args;                                         \
  }

#define DORVU_NATS_STATUS(name, params, args) DORVU_NATS_FORWARD(natsStatus, name, params, args, NATS_NOT_INITIALIZED)
#define DORVU_NATS_VOID(name, params, args) DORVU_NATS_FORWARD(void, name, params, args, void())

DORVU_NATS_FORWARD(const char*, natsStatus_GetText, (natsStatus s), (s), LoadFailure())

DORVU_NATS_STATUS(nats_Open, (int64_t lock_spin_count), (lock_spin_count))
DORVU_NATS_STATUS(natsOptions_Create, (natsOptions * *opts), (opts))
DORVU_NATS_VOID(natsOptions_Destroy, (natsOptions * opts), (opts))
DORVU_NATS_STATUS(natsOptions_SetServers, (natsOptions * opts, const char** servers, int count), (opts, servers, count))
DORVU_NATS_STATUS(natsOptions_SetTimeout, (natsOptions * opts, int64_t timeout), (opts, timeout))
DORVU_NATS_STATUS(natsOptions_SetNoRandomize, (natsOptions * opts, bool no), (opts, no))
DORVU_NATS_STATUS(natsOptions_SetMaxReconnect, (natsOptions * opts, int n), (opts, n))
DORVU_NATS_STATUS(natsOptions_SetAllowReconnect, (natsOptions * opts, bool allow), (opts, allow))
DORVU_NATS_STATUS(natsOptions_SetReconnectWait, (natsOptions * opts, int64_t wait), (opts, wait))

DORVU_NATS_STATUS(natsConnection_Connect, (natsConnection * *nc, natsOptions* opts), (nc, opts))
DORVU_NATS_STATUS(natsConnection_ConnectTo, (natsConnection * *nc, const char* urls), (nc, urls))
DORVU_NATS_VOID(natsConnection_Close, (natsConnection * nc), (nc))
DORVU_NATS_VOID(natsConnection_Destroy, (natsConnection * nc), (nc))
DORVU_NATS_FORWARD(natsConnStatus, natsConnection_Status, (natsConnection * nc), (nc), NATS_CONN_STATUS_CLOSED)
DORVU_NATS_STATUS(natsConnection_Flush, (natsConnection * nc), (nc))
DORVU_NATS_STATUS(natsConnection_FlushTimeout, (natsConnection * nc, int64_t timeout), (nc, timeout))
DORVU_NATS_STATUS(natsConnection_PublishString, (natsConnection * nc, const char* subj, const char* str),
                  (nc, subj, str))
DORVU_NATS_STATUS(natsConnection_PublishRequestString,
                  (natsConnection * nc, const char* subj, const char* reply, const char* str),
                  (nc, subj, reply, str))
DORVU_NATS_STATUS(natsConnection_RequestString,
                  (natsMsg * *reply, natsConnection* nc, const char* subj, const char* str, int64_t timeout),
                  (reply, nc, subj, str, timeout))
DORVU_NATS_STATUS(natsConnection_Subscribe,
                  (natsSubscription * *sub, natsConnection* nc, const char* subject, natsMsgHandler cb,
                   void* closure),
                  (sub, nc, subject, cb, closure))
DORVU_NATS_STATUS(natsConnection_SubscribeSync, (natsSubscription * *sub, natsConnection* nc, const char* subject),
                  (sub, nc, subject))

DORVU_NATS_STATUS(natsSubscription_NextMsg, (natsMsg * *msg, natsSubscription* sub, int64_t timeout),
                  (msg, sub, timeout))
DORVU_NATS_STATUS(natsSubscription_QueuedMsgs, (natsSubscription * sub, uint64_t* queued), (sub, queued))
DORVU_NATS_STATUS(natsSubscription_SetOnCompleteCB, (natsSubscription * sub, natsOnCompleteCB cb, void* closure),
                  (sub, cb, closure))
DORVU_NATS_STATUS(natsSubscription_Unsubscribe, (natsSubscription * sub), (sub))
DORVU_NATS_VOID(natsSubscription_Destroy, (natsSubscription * sub), (sub))

DORVU_NATS_STATUS(natsInbox_Create, (natsInbox * *inbox), (inbox))
DORVU_NATS_VOID(natsInbox_Destroy, (natsInbox * inbox), (inbox))

DORVU_NATS_FORWARD(const char*, natsMsg_GetReply, (const natsMsg* msg), (msg), nullptr)
DORVU_NATS_FORWARD(const char*, natsMsg_GetData, (const natsMsg* msg), (msg), nullptr)
DORVU_NATS_FORWARD(int, natsMsg_GetDataLength, (const natsMsg* msg), (msg), 0)
DORVU_NATS_FORWARD(bool, natsMsg_IsNoResponders, (natsMsg * msg), (msg), false)
DORVU_NATS_VOID(natsMsg_Destroy, (natsMsg * msg), (msg))
