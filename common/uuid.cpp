#include "common/uuid.h"

#include <uuid/uuid.h>

#include <mutex>

namespace dorvu {

namespace {

std::string Text(const uuid_t id) {
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// Never destroyed: a thread may still make an identifier during exit.
std::mutex& TimeUuidMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

}  // namespace

std::string NewUuid() {
  uuid_t id;
  uuid_generate_random(id);
  return Text(id);
}

std::string NewTimeUuid() {
  uuid_t id;
  {
    std::lock_guard<std::mutex> lock(TimeUuidMutex());
    // Its result only says whether the clock sequence is synchronised with
    // other processes; a version 1 identifier is made either way.
    uuid_generate_time_safe(id);
  }
  if ((id[6] >> 4) != 1) return "";
  return Text(id);
}

}  // namespace dorvu
