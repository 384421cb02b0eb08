#include "common/micro/registry/nats/nats.h"

#include <nats/nats.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace dorvu::micro::registry::nats {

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

namespace {

// The time left before `deadline` in whole milliseconds, at least 1 (libnats
// reads 0 as "no limit").
int64_t Left(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms < 1 ? 1 : ms;
}

// Host, port and credentials of a normalised address
// ("nats://[user[:pass]@]host[:port]").
bool HostPort(const std::string& address, std::string* host, std::string* port, std::string* userinfo) {
  std::string rest = address.substr(address.find("://") == std::string::npos ? 0 : address.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  userinfo->clear();
  if (at != std::string::npos) {
    *userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
  }
  *port = "4222";
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') *port = rest.substr(close + 2);
  } else {
    size_t colon = rest.rfind(':');
    *host = rest.substr(0, colon);
    if (colon != std::string::npos) *port = rest.substr(colon + 1);
  }
  return !host->empty() && !port->empty();
}

// Waits until `fd` is ready for `events` before the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next call on the socket reports it
  }
}

enum class LineRead { kLine, kClosed, kLate };

// One line from the non-blocking socket before the deadline, read as it
// comes rather than a byte per call: the server says nothing more until it
// is answered, and what may follow the line is not needed.
LineRead ReadLine(int fd, Clock::time_point deadline, std::string* line) {
  line->clear();
  while (line->size() < 64 * 1024) {
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      line->append(buf, static_cast<size_t>(n));
      if (size_t end = line->find('\n'); end != std::string::npos) {
        line->resize(end);
        return LineRead::kLine;
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return LineRead::kClosed;
    } else if (!WaitFor(fd, POLLIN, deadline)) {
      return LineRead::kLate;
    }
  }
  return LineRead::kLine;
}

// Whether the server at `address` accepts a connection and then fails to
// greet, or to answer the first round trip, before the deadline. libnats'
// own connect does not bound the wait for that answer, so a server is asked
// here first, on a connection of its own. Anything else (refused, closed, not
// a bus) is left to libnats to report.
bool Stalls(const std::string& address, Clock::time_point deadline) {
  std::string host, port, userinfo;
  if (!HostPort(address, &host, &port, &userinfo)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool stalls = false;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    bool connected = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      if (!WaitFor(fd, POLLOUT, deadline)) {
        close(fd);
        stalls = true;
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!connected) {
      close(fd);
      continue;
    }
    std::string line;
    LineRead r = ReadLine(fd, deadline, &line);
    if (r == LineRead::kLine && line.rfind("INFO", 0) == 0) {
      // The address's credentials go with it, so that a bus that checks them
      // sees a client like any other.
      json hello = {{"verbose", false}, {"pedantic", false}};
      size_t colon = userinfo.find(':');
      if (colon != std::string::npos) {
        hello["user"] = userinfo.substr(0, colon);
        hello["pass"] = userinfo.substr(colon + 1);
      } else if (!userinfo.empty()) {
        hello["auth_token"] = userinfo;
      }
      const std::string text = "CONNECT " + Dump(hello) + "\r\nPING\r\n";
      if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        r = ReadLine(fd, deadline, &line);  // any answer (PONG, or an error) will do
      }
    }
    close(fd);
    stalls = r == LineRead::kLate;
    break;
  }
  freeaddrinfo(found);
  return stalls;
}

// Signals the end of a subscription: its handler will not run again.
struct SubscriptionEnd {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

// A subscription to the query subject on one connection.
struct Serving {
  natsSubscription* sub = nullptr;
  SubscriptionEnd* end = nullptr;
  natsConnection* nc = nullptr;
};

// How long ending a subscription waits for its handler's last run.
constexpr std::chrono::seconds kLastAnswerWait{5};

// Unsubscribes and waits until the handler has run for the last time.
void EndServing(Serving s) {
  if (s.sub == nullptr) return;
  natsSubscription_Unsubscribe(s.sub);
  bool ended;
  {
    std::unique_lock<std::mutex> l(s.end->mu);
    ended = s.end->cv.wait_for(l, kLastAnswerWait, [&] { return s.end->done; });
  }
  natsSubscription_Destroy(s.sub);
  // A handler that never ended may still touch its end marker: keep it then.
  if (ended) delete s.end;
}

}  // namespace

namespace {

bool IsAddressSeparator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0; }

// The length of the scheme that begins `entry` at `at`: a name (a letter, then
// letters, digits, "+", "-" or "."), a colon and the slashes after it, in any
// letter case ("nats://", "TLS://"); a name the bus client knows may be
// followed by a single slash ("nats:/"). 0 when there is none. A name and a
// colon alone are not taken for a scheme: "user:pass@host" has none.
size_t SchemeLength(std::string_view entry, size_t at) {
  size_t i = at;
  if (i >= entry.size() || std::isalpha(static_cast<unsigned char>(entry[i])) == 0) return 0;
  while (i < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[i])) != 0 || entry[i] == '+' ||
                              entry[i] == '-' || entry[i] == '.'))
    ++i;
  const std::string_view name = entry.substr(at, i - at);
  if (i >= entry.size() || entry[i] != ':') return 0;
  size_t slashes = 0;
  while (i + 1 + slashes < entry.size() && entry[i + 1 + slashes] == '/') ++slashes;
  if (slashes >= 2) return i + 1 + slashes - at;
  if (slashes == 0) return 0;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "nats" || lower == "tls" || lower == "ws" || lower == "wss" ? i + 2 - at : 0;
}

// Whether `text` (what follows an entry's scheme, up to its path, when it
// has no "@") reads as a host with an optional port: a name or an address, or
// a bracketed IPv6 address, then at most one ":" and digits. Anything else
// ("u:secret") may be credentials whose host lies in a later entry.
bool LooksLikeHostPort(std::string_view text) {
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    text.remove_prefix(close + 1);
    if (text.empty()) return true;
    if (text.front() != ':') return false;
    text.remove_prefix(1);
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view port = text.substr(colon + 1);
  return std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string RedactAddress(const std::string& address) {
  // The entries of the list: runs of text between separators.
  struct Entry {
    size_t host;  // past the scheme (schemes in a row count as one: "nats://NATS://")
    size_t end;   // past the entry
    size_t at;    // the last "@", or npos
    bool scheme;  // whether it has one
  };
  std::vector<Entry> entries;
  bool any_scheme = false;
  for (size_t i = 0; i < address.size();) {
    if (IsAddressSeparator(address[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < address.size() && !IsAddressSeparator(address[end])) ++end;
    const std::string_view text = std::string_view(address).substr(0, end);
    size_t host = i;
    while (size_t n = SchemeLength(text, host)) host += n;
    size_t at = text.rfind('@');
    entries.push_back({host, end, at == std::string::npos || at < host ? std::string::npos : at, host > i});
    any_scheme = any_scheme || host > i;
    i = end;
  }
  // What lies between the scheme and the last "@" is credentials. An entry
  // with credentials but no scheme may be the tail of a password that holds
  // a separator: in a list whose entries carry schemes, it goes with every
  // entry before it back to the last one with a scheme; in a list without
  // any, with the entries before it that carry no "@". Either way no part
  // of such a password shows.
  struct Cut {
    size_t begin, end;  // the bytes replaced
    bool host_kept;     // an "@" and a host follow
  };
  std::vector<Cut> cuts;  // right to left
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i].at == std::string::npos) {
      // No "@": a scheme followed by what is no host and port is hidden
      // whole ("nats://u:secret,nats://more@bus" splits a password).
      const Entry& e = entries[i];
      const size_t path = address.find_first_of("/?#", e.host);
      const size_t stop = std::min(path == std::string::npos ? e.end : path, e.end);
      if (e.scheme && !LooksLikeHostPort(std::string_view(address).substr(e.host, stop - e.host))) {
        cuts.push_back({e.host, stop, false});
      }
      continue;
    }
    size_t first = i;
    if (any_scheme) {
      while (!entries[first].scheme && first > 0) --first;
    } else {
      while (first > 0 && entries[first - 1].at == std::string::npos) --first;
    }
    cuts.push_back({entries[first].host, entries[i].at, true});
    i = first;
  }
  std::string out;
  out.reserve(address.size());
  size_t copied = 0;
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    out.append(address, copied, it->begin - copied);
    const bool password = it->host_kept && address.find(':', it->begin) < it->end;
    out += password ? "***:***" : "***";
    copied = it->end;
  }
  out.append(address, copied, std::string::npos);
  return out;
}

namespace {

// The addresses as error texts show them: each redacted, joined by commas.
std::string Shown(const std::vector<std::string>& addrs) {
  std::string shown;
  for (const auto& a : addrs) shown += (shown.empty() ? "" : ",") + RedactAddress(a);
  return shown;
}

}  // namespace

// Every lock is held only while fields are read or written: connecting,
// subscribing, publishing and flushing run with none. A connection or a
// subscription being made is a state that others wait on (cv), until their
// own deadline.
struct NatsRegistry::Impl {
  Impl(const std::vector<std::string>& a, std::chrono::milliseconds qt)
      : addrs(a), shown(Shown(a)), query_timeout(qt) {}
  ~Impl();

  Result<natsConnection*> Connection(Clock::time_point deadline);
  Error Open(Clock::time_point deadline, natsConnection** out) const;
  Error StartServing(natsConnection* nc, Clock::time_point deadline);
  Error Announce(natsConnection* nc, const char* action, const Service& s) const;
  Result<std::vector<Service>> Query(const std::string& query, const std::string* name,
                                     const std::function<void(const Service&)>& on_answer = nullptr);
  void Answer(natsConnection* nc, const std::string& query, const char* reply);

  static void OnQuery(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure);
  static void OnSubscriptionEnd(void* closure);

  const std::vector<std::string> addrs;
  const std::string shown;  // the addresses as error texts show them
  const std::chrono::milliseconds query_timeout;

  std::mutex mu;               // guards the fields below, up to served_mu
  std::condition_variable cv;  // `connecting` or `subscribing` went false
  bool connecting = false;     // a thread is opening a connection
  uint64_t attempts = 0;       // connection attempts ended so far
  Error last_failure;          // of the last attempt, given to those who waited on it
  natsConnection* nc = nullptr;
  std::vector<natsConnection*> replaced;  // closed ones: a call may still hold them; destroyed with us
  bool subscribing = false;               // a thread is subscribing to the query subject
  Serving serving;

  std::mutex served_mu;  // guards served; never held with mu
  std::vector<Service> served;
};

NatsRegistry::Impl::~Impl() {
  // No other call is running: only the query handler may be, on a thread of libnats.
  EndServing(serving);
  for (natsConnection* c : replaced) natsConnection_Destroy(c);
  if (nc != nullptr) natsConnection_Destroy(nc);
}

void NatsRegistry::Impl::OnSubscriptionEnd(void* closure) {
  auto* end = static_cast<SubscriptionEnd*>(closure);
  std::lock_guard<std::mutex> l(end->mu);
  end->done = true;
  end->cv.notify_all();
}

void NatsRegistry::Impl::OnQuery(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto* impl = static_cast<Impl*>(closure);
  const char* reply = natsMsg_GetReply(msg);
  if (reply != nullptr && *reply != '\0') {
    impl->Answer(nc, std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), reply);
  }
  natsMsg_Destroy(msg);
}

Result<natsConnection*> NatsRegistry::Impl::Connection(Clock::time_point deadline) {
  std::unique_lock<std::mutex> l(mu);
  while (true) {
    if (connecting) {
      // Another call is connecting: its outcome is ours.
      const uint64_t seen = attempts;
      if (!cv.wait_until(l, deadline, [&] { return !connecting; })) {
        return NatsError(("cannot connect to " + shown).c_str(), NATS_TIMEOUT);
      }
      if (nc == nullptr && attempts != seen) return last_failure;
      continue;
    }
    if (nc != nullptr) {
      natsConnection* current = nc;
      l.unlock();
      natsConnStatus st = natsConnection_Status(current);
      if (st == NATS_CONN_STATUS_CONNECTED) return current;
      if (st != NATS_CONN_STATUS_CLOSED) return Error::New("nats: not connected to " + shown);
      // Closed for good: connect afresh. A call still running on the old
      // connection keeps its pointer, so the old one is destroyed with us.
      l.lock();
      if (nc == current) {
        replaced.push_back(current);
        nc = nullptr;
      }
      continue;
    }
    connecting = true;
    l.unlock();
    natsConnection* fresh = nullptr;
    Error err = Open(deadline, &fresh);
    l.lock();
    connecting = false;
    ++attempts;
    last_failure = err;
    if (!err) nc = fresh;
    cv.notify_all();
    if (err) return err;
    return fresh;
  }
}

namespace {

// What PrepareClientLibrary started, and whether it is over. Its thread is
// detached: a command that looks nothing up may leave while it runs. Never
// destroyed, for that thread.
struct LibraryPreparation {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
};

LibraryPreparation& Preparation() {
  static auto* p = new LibraryPreparation;
  return *p;
}

// Waits until the preparation, if one started, is over.
void AwaitClientLibrary() {
  LibraryPreparation& p = Preparation();
  std::unique_lock<std::mutex> l(p.mu);
  p.cv.wait(l, [&] { return !p.started || p.done; });
}

}  // namespace

void PrepareClientLibrary() {
  LibraryPreparation& p = Preparation();
  {
    std::lock_guard<std::mutex> l(p.mu);
    if (p.started) return;
    p.started = true;
  }
  try {
    std::thread([] {
      // A failure shows again, with its reason, when the connection opens
      // the library itself.
      [[maybe_unused]] const natsStatus s = nats_Open(-1);
      LibraryPreparation& p = Preparation();
      std::lock_guard<std::mutex> l(p.mu);
      p.done = true;
      p.cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the first connection sets the library up itself.
    std::lock_guard<std::mutex> l(p.mu);
    p.started = false;
  }
}

Error NatsRegistry::Impl::Open(Clock::time_point deadline, natsConnection** out) const {
  // Servers that stall are left out; each gets its share of what is left.
  std::vector<const char*> servers;
  for (size_t i = 0; i < addrs.size(); ++i) {
    auto share = (deadline - Clock::now()) / static_cast<int64_t>(addrs.size() - i);
    if (!Stalls(addrs[i], Clock::now() + share)) servers.push_back(addrs[i].c_str());
  }
  const std::string what = "cannot connect to " + shown;
  if (servers.empty()) return NatsError(what.c_str(), NATS_TIMEOUT);
  AwaitClientLibrary();
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  if (s != NATS_OK) return NatsError("options", s);
  s = natsOptions_SetServers(opts, servers.data(), static_cast<int>(servers.size()));
  if (s == NATS_OK) s = natsOptions_SetNoRandomize(opts, true);
  if (s == NATS_OK) s = natsOptions_SetTimeout(opts, Left(deadline));
  if (s == NATS_OK) s = natsConnection_Connect(out, opts);
  natsOptions_Destroy(opts);
  return s == NATS_OK ? Error() : NatsError(what.c_str(), s);
}

Error NatsRegistry::Impl::StartServing(natsConnection* conn, Clock::time_point deadline) {
  Serving stale;
  {
    std::unique_lock<std::mutex> l(mu);
    if (!cv.wait_until(l, deadline, [&] { return !subscribing; })) return NatsError("subscribe", NATS_TIMEOUT);
    if (serving.sub != nullptr && serving.nc == conn) return Error();
    stale = std::exchange(serving, Serving{});  // on a connection that was replaced
    subscribing = true;
  }
  EndServing(stale);
  Serving fresh{nullptr, new SubscriptionEnd, conn};
  natsStatus s = natsConnection_Subscribe(&fresh.sub, conn, kQuerySubject, OnQuery, this);
  bool end_set = false;
  if (s == NATS_OK) s = natsSubscription_SetOnCompleteCB(fresh.sub, OnSubscriptionEnd, fresh.end);
  if (s == NATS_OK) end_set = true;
  if (s == NATS_OK) s = natsConnection_FlushTimeout(conn, kBusTimeout.count());
  if (s != NATS_OK) {
    if (end_set) {
      EndServing(fresh);
    } else {
      if (fresh.sub != nullptr) {
        natsSubscription_Unsubscribe(fresh.sub);
        natsSubscription_Destroy(fresh.sub);
      }
      delete fresh.end;
    }
    fresh = Serving{};
  }
  std::lock_guard<std::mutex> l(mu);
  subscribing = false;
  serving = fresh;
  cv.notify_all();
  return s == NATS_OK ? Error() : NatsError("subscribe", s);
}

void NatsRegistry::Impl::Answer(natsConnection* conn, const std::string& query, const char* reply) {
  nlohmann::json q = nlohmann::json::parse(query, nullptr, /*allow_exceptions=*/false);
  if (!q.is_object()) return;
  std::string action = TextOf(q, "action");
  std::string name = TextOf(q, "service");
  std::vector<Service> answers;
  {
    std::lock_guard<std::mutex> l(served_mu);
    for (const auto& s : served) {
      if (action == "list" || (action == "get" && s.name == name)) answers.push_back(s);
    }
  }
  for (const auto& s : answers) natsConnection_PublishString(conn, reply, EncodeService(s).c_str());
}

Error NatsRegistry::Impl::Announce(natsConnection* conn, const char* action, const Service& s) const {
  json j;
  j["action"] = action;
  j["service"] = ServiceJson(s);
  natsStatus st = natsConnection_PublishString(conn, kWatchSubject, Dump(j).c_str());
  if (st == NATS_OK) st = natsConnection_FlushTimeout(conn, kBusTimeout.count());
  return st == NATS_OK ? Error() : NatsError("announce", st);
}

Result<std::vector<Service>> NatsRegistry::Impl::Query(const std::string& query, const std::string* name,
                                                       const std::function<void(const Service&)>& on_answer) {
  auto c = Connection(Clock::now() + kBusTimeout);
  if (!c.ok()) return c.error();
  natsConnection* conn = *c;
  natsInbox* inbox = nullptr;
  natsStatus s = natsInbox_Create(&inbox);
  if (s != NATS_OK) return NatsError("inbox", s);
  natsSubscription* sub = nullptr;
  s = natsConnection_SubscribeSync(&sub, conn, inbox);
  Clock::time_point end = Clock::now() + query_timeout;
  if (s == NATS_OK) s = natsConnection_PublishRequestString(conn, kQuerySubject, inbox, query.c_str());
  // The round trip proves the bus is there: a lost server is an error, not an
  // empty answer.
  if (s == NATS_OK) s = natsConnection_FlushTimeout(conn, kBusTimeout.count());
  std::vector<Service> found;
  Error err;
  if (s != NATS_OK) {
    err = NatsError("query", s);
  } else {
    while (true) {
      Clock::time_point now = Clock::now();
      // The subscription waits in whole milliseconds: the window's last
      // fraction of one is slept to its end, then what came meanwhile is
      // taken from the queue below, so the window closes when it ends, not
      // up to a millisecond later.
      if (now < end && end - now < std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(end);
        now = Clock::now();
      }
      auto left = std::chrono::floor<std::chrono::milliseconds>(end - now).count();
      const bool over = now >= end;
      if (over) {
        // The window is over; answers that came in time may still be queued
        // (the round trip above can outlast the window on a busy machine).
        uint64_t queued = 0;
        if (natsSubscription_QueuedMsgs(sub, &queued) != NATS_OK || queued == 0) break;
        left = 1;
      }
      natsMsg* msg = nullptr;
      const natsStatus next = natsSubscription_NextMsg(&msg, sub, left);
      // A wait that ended before the window did leaves its rest to the next.
      if (next == NATS_TIMEOUT && !over) continue;
      if (next != NATS_OK) break;
      if (!natsMsg_IsNoResponders(msg)) {
        auto svc = DecodeService(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
        if (svc.ok() && (name == nullptr || svc->name == *name)) {
          Merge(&found, *svc);
          // Answers that arrive meanwhile wait in the subscription and still
          // count when they came within the window.
          if (on_answer) on_answer(*svc);
        }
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

NatsRegistry::NatsRegistry(std::vector<std::string> addrs, std::chrono::milliseconds query_timeout)
    : addrs_(NormaliseAddresses(addrs)), impl_(std::make_unique<Impl>(addrs_, query_timeout)) {}

NatsRegistry::~NatsRegistry() = default;

Error NatsRegistry::Register(const Service& service) {
  {
    std::lock_guard<std::mutex> l(impl_->served_mu);
    Merge(&impl_->served, service);
  }
  const Clock::time_point deadline = Clock::now() + kBusTimeout;
  auto nc = impl_->Connection(deadline);
  Error err = nc.ok() ? impl_->StartServing(*nc, deadline) : nc.error();
  if (!err) err = impl_->Announce(*nc, "create", service);
  if (err) {
    std::lock_guard<std::mutex> l(impl_->served_mu);
    Remove(&impl_->served, service);
  }
  return err;
}

Error NatsRegistry::Deregister(const Service& service) {
  {
    std::lock_guard<std::mutex> l(impl_->served_mu);
    Remove(&impl_->served, service);
  }
  auto nc = impl_->Connection(Clock::now() + kBusTimeout);
  if (!nc.ok()) return nc.error();
  return impl_->Announce(*nc, "delete", service);
}

Result<std::vector<Service>> NatsRegistry::GetService(const std::string& name) {
  return LookupService(name, nullptr);
}

Result<std::vector<Service>> NatsRegistry::LookupService(const std::string& name,
                                                         const std::function<void(const Service&)>& on_answer) {
  json q;
  q["action"] = "get";
  q["service"] = name;
  // A name with invalid UTF-8 is written with replacement characters rather
  // than failing the encoder.
  return impl_->Query(Dump(q), &name, on_answer);
}

Result<std::vector<Service>> NatsRegistry::ListServices() {
  auto r = impl_->Query(R"({"action":"list"})", nullptr);
  if (!r.ok() && r.error().Is(ErrNotFound())) return std::vector<Service>{};
  return r;
}

std::shared_ptr<NatsRegistry> NewRegistry(std::vector<std::string> addrs) {
  return std::make_shared<NatsRegistry>(std::move(addrs));
}

}  // namespace dorvu::micro::registry::nats
