#include "common/micro/registry/nats/nats.h"

#include <nats/nats.h>

#include <nlohmann/json.hpp>

#include <condition_variable>

namespace dorvu::micro::registry::nats {

// Signals the end of a subscription: its handler will not run again.
struct SubscriptionEnd {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

Error NatsError(const char* what, natsStatus s) {
  return Error::New(std::string("nats: ") + what + ": " + natsStatus_GetText(s));
}

json MetadataJson(const std::map<std::string, std::string>& md) {
  json j = json::object();
  for (const auto& [k, v] : md) j[k] = v;
  return j;
}

// Text members only; others are skipped.
std::map<std::string, std::string> MetadataOf(const nlohmann::json& j) {
  std::map<std::string, std::string> md;
  if (!j.is_object()) return md;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.value().is_string()) md[it.key()] = it.value().get<std::string>();
  }
  return md;
}

std::string TextOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void OnSubscriptionEnd(void* closure) {
  auto* end = static_cast<SubscriptionEnd*>(closure);
  std::lock_guard<std::mutex> l(end->mu);
  end->done = true;
  end->cv.notify_all();
}

void OnQuery(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto* r = static_cast<NatsRegistry*>(closure);
  const char* reply = natsMsg_GetReply(msg);
  if (reply != nullptr && *reply != '\0') {
    r->Answer(nc, std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), reply);
  }
  natsMsg_Destroy(msg);
}

json ServiceJson(const Service& s) {
  json j;
  j["name"] = s.name;
  j["version"] = s.version;
  j["metadata"] = MetadataJson(s.metadata);
  j["nodes"] = json::array();
  for (const auto& n : s.nodes) {
    json node;
    node["id"] = n.id;
    node["address"] = n.address;
    node["metadata"] = MetadataJson(n.metadata);
    j["nodes"].push_back(std::move(node));
  }
  return j;
}

// Compact text; invalid UTF-8 in a text is replaced, never thrown on.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::vector<std::string> NormaliseAddresses(const std::vector<std::string>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    if (a.empty()) continue;
    out.push_back(a.rfind("nats://", 0) == 0 ? a : "nats://" + a);
  }
  if (out.empty()) out.push_back(kDefaultAddress);
  return out;
}

std::string EncodeService(const Service& s) { return Dump(ServiceJson(s)); }

Result<Service> DecodeService(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
    return Error::New("registry: not a service record");
  }
  Service s;
  s.name = j["name"].get<std::string>();
  s.version = TextOf(j, "version");
  if (j.contains("metadata")) s.metadata = MetadataOf(j["metadata"]);
  if (j.contains("nodes") && j["nodes"].is_array()) {
    for (const auto& n : j["nodes"]) {
      if (!n.is_object()) continue;
      Node node{TextOf(n, "id"), TextOf(n, "address"), {}};
      if (n.contains("metadata")) node.metadata = MetadataOf(n["metadata"]);
      if (!node.address.empty()) s.nodes.push_back(std::move(node));
    }
  }
  return s;
}

NatsRegistry::NatsRegistry(std::vector<std::string> addrs, std::chrono::milliseconds query_timeout)
    : addrs_(NormaliseAddresses(addrs)), query_timeout_(query_timeout) {}

NatsRegistry::~NatsRegistry() {
  std::lock_guard<std::mutex> l(conn_mu_);
  EndServing();
  for (natsConnection* nc : closed_) natsConnection_Destroy(nc);
  if (nc_ != nullptr) natsConnection_Destroy(nc_);
}

void NatsRegistry::EndServing() {
  if (query_sub_ == nullptr) return;
  natsSubscription_Unsubscribe(query_sub_);
  bool ended;
  {
    std::unique_lock<std::mutex> l(query_end_->mu);
    ended = query_end_->cv.wait_for(l, std::chrono::seconds(5), [&] { return query_end_->done; });
  }
  natsSubscription_Destroy(query_sub_);
  query_sub_ = nullptr;
  // A handler that never ended may still touch its end marker: keep it then.
  if (ended) delete query_end_;
  query_end_ = nullptr;
}

Result<natsConnection*> NatsRegistry::Connection() {
  // Caller holds conn_mu_.
  if (nc_ != nullptr) {
    natsConnStatus st = natsConnection_Status(nc_);
    if (st == NATS_CONN_STATUS_CONNECTED) return nc_;
    if (st != NATS_CONN_STATUS_CLOSED) return Error::New("nats: not connected to " + addrs_.front());
    // Closed for good: connect afresh. A lookup still running on the old
    // connection keeps its pointer, so the old one is destroyed with us.
    EndServing();
    closed_.push_back(nc_);
    nc_ = nullptr;
  }
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  if (s != NATS_OK) return NatsError("options", s);
  std::vector<const char*> servers;
  for (const auto& a : addrs_) servers.push_back(a.c_str());
  s = natsOptions_SetServers(opts, servers.data(), static_cast<int>(servers.size()));
  if (s == NATS_OK) s = natsOptions_SetTimeout(opts, 2000);
  natsConnection* nc = nullptr;
  if (s == NATS_OK) s = natsConnection_Connect(&nc, opts);
  natsOptions_Destroy(opts);
  if (s != NATS_OK) return NatsError(("cannot connect to " + addrs_.front()).c_str(), s);
  nc_ = nc;
  return nc_;
}

Error NatsRegistry::StartServing(natsConnection* nc) {
  // Caller holds conn_mu_.
  if (query_sub_ != nullptr) return Error();
  auto* end = new SubscriptionEnd;
  natsSubscription* sub = nullptr;
  natsStatus s = natsConnection_Subscribe(&sub, nc, kQuerySubject, OnQuery, this);
  if (s == NATS_OK) s = natsSubscription_SetOnCompleteCB(sub, OnSubscriptionEnd, end);
  if (s == NATS_OK) s = natsConnection_FlushTimeout(nc, 2000);
  if (s != NATS_OK) {
    if (sub != nullptr) {
      // The end handler may be set and run later: the marker is kept then.
      natsSubscription_Unsubscribe(sub);
      natsSubscription_Destroy(sub);
    } else {
      delete end;
    }
    return NatsError("subscribe", s);
  }
  query_sub_ = sub;
  query_end_ = end;
  return Error();
}

void NatsRegistry::Answer(natsConnection* nc, const std::string& query, const char* reply) {
  nlohmann::json q = nlohmann::json::parse(query, nullptr, /*allow_exceptions=*/false);
  if (!q.is_object()) return;
  std::string action = TextOf(q, "action");
  std::string name = TextOf(q, "service");
  std::vector<Service> answers;
  {
    std::lock_guard<std::mutex> l(served_mu_);
    for (const auto& s : served_) {
      if (action == "list" || (action == "get" && s.name == name)) answers.push_back(s);
    }
  }
  for (const auto& s : answers) natsConnection_PublishString(nc, reply, EncodeService(s).c_str());
}

Error NatsRegistry::Announce(natsConnection* nc, const char* action, const Service& s) {
  json j;
  j["action"] = action;
  j["service"] = ServiceJson(s);
  natsStatus st = natsConnection_PublishString(nc, kWatchSubject, Dump(j).c_str());
  if (st == NATS_OK) st = natsConnection_FlushTimeout(nc, 2000);
  return st == NATS_OK ? Error() : NatsError("announce", st);
}

Error NatsRegistry::Register(const Service& service) {
  {
    std::lock_guard<std::mutex> l(served_mu_);
    Merge(&served_, service);
  }
  std::lock_guard<std::mutex> l(conn_mu_);
  auto nc = Connection();
  Error err = nc.ok() ? StartServing(*nc) : nc.error();
  if (!err) err = Announce(*nc, "create", service);
  if (err) {
    std::lock_guard<std::mutex> s(served_mu_);
    Remove(&served_, service);
  }
  return err;
}

Error NatsRegistry::Deregister(const Service& service) {
  {
    std::lock_guard<std::mutex> l(served_mu_);
    Remove(&served_, service);
  }
  std::lock_guard<std::mutex> l(conn_mu_);
  auto nc = Connection();
  if (!nc.ok()) return nc.error();
  return Announce(*nc, "delete", service);
}

Result<std::vector<Service>> NatsRegistry::Query(const std::string& query, const std::string* name) {
  natsConnection* nc;
  {
    std::lock_guard<std::mutex> l(conn_mu_);
    auto c = Connection();
    if (!c.ok()) return c.error();
    nc = *c;
  }
  natsInbox* inbox = nullptr;
  natsStatus s = natsInbox_Create(&inbox);
  if (s != NATS_OK) return NatsError("inbox", s);
  natsSubscription* sub = nullptr;
  s = natsConnection_SubscribeSync(&sub, nc, inbox);
  Clock::time_point end = Clock::now() + query_timeout_;
  if (s == NATS_OK) s = natsConnection_PublishRequestString(nc, kQuerySubject, inbox, query.c_str());
  // The round trip proves the bus is there: a lost server is an error, not an
  // empty answer.
  if (s == NATS_OK) s = natsConnection_FlushTimeout(nc, 2000);
  std::vector<Service> found;
  Error err;
  if (s != NATS_OK) {
    err = NatsError("query", s);
  } else {
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) {
        // The window is over; answers that came in time may still be queued
        // (the round trip above can outlast the window on a busy machine).
        uint64_t queued = 0;
        if (natsSubscription_QueuedMsgs(sub, &queued) != NATS_OK || queued == 0) break;
        left = 1;
      }
      natsMsg* msg = nullptr;
      if (natsSubscription_NextMsg(&msg, sub, left) != NATS_OK) break;
      if (!natsMsg_IsNoResponders(msg)) {
        auto svc = DecodeService(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
        if (svc.ok() && (name == nullptr || svc->name == *name)) Merge(&found, *svc);
      }
      natsMsg_Destroy(msg);
    }
  }
  if (sub != nullptr) {
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
  }
  natsInbox_Destroy(inbox);
  if (err) return err;
  if (found.empty()) return ErrNotFound();
  return found;
}

Result<std::vector<Service>> NatsRegistry::GetService(const std::string& name) {
  json q;
  q["action"] = "get";
  q["service"] = name;
  // A name with invalid UTF-8 is written with replacement characters rather
  // than failing the encoder.
  return Query(Dump(q), &name);
}

Result<std::vector<Service>> NatsRegistry::ListServices() {
  auto r = Query(R"({"action":"list"})", nullptr);
  if (!r.ok() && r.error().Is(ErrNotFound())) return std::vector<Service>{};
  return r;
}

std::shared_ptr<NatsRegistry> NewRegistry(std::vector<std::string> addrs) {
  return std::make_shared<NatsRegistry>(std::move(addrs));
}

}  // namespace dorvu::micro::registry::nats
