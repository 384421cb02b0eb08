// Bucket notification records: the configuration model that mirrors the
// "NotificationConfiguration" document (targets by ARN text, their event
// types and key filters) with the operations that add and remove targets,
// and the event records that the notification listener decodes, one JSON
// line per message.
//
// Plain values with no locking: one user at a time. A configuration's filter
// is shared between copies of it (copies of a configuration point at the
// same filter object), which is what the conflict rule of AddTopic compares.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"

namespace dorvu::s3 {

// The parts of an Amazon Resource Name.
struct Arn {
  std::string Partition, Service, Region, AccountID, Resource;
  // "arn:" Partition ":" Service ":" Region ":" AccountID ":" Resource.
  std::string String() const;
};
Arn NewArn(std::string partition, std::string service, std::string region, std::string accountID,
           std::string resource);

using NotificationEventType = std::string;

struct FilterRule {
  std::string Name;
  std::string Value;
  bool operator==(const FilterRule&) const = default;
};
struct S3Key {
  std::vector<FilterRule> FilterRules;
};
struct Filter {
  s3::S3Key S3Key;
};

// One notification target.
struct NotificationConfig {
  std::string ID;  // "Id", left out when empty
  s3::Arn Arn;     // not in the document; gives the target text when added
  std::vector<NotificationEventType> Events;
  std::shared_ptr<s3::Filter> Filter;  // none: no "Filter" element

  // Appends, in order, duplicates kept.
  void AddEvents(const std::vector<NotificationEventType>& events);
  // Sets the one "prefix" ("suffix") rule: the first rule of that name is
  // replaced in place, else the rule is appended. Creates the filter when
  // there is none.
  void AddFilterPrefix(std::string prefix);
  void AddFilterSuffix(std::string suffix);
};

struct TopicConfig : NotificationConfig {
  std::string Topic;
};
struct QueueConfig : NotificationConfig {
  std::string Queue;
};
struct LambdaConfig : NotificationConfig {
  std::string Lambda;  // element "CloudFunction"
};

// The whole notification configuration of a bucket.
struct BucketNotification {
  std::vector<LambdaConfig> LambdaConfigs;
  std::vector<TopicConfig> TopicConfigs;
  std::vector<QueueConfig> QueueConfigs;

  // False (and nothing changed) when an entry for the same target text and
  // the very same filter object (or both without filter) already holds one of
  // the new entry's event types.
  bool AddTopic(NotificationConfig topicConfig);
  bool AddQueue(NotificationConfig queueConfig);
  bool AddLambda(NotificationConfig lambdaConfig);
  // Removes every entry for the target text of `arn`.
  void RemoveTopicByArn(const Arn& arn);
  void RemoveQueueByArn(const Arn& arn);
  void RemoveLambdaByArn(const Arn& arn);

  // The document, without declaration or indentation.
  std::string MarshalXML() const;
  // Reads a "NotificationConfiguration" root of any namespace; elements not
  // named here are ignored.
  Error UnmarshalXML(const pugi::xml_node& root);
};

struct Identity {
  std::string PrincipalID;  // "principalId"
};

struct BucketMeta {
  std::string Name;         // "name"
  Identity OwnerIdentity;   // "ownerIdentity"
  std::string ARN;          // "arn"
};

struct ObjectMeta {
  std::string Key;        // "key"
  int64_t Size = 0;       // "size"
  std::string ETag;       // "eTag"
  std::string VersionID;  // "versionId"
  std::string Sequencer;  // "sequencer"
};

struct EventMeta {
  std::string SchemaVersion;    // "s3SchemaVersion"
  std::string ConfigurationID;  // "configurationId"
  BucketMeta Bucket;            // "bucket"
  ObjectMeta Object;            // "object"
};

struct SourceInfoMeta {
  std::string Host;       // "host"
  std::string Port;       // "port", a text
  std::string UserAgent;  // "userAgent"
};

// One S3 event record as the server sends it.
struct NotificationEvent {
  std::string EventVersion;  // "eventVersion"
  std::string EventSource;   // "eventSource"
  std::string AwsRegion;     // "awsRegion"
  std::string EventTime;     // "eventTime", not parsed
  std::string EventName;     // "eventName"
  Identity UserIdentity;     // "userIdentity"
  std::map<std::string, std::string> RequestParameters;  // "requestParameters"
  std::map<std::string, std::string> ResponseElements;   // "responseElements"
  EventMeta S3;                                           // "s3"
  SourceInfoMeta Source;                                  // "source"

  // The record as one JSON object with the member names above; the
  // object's "size" is left out when 0, "eTag" and "versionId" when empty.
  std::string MarshalJSON() const;
};

// One message of the listener: records, or (alone) the error that ended it.
struct NotificationInfo {
  std::vector<NotificationEvent> Records;
  Error Err;
};

// Decodes one line of a listen stream. Member names match in any letter
// case; a line that is not JSON, not an object (or null), or whose members do
// not fit the record's types is an error (such a line carries no message).
Result<NotificationInfo> decodeNotificationLine(std::string_view line);

}  // namespace dorvu::s3
