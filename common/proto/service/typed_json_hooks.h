// Registers a message type's hand-written JSON form with common/protoutil
// through typed functions. The JSON layer may hand over a message of that type
// that is not the generated class (a dynamic message); it then goes through
// the wire form. Safe from static initialisers.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "common/error.h"
#include "common/protoutil/json_writer.h"

namespace svc {

template <class T>
void RegisterTypedJsonHooks(const std::string& full_name, dorvu::Result<std::string> (*write)(const T&),
                            dorvu::Error (*read)(std::string_view, T*)) {
  dorvu::protoutil::RegisterJsonHooks(
      full_name,
      [write](const google::protobuf::Message& m) -> dorvu::Result<std::string> {
        if (const auto* typed = dynamic_cast<const T*>(&m)) return write(*typed);
        T copy;
        copy.ParseFromString(m.SerializeAsString());
        return write(copy);
      },
      [read](std::string_view json, google::protobuf::Message* m) -> dorvu::Error {
        if (auto* typed = dynamic_cast<T*>(m)) return read(json, typed);
        T copy;
        copy.ParseFromString(m->SerializeAsString());
        dorvu::Error e = read(json, &copy);
        if (!e) m->ParseFromString(copy.SerializeAsString());
        return e;
      });
}

}  // namespace svc
