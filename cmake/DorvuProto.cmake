# dorvu_proto_library(<target> DIR <folder of the .proto files> FILES a.proto ...
#                     [DEPS other_proto_target ...])
#
# Generates the message classes only (no gRPC stubs: the RPC layer calls methods
# generically). Files are compiled with -I at their own folder so that the
# descriptor's file name is the bare name ("tree.proto"). The generated files go
# to the build folder's copy of that folder and are included by their path from
# the build root, like every other header ("common/proto/tree/tree.pb.h"); their
# own includes of each other are rewritten to those paths. The packages `log` and
# `sync` clash with the C library's log() and sync(), so their generated C++
# namespaces are renamed to log_pb and sync_pb; descriptors and registered names
# keep "log." and "sync.".
set(DORVU_PROTO_RENAME_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RenameProtoNamespaces.cmake)
set(DORVU_PROTO_INCLUDE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ProtoIncludePaths.cmake)

# The path from the build root of the header generated from `proto_file`.
function(dorvu_proto_header_path proto_file out)
  get_filename_component(dir ${proto_file} DIRECTORY)
  get_filename_component(base ${proto_file} NAME_WE)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(${out} ${rel}/${base}.pb.h PARENT_SCOPE)
endfunction()

function(dorvu_proto_library target)
  cmake_parse_arguments(P "" "DIR" "FILES;DEPS" ${ARGN})
  file(RELATIVE_PATH rel_dir ${CMAKE_SOURCE_DIR} ${P_DIR})
  set(out_dir ${CMAKE_BINARY_DIR}/${rel_dir})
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
  # The headers the generated files may include, by their path from the build
  # root (comma-separated for the rewriting script).
  set(header_paths)
  foreach(f ${imported_files})
    dorvu_proto_header_path(${f} path)
    list(APPEND header_paths ${path})
  endforeach()
  foreach(f ${P_FILES})
    dorvu_proto_header_path(${P_DIR}/${f} path)
    list(APPEND header_paths ${path})
  endforeach()
  list(JOIN header_paths "," header_paths)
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
      COMMAND ${CMAKE_COMMAND} -DFILES=${cc}\;${h} -DHEADERS=${header_paths} -P ${DORVU_PROTO_INCLUDE_SCRIPT}
      DEPENDS ${P_DIR}/${f} ${imported_files} ${DORVU_PROTO_RENAME_SCRIPT} ${DORVU_PROTO_INCLUDE_SCRIPT}
              protobuf::protoc
      COMMENT "protoc ${f}"
      VERBATIM)
    list(APPEND srcs ${cc})
    list(APPEND hdrs ${h})
    list(APPEND own_files ${P_DIR}/${f})
  endforeach()
  add_library(${target} STATIC ${srcs} ${hdrs})
  # Generated code is not ours to warn about.
  target_compile_options(${target} PRIVATE -w)
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${P_DEPS})
  set(all_files ${own_files} ${imported_files})
  set_target_properties(${target} PROPERTIES
    DORVU_PROTO_DIR ${P_DIR}
    DORVU_PROTO_INCLUDE_DIRS "${include_dirs}"
    DORVU_PROTO_FILES "${all_files}")
endfunction()
