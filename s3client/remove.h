// Internals of the multi-object removal: the request document and the
// reading of its answer. Pure functions; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/multipart.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

struct deletedObject {
  std::string Key;
  std::string VersionID;
  bool DeleteMarker = false;
  std::string DeleteMarkerVersionID;
};

struct nonDeletedObject {
  std::string Key;
  std::string Code;
  std::string Message;
};

struct deleteMultiObjectsResult {
  std::vector<deletedObject> DeletedObjects;
  std::vector<nonDeletedObject> UnDeletedObjects;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// <Delete><Quiet>true</Quiet><Object><Key>name</Key></Object>...</Delete>,
// one Object per name in order (duplicates and empty names included).
std::string generateRemoveMultiObjectsRequest(const std::vector<std::string>& objects);

// One report per Error entry of the answer (or one for an answer that does
// not decode); `report` answers false to stop.
void processRemoveMultiObjectsResponse(io::Reader& body, const std::function<bool(RemoveObjectError)>& report);

}  // namespace dorvu::s3
