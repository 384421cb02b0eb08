/*
 * Converts between in-memory notification settings and their XML document, and between event
 * records and JSON. On the settings side, the add and remove methods for topics, queues and
 * functions share templates that differ only in which member holds the target text, and one writer
 * and one reader serve the three XML element kinds. On the event side, a line is parsed to a JSON
 * tree, then overloaded decoders walk it downwards, each naming its members in a table and passing
 * a false result up until the line is refused. The two sides share no state.
 */
#include "s3client/notification.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "s3client/pkg/set/stringset.h"
#include "s3client/utils.h"
#include "s3client/xml_encode.h"

namespace dorvu::s3 {
namespace {

using json = nlohmann::json;

// ---- configuration model ----

void setRule(NotificationConfig& c, const char* name, std::string value) {
  // An existing filter is edited in place, so other copies of this configuration that point at the
  // same object see the new rule too, including entries already added to a bucket's lists.
  if (c.Filter == nullptr) c.Filter = std::make_shared<s3::Filter>();
  std::vector<FilterRule>& rules = c.Filter->S3Key.FilterRules;
  FilterRule rule{name, std::move(value)};
  for (FilterRule& r : rules) {
    if (r.Name == name) {
      // Replacing in the same slot keeps the rule order: with prefix "a/" then suffix ".jpg",
      // setting prefix "b/" gives "b/" then ".jpg".
      r = std::move(rule);
      return;
    }
  }
  rules.push_back(std::move(rule));
}

// `target` is a pointer to the member that holds the target text, which lets one body serve the
// three entry types. The new entry is built in full first, and the list is touched only once no
// held entry conflicts.
template <class Entry, class Member>
bool addTarget(std::vector<Entry>& list, Member target, NotificationConfig config) {
  Entry entry;
  static_cast<NotificationConfig&>(entry) = std::move(config);
  // The target text is derived from Arn here, once; changing the entry's Arn later does not change
  // what is written or compared.
  entry.*target = entry.Arn.String();
  for (const Entry& held : list) {
    // Filter is a shared_ptr, so this compares addresses and not rules: two filters built
    // separately with equal rules never conflict, while two entries without a filter do compare
    // equal.
    if (held.*target != entry.*target || held.Filter != entry.Filter) continue;
    set::StringSet a, b;
    for (const auto& e : held.Events) a.Add(e);
    for (const auto& e : entry.Events) b.Add(e);
    // One shared event type is enough to refuse: held {A, B} against new {B, C} meets in B. An
    // entry with no events meets nothing and is appended.
    if (!a.Intersection(b).IsEmpty()) return false;
  }
  list.push_back(std::move(entry));
  return true;
}

// Matches on the stored text and not on the Arn member, which stays empty in entries read from
// XML, so those can be removed as well.
template <class Entry, class Member>
void removeTarget(std::vector<Entry>& list, Member target, const Arn& arn) {
  const std::string text = arn.String();
  std::erase_if(list, [&](const Entry& e) { return e.*target == text; });
}

// Elements go out in a fixed order: Id, the events, the filter, then the target. `name` is the
// element that wraps the entry and `targetName` the one that holds `target`.
void writeConfig(pugi::xml_node parent, const char* name, const NotificationConfig& c, const char* targetName,
                 const std::string& target) {
  pugi::xml_node n = parent.append_child(name);
  if (!c.ID.empty()) xmlAppendText(n, "Id", c.ID);
  for (const auto& e : c.Events) xmlAppendText(n, "Event", e);
  // The test is on the pointer, so a filter that exists but has no rules is still written, as a
  // Filter with an empty S3Key.
  if (c.Filter != nullptr) {
    pugi::xml_node key = n.append_child("Filter").append_child("S3Key");
    for (const FilterRule& r : c.Filter->S3Key.FilterRules) {
      pugi::xml_node rule = key.append_child("FilterRule");
      xmlAppendText(rule, "Name", r.Name);
      xmlAppendText(rule, "Value", r.Value);
    }
  }
  xmlAppendText(n, targetName, target);
}

// Drops a namespace prefix, so "x:Topic" gives "Topic" and "Topic" stays as it is. The view points
// into the node's own name and must not outlive the document or a rename of the node.
std::string_view localName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Calls `f` in document order for direct children only; text, comments and other nodes that are
// not elements are skipped.
template <class F>
void eachChild(const pugi::xml_node& n, std::string_view name, F&& f) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && localName(c) == name) f(c);
  }
}

// Events add up, while a repeated Id, Filter or target element overrides the earlier one. Arn is
// not filled in, so only `target` identifies an entry that was read.
void readConfig(const pugi::xml_node& n, NotificationConfig& c, std::string_view targetName, std::string& target) {
  for (pugi::xml_node child : n.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = localName(child);
    if (name == "Id") {
      c.ID = xmlText(child);
    } else if (name == "Event") {
      c.Events.push_back(xmlText(child));
    } else if (name == "Filter") {
      c.Filter = std::make_shared<s3::Filter>();
      eachChild(child, "S3Key", [&](const pugi::xml_node& key) {
        eachChild(key, "FilterRule", [&](const pugi::xml_node& rule) {
          FilterRule r;
          // A rule lacking a Name or Value element is still kept, with that part empty.
          eachChild(rule, "Name", [&](const pugi::xml_node& v) { r.Name = xmlText(v); });
          eachChild(rule, "Value", [&](const pugi::xml_node& v) { r.Value = xmlText(v); });
          c.Filter->S3Key.FilterRules.push_back(std::move(r));
        });
      });
    } else if (name == targetName) {
      target = xmlText(child);
    }
  }
}

// ---- event records (JSON) ----

bool equalFold(std::string_view a, std::string_view b) {
  // The size test must come first, since std::equal with one end iterator would read past a
  // shorter `b`. The casts matter too: std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Each decoder leaves the target as it is for a JSON null and answers false
// when the value does not fit.
bool decode(const json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// The parser stores non-negative integers as unsigned, so they are range-checked before the cast:
// 9223372036854775807 fits, 9223372036854775808 is refused. Fractions and texts such as "5" are
// refused as well.
bool decode(const json& v, int64_t& out) {
  if (v.is_null()) return true;
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

// A null member value becomes an empty string under its key, unlike a null for the whole map,
// which changes nothing. Keys already in `out` stay unless overwritten.
bool decode(const json& v, std::map<std::string, std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (const auto& [k, val] : v.items()) {
    std::string s;
    if (!val.is_null() && !val.is_string()) return false;
    if (val.is_string()) s = val.get<std::string>();
    out[k] = std::move(s);
  }
  return true;
}

// A record of named members: `fields` maps each member name to its decoder.
using Field = std::pair<const char*, std::function<bool(const json&)>>;
// Unknown members are ignored, so additions to the message do not break decoding. On false, fields
// decoded before the bad member keep their new values, so callers must drop the target.
bool decodeObject(const json& v, const std::vector<Field>& fields) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (const auto& [k, val] : v.items()) {
    const Field* match = nullptr;
    for (const Field& f : fields) {
      // An exact name ends the search and beats a match that differs only in case; without one,
      // the first such match counts. If an object holds both "Key" and "key", both are decoded
      // into the same field, and "key" wins because the JSON object iterates in sorted order.
      if (k == f.first) {
        match = &f;
        break;
      }
      if (match == nullptr && equalFold(k, f.first)) match = &f;
    }
    if (match != nullptr && !match->second(val)) return false;
  }
  return true;
}

// Holds a reference, so the target must outlive the returned function; the field tables here are
// used up within one return statement. Only the decoders declared above are visible to this
// template, as argument-dependent lookup does not reach into the unnamed namespace, which is why
// nested records use lambdas in the tables.
template <class T>
std::function<bool(const json&)> into(T& target) {
  return [&target](const json& v) { return decode(v, target); };
}

bool decode(const json& v, Identity& out) { return decodeObject(v, {{"principalId", into(out.PrincipalID)}}); }

bool decode(const json& v, BucketMeta& out) {
  return decodeObject(v, {{"name", into(out.Name)},
                          {"ownerIdentity", [&](const json& j) { return decode(j, out.OwnerIdentity); }},
                          {"arn", into(out.ARN)}});
}

bool decode(const json& v, ObjectMeta& out) {
  return decodeObject(v, {{"key", into(out.Key)},
                          {"size", into(out.Size)},
                          {"eTag", into(out.ETag)},
                          {"versionId", into(out.VersionID)},
                          {"sequencer", into(out.Sequencer)}});
}

bool decode(const json& v, EventMeta& out) {
  return decodeObject(v, {{"s3SchemaVersion", into(out.SchemaVersion)},
                          {"configurationId", into(out.ConfigurationID)},
                          {"bucket", [&](const json& j) { return decode(j, out.Bucket); }},
                          {"object", [&](const json& j) { return decode(j, out.Object); }}});
}

bool decode(const json& v, SourceInfoMeta& out) {
  return decodeObject(v, {{"host", into(out.Host)}, {"port", into(out.Port)}, {"userAgent", into(out.UserAgent)}});
}

bool decode(const json& v, NotificationEvent& out) {
  return decodeObject(v, {{"eventVersion", into(out.EventVersion)},
                          {"eventSource", into(out.EventSource)},
                          {"awsRegion", into(out.AwsRegion)},
                          {"eventTime", into(out.EventTime)},
                          {"eventName", into(out.EventName)},
                          {"userIdentity", [&](const json& j) { return decode(j, out.UserIdentity); }},
                          {"requestParameters", into(out.RequestParameters)},
                          {"responseElements", into(out.ResponseElements)},
                          {"s3", [&](const json& j) { return decode(j, out.S3); }},
                          {"source", [&](const json& j) { return decode(j, out.Source); }}});
}

// Builds a separate list and assigns it only when each item has decoded, so a bad item leaves
// `out` untouched. A null item yields a record with default values.
bool decodeRecords(const json& v, std::vector<NotificationEvent>& out) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  std::vector<NotificationEvent> records;
  for (const json& item : v) {
    NotificationEvent e;
    if (!decode(item, e)) return false;
    records.push_back(std::move(e));
  }
  out = std::move(records);
  return true;
}

json identityJSON(const Identity& i) { return json{{"principalId", i.PrincipalID}}; }

json mapJSON(const std::map<std::string, std::string>& m) {
  // Starting from an explicit object makes an empty map come out as {} and not as null.
  json out = json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

}  // namespace

std::string NotificationEvent::MarshalJSON() const {
  json object = {{"key", S3.Object.Key}};
  if (S3.Object.Size != 0) object["size"] = S3.Object.Size;
  if (!S3.Object.ETag.empty()) object["eTag"] = S3.Object.ETag;
  if (!S3.Object.VersionID.empty()) object["versionId"] = S3.Object.VersionID;
  object["sequencer"] = S3.Object.Sequencer;
  json bucket = {{"name", S3.Bucket.Name},
                 {"ownerIdentity", identityJSON(S3.Bucket.OwnerIdentity)},
                 {"arn", S3.Bucket.ARN}};
  json out = {{"eventVersion", EventVersion},
              {"eventSource", EventSource},
              {"awsRegion", AwsRegion},
              {"eventTime", EventTime},
              {"eventName", EventName},
              {"userIdentity", identityJSON(UserIdentity)},
              {"requestParameters", mapJSON(RequestParameters)},
              {"responseElements", mapJSON(ResponseElements)},
              {"s3", {{"s3SchemaVersion", S3.SchemaVersion},
                      {"configurationId", S3.ConfigurationID},
                      {"bucket", std::move(bucket)},
                      {"object", std::move(object)}}},
              {"source", {{"host", Source.Host}, {"port", Source.Port}, {"userAgent", Source.UserAgent}}}};
  // Indent -1 keeps the text on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Empty parts keep their colons: "aws", "sqs", "", "" and "q" give "arn:aws:sqs:::q".
std::string Arn::String() const {
  return "arn:" + Partition + ":" + Service + ":" + Region + ":" + AccountID + ":" + Resource;
}

Arn NewArn(std::string partition, std::string service, std::string region, std::string accountID,
           std::string resource) {
  return Arn{std::move(partition), std::move(service), std::move(region), std::move(accountID),
             std::move(resource)};
}

void NotificationConfig::AddEvents(const std::vector<NotificationEventType>& events) {
  Events.insert(Events.end(), events.begin(), events.end());
}
void NotificationConfig::AddFilterPrefix(std::string prefix) { setRule(*this, "prefix", std::move(prefix)); }
void NotificationConfig::AddFilterSuffix(std::string suffix) { setRule(*this, "suffix", std::move(suffix)); }

bool BucketNotification::AddTopic(NotificationConfig c) { return addTarget(TopicConfigs, &TopicConfig::Topic, std::move(c)); }
bool BucketNotification::AddQueue(NotificationConfig c) { return addTarget(QueueConfigs, &QueueConfig::Queue, std::move(c)); }
bool BucketNotification::AddLambda(NotificationConfig c) {
  return addTarget(LambdaConfigs, &LambdaConfig::Lambda, std::move(c));
}
void BucketNotification::RemoveTopicByArn(const Arn& arn) { removeTarget(TopicConfigs, &TopicConfig::Topic, arn); }
void BucketNotification::RemoveQueueByArn(const Arn& arn) { removeTarget(QueueConfigs, &QueueConfig::Queue, arn); }
void BucketNotification::RemoveLambdaByArn(const Arn& arn) {
  removeTarget(LambdaConfigs, &LambdaConfig::Lambda, arn);
}

std::string BucketNotification::MarshalXML() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("NotificationConfiguration");
  for (const auto& c : LambdaConfigs) writeConfig(root, "CloudFunctionConfiguration", c, "CloudFunction", c.Lambda);
  for (const auto& c : TopicConfigs) writeConfig(root, "TopicConfiguration", c, "Topic", c.Topic);
  for (const auto& c : QueueConfigs) writeConfig(root, "QueueConfiguration", c, "Queue", c.Queue);
  return xmlEncodeDocument(doc);
}

// Entries are appended to whatever the lists already hold, without the conflict check that adding
// applies. The root's name is tested before anything is read, so a wrong root changes nothing.
Error BucketNotification::UnmarshalXML(const pugi::xml_node& root) {
  if (localName(root) != "NotificationConfiguration") {
    return Error::New("expected element type <NotificationConfiguration> but have <" + std::string(root.name()) +
                      ">");
  }
  eachChild(root, "CloudFunctionConfiguration", [&](const pugi::xml_node& n) {
    LambdaConfig c;
    readConfig(n, c, "CloudFunction", c.Lambda);
    LambdaConfigs.push_back(std::move(c));
  });
  eachChild(root, "TopicConfiguration", [&](const pugi::xml_node& n) {
    TopicConfig c;
    readConfig(n, c, "Topic", c.Topic);
    TopicConfigs.push_back(std::move(c));
  });
  eachChild(root, "QueueConfiguration", [&](const pugi::xml_node& n) {
    QueueConfig c;
    readConfig(n, c, "Queue", c.Queue);
    QueueConfigs.push_back(std::move(c));
  });
  return Error();
}

Result<NotificationInfo> decodeNotificationLine(std::string_view line) {
  // With exceptions off, bad input, an empty line included, yields a discarded value that the next
  // line tests.
  json v = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return Error::New("notification line is not JSON");
  NotificationInfo info;
  // A null line or an object without known members passes and gives an empty message. An "Err"
  // member is accepted only as null; any other value makes the line an error, so `info.Err` is
  // never set here.
  bool fits = decodeObject(v, {{"Records", [&](const json& j) { return decodeRecords(j, info.Records); }},
                               {"Err", [](const json& j) { return j.is_null(); }}});
  if (!fits) return Error::New("notification line is not a notification message");
  return info;
}

}  // namespace dorvu::s3
