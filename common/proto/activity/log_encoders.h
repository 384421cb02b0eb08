// Structured-log encoders of three activity-stream records: `Subscription`
// ("ActivitySubscription"), `StreamActivitiesRequest` and `PostActivityEvent`.
// Enumerations are written as numbers.
//
// Thread-safe (pure functions over const records; a Zap field owns a copy).
#pragma once

#include "common/log/field.h"
#include "common/proto/activity/activitystream.pb.h"

namespace activity {

// Each writes nothing for a missing record.
void MarshalLogObject(const Subscription* sub, dorvu::log::ObjectEncoder& enc);
void MarshalLogObject(const StreamActivitiesRequest* req, dorvu::log::ObjectEncoder& enc);
void MarshalLogObject(const PostActivityEvent* ev, dorvu::log::ObjectEncoder& enc);

dorvu::log::Field Zap(const Subscription& sub);            // "ActivitySubscription"
dorvu::log::Field Zap(const StreamActivitiesRequest& req);  // "StreamActivitiesRequest"
dorvu::log::Field Zap(const PostActivityEvent& ev);         // "PostActivityEvent"

}  // namespace activity
