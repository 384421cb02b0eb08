#include "common/proto/activity/log_encoders.h"

namespace activity {

using dorvu::log::ObjectEncoder;

namespace {
void AddTextIfSet(ObjectEncoder& enc, const char* key, const std::string& value) {
  if (!value.empty()) enc.AddString(key, value);
}
}  // namespace

void MarshalLogObject(const Subscription* sub, ObjectEncoder& enc) {
  if (sub == nullptr) return;
  AddTextIfSet(enc, "UserId", sub->userid());
  AddTextIfSet(enc, "ObjectId", sub->objectid());
  if (sub->events_size() > 0) enc.AddReflected("Events", *sub, "Events");
  if (sub->objecttype() != 0) enc.AddInt32("ObjectType", sub->objecttype());
}

void MarshalLogObject(const StreamActivitiesRequest* req, ObjectEncoder& enc) {
  if (req == nullptr) return;
  AddTextIfSet(enc, "BoxName", req->boxname());
  AddTextIfSet(enc, "Language", req->language());
  AddTextIfSet(enc, "ContextData", req->contextdata());
  AddTextIfSet(enc, "StreamFilter", req->streamfilter());
  if (req->offset() != 0) enc.AddInt64("Offset", req->offset());
  if (req->limit() != 0) enc.AddInt64("Limit", req->limit());
  enc.AddBool("UnreadCountOnly", req->unreadcountonly());
  enc.AddBool("AsDigest", req->asdigest());
}

void MarshalLogObject(const PostActivityEvent* ev, ObjectEncoder& enc) {
  if (ev == nullptr) return;
  AddTextIfSet(enc, "BoxName", ev->boxname());
  AddTextIfSet(enc, "JsonType", ev->jsontype());
  AddTextIfSet(enc, "OwnerId", ev->ownerid());
  if (ev->ownertype() != 0) enc.AddInt32("OwnerType", ev->ownertype());
}

dorvu::log::Field Zap(const Subscription& sub) {
  return dorvu::log::Object("ActivitySubscription", [sub](ObjectEncoder& enc) { MarshalLogObject(&sub, enc); });
}

dorvu::log::Field Zap(const StreamActivitiesRequest& req) {
  return dorvu::log::Object("StreamActivitiesRequest", [req](ObjectEncoder& enc) { MarshalLogObject(&req, enc); });
}

dorvu::log::Field Zap(const PostActivityEvent& ev) {
  return dorvu::log::Object("PostActivityEvent", [ev](ObjectEncoder& enc) { MarshalLogObject(&ev, enc); });
}

}  // namespace activity
