// Object status and access list: BucketExists, StatObject, GetObjectACL.
#include <charconv>

#include "s3client/stat_object.h"

#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// The error of a status answer that the client cannot read.
Error unreadableAnswer(const http::Header& h, std::string_view bucketName, std::string_view objectName,
                       std::string message) {
  ErrorResponse r;
  r.Code = "InternalError";
  r.Message = std::move(message);
  r.BucketName = std::string(bucketName);
  r.Key = std::string(objectName);
  r.RequestID = h.Get("x-amz-request-id");
  r.HostID = h.Get("x-amz-id-2");
  r.Region = h.Get("x-amz-bucket-region");
  return AsError(std::move(r));
}

// An element's name without its namespace prefix.
std::string_view LocalName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && LocalName(c) == local) return c;
  }
  return pugi::xml_node();
}

std::string ChildText(const pugi::xml_node& n, std::string_view local) {
  pugi::xml_node c = Child(n, local);
  return c ? xmlText(c) : std::string();
}

}  // namespace

Error accessControlPolicy::UnmarshalXML(const pugi::xml_node& root) {
  if (pugi::xml_node o = Child(root, "Owner")) {
    Owner.ID = ChildText(o, "ID");
    Owner.DisplayName = ChildText(o, "DisplayName");
  }
  if (pugi::xml_node acl = Child(root, "AccessControlList")) {
    for (pugi::xml_node g : acl.children()) {
      if (g.type() != pugi::node_element || LocalName(g) != "Grant") continue;
      grant out;
      if (pugi::xml_node who = Child(g, "Grantee")) {
        out.Grantee.ID = ChildText(who, "ID");
        out.Grantee.DisplayName = ChildText(who, "DisplayName");
        out.Grantee.URI = ChildText(who, "URI");
      }
      out.Permission = ChildText(g, "Permission");
      Grants.push_back(std::move(out));
    }
  }
  return Error();
}

constexpr std::string_view allUsersGroup = "http://acs.amazonaws.com/groups/global/AllUsers";
constexpr std::string_view authenticatedUsersGroup =
    "http://acs.amazonaws.com/groups/global/AuthenticatedUsers";

// The canned list that the grants amount to, or "".
std::string getCannedACL(const accessControlPolicy& p) {
  const auto& grants = p.Grants;
  switch (grants.size()) {
    case 1:
      if (grants[0].Grantee.URI.empty() && grants[0].Permission == "FULL_CONTROL") return "private";
      break;
    case 2:
      for (const auto& g : grants) {
        if (g.Grantee.URI == authenticatedUsersGroup && g.Permission == "READ") return "authenticated-read";
        if (g.Grantee.URI == allUsersGroup && g.Permission == "READ") return "public-read";
        if (g.Permission == "READ" && g.Grantee.ID == p.Owner.ID) return "bucket-owner-read";
      }
      break;
    case 3:
      for (const auto& g : grants) {
        if (g.Grantee.URI == allUsersGroup && g.Permission == "WRITE") return "public-read-write";
      }
      break;
    default:
      break;
  }
  return "";
}

// The grants as X-Amz-Grant-* headers, in document order.
http::Header getAmzGrantACL(const accessControlPolicy& p) {
  static const std::pair<std::string_view, std::string_view> kHeaders[] = {
      {"READ", "X-Amz-Grant-Read"},
      {"WRITE", "X-Amz-Grant-Write"},
      {"READ_ACP", "X-Amz-Grant-Read-Acp"},
      {"WRITE_ACP", "X-Amz-Grant-Write-Acp"},
      {"FULL_CONTROL", "X-Amz-Grant-Full-Control"}};
  http::Header out;
  for (const auto& g : p.Grants) {
    for (const auto& [perm, name] : kHeaders) {
      if (g.Permission == perm) out.Add(name, "id=" + g.Grantee.ID);
    }
  }
  return out;
}

Result<bool> Client::BucketExists(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = executeMethod(context::Background(), "HEAD", std::move(m));
  if (!resp.ok()) {
    if (ToErrorResponse(resp.error()).Code == "NoSuchBucket") return false;
    return resp.error();
  }
  Error err = httpRespToErrorResponse(&*resp, bucketName, "");
  closeResponse(*resp);
  if (ToErrorResponse(err).Code == "NoSuchBucket") return false;
  if (resp->status_code == 200) return true;
  return err;
}

Result<ObjectInfo> Client::StatObject(std::string_view bucketName, std::string_view objectName,
                                      const StatObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  return statObject(context::Background(), bucketName, objectName, opts);
}

Result<ObjectInfo> Client::statObject(const context::Context& ctx, std::string_view bucketName,
                                      std::string_view objectName, const StatObjectOptions& opts) {
  Result<requestMetadata> request = objectRequest(bucketName, objectName);
  if (!request.ok()) return request.error();
  requestMetadata m = std::move(request).value();
  m.customHeader = opts.Header();
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = executeMethod(ctx, "HEAD", std::move(m));
  if (!resp.ok()) return resp.error();
  closeResponse(*resp);
  if (resp->status_code != 200 && resp->status_code != 206) {
    return httpRespToErrorResponse(&*resp, bucketName, objectName);
  }
  const http::Header& h = resp->header;
  ObjectInfo info;
  info.ETag = trimEtag(h.Get("ETag"));
  std::string length = h.Get("Content-Length");
  if (length.empty()) {
    info.Size = -1;
  } else {
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), info.Size);
    if (ec != std::errc() || end != length.data() + length.size()) {
      return unreadableAnswer(h, bucketName, objectName, "Content-Length is invalid." + std::string(reportIssue));
    }
  }
  Result<Time> modified = parseHTTPDate(h.Get("Last-Modified"));
  if (!modified.ok()) {
    return unreadableAnswer(h, bucketName, objectName,
                            "Last-Modified time format is invalid." + std::string(reportIssue));
  }
  info.LastModified = *modified;
  info.ContentType = contentTypeOf(h);
  info.Metadata = extractObjMetadata(h);
  info.Key = std::string(objectName);
  return info;
}

Result<ObjectInfo> Client::GetObjectACL(std::string_view bucketName, std::string_view objectName) {
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["acl"] = {""};
  Result<http::Response> resp = executeMethod(context::Background(), "GET", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, objectName);
  accessControlPolicy policy;
  if (resp->body == nullptr) return Eof();
  if (Error e = xmlDecoder(*resp->body, policy)) return e;

  Result<ObjectInfo> info = statObject(context::Background(), bucketName, objectName, StatObjectOptions());
  if (!info.ok()) return info.error();
  std::string canned = getCannedACL(policy);
  if (!canned.empty()) {
    info->Metadata.Add("X-Amz-Acl", canned);
    return info;
  }
  for (const auto& [name, values] : getAmzGrantACL(policy)) info->Metadata.map()[name] = values;
  return info;
}

}  // namespace dorvu::s3
