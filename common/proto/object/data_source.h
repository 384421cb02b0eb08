// Hand-written operations of the data-source configuration messages: the
// network address of a data source's object server and of an object server,
// the getters that accept an absent message, and the name-to-value tables of
// the package's enumerations under their registered names.
//
// Validation is the generic walker's (validator::Validate): the only rule is
// the length limit of DataSource.Name, declared in object.proto. The text
// forms (dorvu::protoutil::CompactText and the JSON of log fields) never
// write ApiSecret or EncryptionKey. The S3 client of a data source is made by
// object::CreateClient (s3client/data_source.h), above this layer.
//
// Plain functions over the messages; as thread-safe as reading the message.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/map.h>

#include "object.pb.h"

namespace object {

// "host:port" of the object server: ObjectsHost (RunningHost), ":" and the
// port in decimal. An IPv6 literal host is bracketed ("[::1]:9000") so the
// address stays a valid endpoint; any other host, an empty one included, is
// written as it is.
std::string BuildUrl(const DataSource& ds);
std::string BuildUrl(const VessaConfig& vc);

// The registered names of the package's message types, in their declared
// order ("object.CleanResourcesRequest", ...), and of its enumerations
// ("object.StorageType", "object.EncryptionMode",
// "object.DataSourceEvent_DSEventType").
const std::vector<std::string>& RegisteredMessageNames();
const std::vector<std::string>& RegisteredEnumNames();
// The name-to-value table of an enumeration by its registered name; null for
// a name that is not one of them.
const std::map<std::string, int32_t>* EnumValueMap(std::string_view registeredName);

// ---- Getters that accept an absent message: the field, or its type's zero
// value (empty text, 0, false, an empty map, no message) ----
using TextMap = google::protobuf::Map<std::string, std::string>;

bool GetSuccess(const CleanResourcesResponse* m);
const std::string& GetMessage(const CleanResourcesResponse* m);

const std::string& GetName(const DataSource* m);
bool GetDisabled(const DataSource* m);
StorageType GetStorageType(const DataSource* m);
const TextMap& GetStorageConfiguration(const DataSource* m);
const std::string& GetObjectsServiceName(const DataSource* m);
const std::string& GetObjectsHost(const DataSource* m);
int32_t GetObjectsPort(const DataSource* m);
bool GetObjectsSecure(const DataSource* m);
const std::string& GetObjectsBucket(const DataSource* m);
const std::string& GetObjectsBaseFolder(const DataSource* m);
const std::string& GetApiKey(const DataSource* m);
const std::string& GetApiSecret(const DataSource* m);
const std::string& GetPeerAddress(const DataSource* m);
bool GetWatch(const DataSource* m);
EncryptionMode GetEncryptionMode(const DataSource* m);
const std::string& GetEncryptionKey(const DataSource* m);
const std::string& GetVersioningPolicyName(const DataSource* m);
int32_t GetCreationDate(const DataSource* m);
int32_t GetLastSynchronizationDate(const DataSource* m);

const std::string& GetName(const VessaConfig* m);
StorageType GetStorageType(const VessaConfig* m);
const std::string& GetRunningHost(const VessaConfig* m);
bool GetRunningSecure(const VessaConfig* m);
int32_t GetRunningPort(const VessaConfig* m);
const std::string& GetApiKey(const VessaConfig* m);
const std::string& GetApiSecret(const VessaConfig* m);
const std::string& GetEndpointUrl(const VessaConfig* m);
const std::string& GetLocalFolder(const VessaConfig* m);
const std::string& GetPeerAddress(const VessaConfig* m);
const TextMap& GetGatewayConfiguration(const VessaConfig* m);

DataSourceEvent_DSEventType GetType(const DataSourceEvent* m);
const std::string& GetName(const DataSourceEvent* m);
// Null when the event or its Config is absent.
const DataSource* GetConfig(const DataSourceEvent* m);

const VessaConfig* GetVessaConfig(const GetVessaConfigResponse* m);
const DataSource* GetDataSource(const GetDataSourceConfigResponse* m);

}  // namespace object
