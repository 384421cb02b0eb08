// The public copy of a user: the platform's reserved attributes removed and,
// unless the caller may edit the user, only the public profile attributes
// left. Stateless; safe from any thread.
#pragma once

#include <string_view>

#include "common/context/context.h"
#include "common/proto/idm/idm.pb.h"

namespace idm {

// The reserved attribute key prefix of the platform.
inline constexpr std::string_view kReservedAttributePrefix = "varlo:";

// True for the public attribute keys "displayName", "avatar", "profile" and
// "hasEmail" (exact comparison).
bool isPublicAttribute(std::string_view key);

// A deep copy of `user` holding its public data only, with
// PoliciesContextEditable set to `editable`. The copy never carries the
// password texts. `user` is not changed; `ctx` is not used.
User WithPublicData(const User& user, const dorvu::context::Context& ctx, bool editable);

}  // namespace idm
