// The access-list record of an object and the rules that turn it into
// headers of the object's description (canned list or grant headers).
// Plain values and pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/object_info.h"
#include "s3client/pkg/http/header.h"

namespace dorvu::s3 {

// The access-control list of an object as the client reads it: the root
// may have any name, namespaces are ignored, unknown elements skipped.
struct accessControlPolicy {
  struct grantee {
    std::string ID, DisplayName, URI;
  };
  struct grant {
    grantee Grantee;
    std::string Permission;
  };
  ::dorvu::s3::Owner Owner;
  std::vector<grant> Grants;  // in document order

  Error UnmarshalXML(const pugi::xml_node& root);
};

// The canned list that the grants amount to ("private", "public-read",
// ...), or "" when they amount to none.
std::string getCannedACL(const accessControlPolicy& p);
// The grants as X-Amz-Grant-* headers with "id=<grantee ID>" values, in
// document order.
http::Header getAmzGrantACL(const accessControlPolicy& p);

}  // namespace dorvu::s3
