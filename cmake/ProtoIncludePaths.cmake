# Rewrites the generated files' includes of each other from protoc's bare names
# ("tree.pb.h") to their paths from the build root ("common/proto/tree/tree.pb.h")
# (cmake -DFILES=a.pb.cc;a.pb.h -DHEADERS=dir/a.pb.h,dir/b.pb.h -P ProtoIncludePaths.cmake).
string(REPLACE "," ";" headers "${HEADERS}")
foreach(f ${FILES})
  file(READ ${f} text)
  foreach(path ${headers})
    get_filename_component(name ${path} NAME)
    string(REPLACE "#include \"${name}\"" "#include \"${path}\"" text "${text}")
  endforeach()
  file(WRITE ${f} "${text}")
endforeach()
