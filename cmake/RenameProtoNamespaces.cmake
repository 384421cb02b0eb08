# Renames the generated C++ namespaces of the packages `log` and `sync`
# (cmake -DFILES=a.pb.cc;a.pb.h -P RenameProtoNamespaces.cmake).
foreach(f ${FILES})
  file(READ ${f} text)
  foreach(ns log sync)
    string(REPLACE "namespace ${ns} {" "namespace ${ns}_pb {" text "${text}")
    string(REPLACE "}  // namespace ${ns}\n" "}  // namespace ${ns}_pb\n" text "${text}")
    string(REPLACE "::${ns}::" "::${ns}_pb::" text "${text}")
    string(REPLACE "(${ns}::" "(${ns}_pb::" text "${text}")
    string(REPLACE " ${ns}::" " ${ns}_pb::" text "${text}")
    string(REPLACE "<${ns}::" "<${ns}_pb::" text "${text}")
  endforeach()
  file(WRITE ${f} "${text}")
endforeach()
