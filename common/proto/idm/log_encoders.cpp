/*
 * Turns identity messages into structured log fields. Zap pairs a message pointer with the
 * matching MarshalLogObject overload, which writes the members one by one into an ObjectEncoder;
 * the ZapUuid, ZapId and ZapLogin helpers log a single identifying string instead. Plain values
 * are added directly, times pass through UnixSeconds, enumerations through EnumText, and lists,
 * maps and nested messages through AddReflected. Null pointers are accepted throughout: an encoder
 * then writes no members, and the single-value helpers log an empty string.
 */
#include "common/proto/idm/log_encoders.h"

#include <chrono>
#include <string>

#include "common/protoutil/compact_text.h"

namespace idm {
namespace {

using dorvu::log::TimePoint;

// Zero maps to the clock's epoch, so an unset LastUpdated is logged as that moment and not left
// out.
TimePoint UnixSeconds(int64_t s) { return TimePoint(std::chrono::seconds(s)); }

}  // namespace

void MarshalLogObject(const Role* r, ObjectEncoder& enc) {
  if (r == nullptr) return;
  enc.AddString("Uuid", r->uuid());
  enc.AddString("Label", r->label());
  enc.AddBool("IsTeam", r->isteam());
  enc.AddBool("GroupRole", r->grouprole());
  enc.AddBool("UserRole", r->userrole());
  enc.AddBool("ForceOverride", r->forceoverride());
  enc.AddTime("LastUpdated", UnixSeconds(r->lastupdated()));
  enc.AddBool("PoliciesContextEditable", r->policiescontexteditable());
  // The first name is the key in the log, the last the field name in the schema. They are equal
  // here but differ for Policy.
  enc.AddReflected("AutoApplies", *r, "AutoApplies");
  enc.AddReflected("Policies", *r, "Policies");
}

// Members are picked by hand, so a field added to the schema stays out of the log until it gets a
// line here. OldPassword has no line, so this encoder does not write it.
void MarshalLogObject(const User* u, ObjectEncoder& enc) {
  if (u == nullptr) return;
  enc.AddString("Uuid", u->uuid());
  enc.AddString("Login", u->login());
  enc.AddString("GroupPath", u->grouppath());
  enc.AddString("GroupLabel", u->grouplabel());
  enc.AddBool("IsGroup", u->isgroup());
  enc.AddReflected("Attributes", *u, "Attributes");
  enc.AddBool("PoliciesContextEditable", u->policiescontexteditable());
  enc.AddReflected("Roles", *u, "Roles");
  enc.AddReflected("Policies", *u, "Policies");
}

void MarshalLogObject(const PolicyGroup* g, ObjectEncoder& enc) {
  if (g == nullptr) return;
  enc.AddString("Uuid", g->uuid());
  enc.AddString("Name", g->name());
  enc.AddString("Description", g->description());
  enc.AddString("OwnerUuid", g->owneruuid());
  // Logs the value's name, such as "oidc" for 2; a number without a name appears as digits.
  enc.AddString("ResourceGroup", dorvu::protoutil::EnumText(g->resourcegroup()));
  enc.AddReflected("Policies", *g, "Policies");
  enc.AddTime("LastUpdated", UnixSeconds(g->lastupdated()));
}

void MarshalLogObject(const Policy* p, ObjectEncoder& enc) {
  if (p == nullptr) return;
  enc.AddString("Id", p->id());
  enc.AddString("Description", p->description());
  // The schema names of these four fields are lower-case while the log keys are capitalised, so
  // the two names can't be swapped.
  enc.AddReflected("Resources", *p, "resources");
  enc.AddReflected("Actions", *p, "actions");
  enc.AddReflected("Subjects", *p, "subjects");
  enc.AddReflected("Conditions", *p, "conditions");
}

void MarshalLogObject(const ACLAction* a, ObjectEncoder& enc) {
  if (a == nullptr) return;
  enc.AddString("Name", a->name());
  enc.AddString("Value", a->value());
}

void MarshalLogObject(const ACL* a, ObjectEncoder& enc) {
  if (a == nullptr) return;
  enc.AddString("ID", a->id());
  enc.AddString("NodeID", a->nodeid());
  enc.AddString("WorkspaceID", a->workspaceid());
  enc.AddString("RoleID", a->roleid());
  // An ACL without an action logs no "Action" member.
  if (a->has_action()) {
    // The pointer refers into *a and is captured by value, so the callback is valid only while the
    // ACL exists and is unchanged.
    const ACLAction* action = &a->action();
    enc.AddObject("Action", [action](ObjectEncoder& sub) { MarshalLogObject(action, sub); });
  }
}

void MarshalLogObject(const Workspace* w, ObjectEncoder& enc) {
  if (w == nullptr) return;
  enc.AddString("UUID", w->uuid());
  enc.AddString("Label", w->label());
  enc.AddString("Description", w->description());
  enc.AddString("Slug", w->slug());
  enc.AddString("Scope", dorvu::protoutil::EnumText(w->scope()));
  enc.AddTime("LastUpdated", UnixSeconds(w->lastupdated()));
  enc.AddString("Attributes", w->attributes());
  enc.AddBool("PoliciesContextEditable", w->policiescontexteditable());
  // Empty root lists are left out of the log, whereas Policies below is handed over even when
  // empty.
  if (w->rootuuids_size() > 0) enc.AddReflected("RootUUIDs", *w, "RootUUIDs");
  if (w->rootnodes_size() > 0) enc.AddReflected("RootNodes", *w, "RootNodes");
  enc.AddReflected("Policies", *w, "Policies");
}

Field Zap(const Role* r) {
  // MarshalLogObject is overloaded; the explicit Role argument fixes the expected function type
  // and so selects the overload for Role. The other Zap functions rely on the same rule.
  return dorvu::log::RecordObject<Role>("Role", r, &MarshalLogObject);
}
Field Zap(const User* u) {
  return dorvu::log::RecordObject<User>("User", u, &MarshalLogObject);
}
Field Zap(const PolicyGroup* g) {
  return dorvu::log::RecordObject<PolicyGroup>("PolicyGroup", g, &MarshalLogObject);
}
Field Zap(const Policy* p) {
  return dorvu::log::RecordObject<Policy>("Policy", p, &MarshalLogObject);
}
Field Zap(const ACL* a) {
  return dorvu::log::RecordObject<ACL>("Acl", a, &MarshalLogObject);
}
Field Zap(const Workspace* w) {
  return dorvu::log::RecordObject<Workspace>("Workspace", w, &MarshalLogObject);
}

// A null pointer keeps the key and logs an empty value, so the field is present either way.
Field ZapUuid(const Role* r) { return dorvu::log::String("RoleUuid", r ? r->uuid() : ""); }
Field ZapUuid(const User* u) { return dorvu::log::String("UserUuid", u ? u->uuid() : ""); }
Field ZapUuid(const PolicyGroup* g) { return dorvu::log::String("PolicyGroupUuid", g ? g->uuid() : ""); }
Field ZapUuid(const Workspace* w) { return dorvu::log::String("WorkspaceUuid", w ? w->uuid() : ""); }
Field ZapId(const Policy* p) { return dorvu::log::String("PolicyId", p ? p->id() : ""); }
Field ZapId(const ACL* a) { return dorvu::log::String("AclId", a ? a->id() : ""); }
// The value is the user's Login, though the key reads UserName.
Field ZapLogin(const User* u) { return dorvu::log::String("UserName", u ? u->login() : ""); }

}  // namespace idm
