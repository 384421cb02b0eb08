// Structured-log encoders of the identity records: MarshalLogObject adds a
// record's members to the logger's object (nothing for an absent record), Zap
// makes one object field under the record type's name, ZapUuid / ZapId /
// ZapLogin one text field (empty for an absent record). Passwords are never
// written. The fields copy the record: they stay valid after it is gone.
// Stateless; safe from any thread.
#pragma once

#include "common/log/field.h"
#include "common/proto/idm/idm.pb.h"

namespace idm {

using dorvu::log::Field;
using dorvu::log::ObjectEncoder;

void MarshalLogObject(const Role* r, ObjectEncoder& enc);
void MarshalLogObject(const User* u, ObjectEncoder& enc);
void MarshalLogObject(const PolicyGroup* g, ObjectEncoder& enc);
void MarshalLogObject(const Policy* p, ObjectEncoder& enc);
void MarshalLogObject(const ACLAction* a, ObjectEncoder& enc);
void MarshalLogObject(const ACL* a, ObjectEncoder& enc);
void MarshalLogObject(const Workspace* w, ObjectEncoder& enc);

// "Role", "User", "PolicyGroup", "Policy", "Acl", "Workspace".
Field Zap(const Role* r);
Field Zap(const User* u);
Field Zap(const PolicyGroup* g);
Field Zap(const Policy* p);
Field Zap(const ACL* a);
Field Zap(const Workspace* w);

// "RoleUuid", "UserUuid", "PolicyGroupUuid", "WorkspaceUuid".
Field ZapUuid(const Role* r);
Field ZapUuid(const User* u);
Field ZapUuid(const PolicyGroup* g);
Field ZapUuid(const Workspace* w);
// "PolicyId", "AclId".
Field ZapId(const Policy* p);
Field ZapId(const ACL* a);
// "UserName".
Field ZapLogin(const User* u);

}  // namespace idm
