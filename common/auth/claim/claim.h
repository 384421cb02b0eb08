// The claims of an identity token, their JSON form, and the token subject that
// carries the user id.
//
// Plain values: safe to share between threads once made.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/context/context.h"
#include "common/error.h"

namespace dorvu::claim {

// Microsecond precision covers every year from 1 to 9999 (Go's zero time,
// 0001-01-01T00:00:00Z, is the empty expiry).
using Time = std::chrono::sys_time<std::chrono::microseconds>;
Time ZeroTime();

// The token subject: a protocol-buffers message (user_id = 1, conn_id = 2,
// both text) with no registered type or descriptor.
struct IDTokenSubject {
  std::string UserId;  // proto name user_id, JSON "user_id"
  std::string ConnId;  // proto name conn_id, JSON "conn_id"

  void Reset() { *this = IDTokenSubject(); }
  // The compact text form: `user_id:"..." conn_id:"..." ` (set fields only).
  std::string String() const;
  std::string Marshal() const;
  // Unknown fields are skipped; malformed data or text that is not UTF-8 is an error.
  Error Unmarshal(const std::string& data);
};

struct Claims {
  std::string ClientApp;    // "aud"
  std::string Issuer;       // "iss"
  std::string Subject;      // "sub"
  std::string Nonce;        // "nonce"
  std::string Name;         // "name"
  std::string Email;        // "email"
  std::string Profile;      // "profile"
  bool Verified = false;    // "email_verified"
  std::string Roles;        // "roles": one text
  Time Expiry = ZeroTime(); // "expiry": RFC 3339 text
  std::string AuthSource;   // "authSource"
  std::string DisplayName;  // "displayName"
  std::string GroupPath;    // "groupPath"

  // The user id carried by Subject: URL-safe base64 without padding of an
  // IDTokenSubject. Either decoding error is returned with an empty id.
  Result<std::string> DecodeUserUuid() const;
};

// Every key written, empty or not, in the order of the record.
std::string ToJson(const Claims& c);
Result<Claims> ClaimsFromJson(const std::string& json);

// RFC 3339 with the fraction that is needed (none, or up to 6 digits), UTC.
std::string FormatTime(Time t);
Result<Time> ParseTime(const std::string& text);

// Base64 with the URL-safe alphabet and no padding; "=" is refused.
Result<std::string> DecodeRawUrlBase64(const std::string& text);

// The context key of the claims (the text key "varlo-claims", value Claims).
context::Key ClaimsKey();

}  // namespace dorvu::claim
