# dorvu_proto_library(<target> DIR <folder of the .proto files> FILES a.proto ...
#                     [DEPS other_proto_target ...])
#
# Generates the message classes only (no gRPC stubs: the RPC layer calls methods
# generically). Files are compiled with -I at their own folder so that the
# descriptor's file name is the bare name ("tree.proto"). The packages `log` and
# `sync` clash with the C library's log() and sync(), so their generated C++
# namespaces are renamed to log_pb and sync_pb; descriptors and registered names
# keep "log." and "sync.".
set(DORVU_PROTO_RENAME_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RenameProtoNamespaces.cmake)

function(dorvu_proto_library target)
  cmake_parse_arguments(P "" "DIR" "FILES;DEPS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/pb)
  file(MAKE_DIRECTORY ${out_dir})
  # Imports are found through the folders of the dependencies and of their own
  # dependencies (idm.proto imports validator.proto, so jobs.proto needs it too).
  set(include_dirs ${P_DIR})
  set(imported_files)
  foreach(dep ${P_DEPS})
    get_target_property(dep_dirs ${dep} DORVU_PROTO_INCLUDE_DIRS)
    get_target_property(dep_files ${dep} DORVU_PROTO_FILES)
    list(APPEND include_dirs ${dep_dirs})
    list(APPEND imported_files ${dep_files})
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)
  list(REMOVE_DUPLICATES imported_files)
  set(include_args)
  foreach(dir ${include_dirs})
    list(APPEND include_args -I${dir})
  endforeach()
  set(own_files)
  set(srcs)
  set(hdrs)
  foreach(f ${P_FILES})
    get_filename_component(base ${f} NAME_WE)
    set(cc ${out_dir}/${base}.pb.cc)
    set(h ${out_dir}/${base}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND protobuf::protoc --cpp_out=${out_dir} ${include_args} ${P_DIR}/${f}
      COMMAND ${CMAKE_COMMAND} -DFILES=${cc}\;${h} -P ${DORVU_PROTO_RENAME_SCRIPT}
      DEPENDS ${P_DIR}/${f} ${imported_files} ${DORVU_PROTO_RENAME_SCRIPT} protobuf::protoc
      COMMENT "protoc ${f}"
      VERBATIM)
    list(APPEND srcs ${cc})
    list(APPEND hdrs ${h})
    list(APPEND own_files ${P_DIR}/${f})
  endforeach()
  add_library(${target} STATIC ${srcs} ${hdrs})
  # Generated code is not ours to warn about.
  target_compile_options(${target} PRIVATE -w)
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${P_DEPS})
  set(all_files ${own_files} ${imported_files})
  set_target_properties(${target} PROPERTIES
    DORVU_PROTO_DIR ${P_DIR}
    DORVU_PROTO_INCLUDE_DIRS "${include_dirs}"
    DORVU_PROTO_FILES "${all_files}")
endfunction()
