/*
 * Reads data-source messages without changing them. Addresses are put together from the host and
 * port fields, while the name lists and value tables are drawn from the protobuf descriptors on
 * first use and then kept for the life of the program. Scalar, text and map getters go through one
 * helper that swaps a null message for the type's default instance; getters of nested messages
 * return null instead, so their results can be passed straight to the other getters.
 */
#include "common/proto/object/data_source.h"

#include <google/protobuf/descriptor.h>

namespace object {
namespace {

// The message itself, or its type's default instance (every field at its
// zero value) when absent.
template <class M>
const M& Or(const M* m) {
  // The default instance lives as long as the program, so getters can return references into it. A
  // reference into a given message is good only while that message lives and the field is left
  // alone.
  return m != nullptr ? *m : M::default_instance();
}

// The host must come without a port, since any colon in it is taken as the mark of an IPv6
// literal. The port is not range-checked: 0 gives ":0".
std::string HostPort(const std::string& host, int32_t port) {
  // An IPv6 literal holds a colon; a host already in brackets stays as it is.
  bool bracket = host.find(':') != std::string::npos && !host.starts_with('[');
  return (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The registered name of an enumeration: a nested one is named after its
// message, joined by "_" ("object.DataSourceEvent_DSEventType").
std::string RegisteredName(const google::protobuf::EnumDescriptor* e) {
  std::string name = e->name();
  // Walks outwards and prepends each enclosing message, so DSEventType becomes
  // DataSourceEvent_DSEventType. The descriptor's own full_name would join them with a dot, which
  // is not the registered form.
  for (const auto* m = e->containing_type(); m != nullptr; m = m->containing_type()) name = m->name() + "_" + name;
  return e->file()->package() + "." + name;
}

// The single source for both RegisteredEnumNames and EnumValueMap. A new enumeration has to be
// added here by hand, unlike messages, which are read from the schema file; the order is the order
// of RegisteredEnumNames.
const google::protobuf::EnumDescriptor* const kEnums[] = {
    StorageType_descriptor(), EncryptionMode_descriptor(), DataSourceEvent_DSEventType_descriptor()};

}  // namespace

std::string BuildUrl(const DataSource& ds) { return HostPort(ds.objectshost(), ds.objectsport()); }
std::string BuildUrl(const VessaConfig& vc) { return HostPort(vc.runninghost(), vc.runningport()); }

const std::vector<std::string>& RegisteredMessageNames() {
  // Initialised once, on the first call, and the language makes that step thread-safe; later calls
  // return the same vector.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const google::protobuf::FileDescriptor* file = DataSource::descriptor()->file();
    // Walks top-level messages only, so the entry types that protobuf nests inside a message for
    // its map fields are not listed.
    for (int i = 0; i < file->message_type_count(); ++i) out.push_back(file->message_type(i)->full_name());
    return out;
  }();
  return names;
}

const std::vector<std::string>& RegisteredEnumNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto* e : kEnums) out.push_back(RegisteredName(e));
    return out;
  }();
  return names;
}

const std::map<std::string, int32_t>* EnumValueMap(std::string_view registeredName) {
  // The transparent comparator std::less<> lets find take the string_view directly, without
  // building a std::string for each lookup.
  static const std::map<std::string, std::map<std::string, int32_t>, std::less<>> tables = [] {
    std::map<std::string, std::map<std::string, int32_t>, std::less<>> out;
    for (const auto* e : kEnums) {
      std::map<std::string, int32_t>& table = out[RegisteredName(e)];
      for (int i = 0; i < e->value_count(); ++i) table[e->value(i)->name()] = e->value(i)->number();
    }
    return out;
  }();
  auto it = tables.find(registeredName);
  // The pointer leads into the static table, which is not changed after it is built, so callers
  // may keep it and must not free it.
  return it == tables.end() ? nullptr : &it->second;
}

// Getters are overloaded on the message type. A bare nullptr compiles only where a name has one
// overload, as here; GetName needs a typed null pointer.
bool GetSuccess(const CleanResourcesResponse* m) { return Or(m).success(); }
const std::string& GetMessage(const CleanResourcesResponse* m) { return Or(m).message(); }

const std::string& GetName(const DataSource* m) { return Or(m).name(); }
bool GetDisabled(const DataSource* m) { return Or(m).disabled(); }
StorageType GetStorageType(const DataSource* m) { return Or(m).storagetype(); }
const TextMap& GetStorageConfiguration(const DataSource* m) { return Or(m).storageconfiguration(); }
const std::string& GetObjectsServiceName(const DataSource* m) { return Or(m).objectsservicename(); }
const std::string& GetObjectsHost(const DataSource* m) { return Or(m).objectshost(); }
int32_t GetObjectsPort(const DataSource* m) { return Or(m).objectsport(); }
bool GetObjectsSecure(const DataSource* m) { return Or(m).objectssecure(); }
const std::string& GetObjectsBucket(const DataSource* m) { return Or(m).objectsbucket(); }
const std::string& GetObjectsBaseFolder(const DataSource* m) { return Or(m).objectsbasefolder(); }
const std::string& GetApiKey(const DataSource* m) { return Or(m).apikey(); }
const std::string& GetApiSecret(const DataSource* m) { return Or(m).apisecret(); }
const std::string& GetPeerAddress(const DataSource* m) { return Or(m).peeraddress(); }
bool GetWatch(const DataSource* m) { return Or(m).watch(); }
EncryptionMode GetEncryptionMode(const DataSource* m) { return Or(m).encryptionmode(); }
const std::string& GetEncryptionKey(const DataSource* m) { return Or(m).encryptionkey(); }
const std::string& GetVersioningPolicyName(const DataSource* m) { return Or(m).versioningpolicyname(); }
int32_t GetCreationDate(const DataSource* m) { return Or(m).creationdate(); }
int32_t GetLastSynchronizationDate(const DataSource* m) { return Or(m).lastsynchronizationdate(); }

const std::string& GetName(const VessaConfig* m) { return Or(m).name(); }
StorageType GetStorageType(const VessaConfig* m) { return Or(m).storagetype(); }
const std::string& GetRunningHost(const VessaConfig* m) { return Or(m).runninghost(); }
bool GetRunningSecure(const VessaConfig* m) { return Or(m).runningsecure(); }
int32_t GetRunningPort(const VessaConfig* m) { return Or(m).runningport(); }
const std::string& GetApiKey(const VessaConfig* m) { return Or(m).apikey(); }
const std::string& GetApiSecret(const VessaConfig* m) { return Or(m).apisecret(); }
const std::string& GetEndpointUrl(const VessaConfig* m) { return Or(m).endpointurl(); }
const std::string& GetLocalFolder(const VessaConfig* m) { return Or(m).localfolder(); }
const std::string& GetPeerAddress(const VessaConfig* m) { return Or(m).peeraddress(); }
const TextMap& GetGatewayConfiguration(const VessaConfig* m) { return Or(m).gatewayconfiguration(); }

DataSourceEvent_DSEventType GetType(const DataSourceEvent* m) { return Or(m).type(); }
const std::string& GetName(const DataSourceEvent* m) { return Or(m).name(); }
// Returns null rather than a default instance, so a caller can tell an unset Config from one that
// is set but empty.
const DataSource* GetConfig(const DataSourceEvent* m) {
  return m != nullptr && m->has_config() ? &m->config() : nullptr;
}

const VessaConfig* GetVessaConfig(const GetVessaConfigResponse* m) {
  return m != nullptr && m->has_vessaconfig() ? &m->vessaconfig() : nullptr;
}
const DataSource* GetDataSource(const GetDataSourceConfigResponse* m) {
  return m != nullptr && m->has_datasource() ? &m->datasource() : nullptr;
}

}  // namespace object
