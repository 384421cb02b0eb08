/*
 * Reduces a copy of a user in an order that matters: passwords and reserved attributes go for
 * every caller, an editor's copy is returned at that point, and the rest is cut down to the public
 * keys.
 */
#include "common/proto/idm/public_data.h"

#include <array>
#include <string>

namespace idm {

bool isPublicAttribute(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kPublic = {"displayName", "avatar", "profile", "hasEmail"};
  for (std::string_view k : kPublic) {
    if (k == key) return true;
  }
  return false;
}

User WithPublicData(const User& user, const dorvu::context::Context& /*ctx*/, bool editable) {
  User out = user;
  out.clear_password();
  out.clear_oldpassword();
  out.set_policiescontexteditable(editable);
  auto& attrs = *out.mutable_attributes();
  for (auto it = attrs.begin(); it != attrs.end();) {
    if (it->first.starts_with(kReservedAttributePrefix)) {
      // erase returns the next entry, so the loop advances by itself only past entries it keeps.
      it = attrs.erase(it);
    } else {
      ++it;
    }
  }
  if (editable) return out;
  // Any "email" entry, even an empty one, becomes the flag and overrides an existing "hasEmail";
  // the address itself is not kept.
  if (attrs.erase("email") > 0) attrs["hasEmail"] = "true";
  for (auto it = attrs.begin(); it != attrs.end();) {
    if (!isPublicAttribute(it->first)) {
      it = attrs.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace idm
