# PkgConfig::GRPCPP made of the static archives Debian ships for gRPC and what
# it is built on (gpr, address_sorting, re2, upb, c-ares, absl), in one
# rescanned link group with protobuf's archive, because the absl archives
# refer to each other in circles. The system libraries they need (zlib, dl,
# rt, atomic, threads) stay shared. Every channel and server of ours is
# insecure (plain HTTP/2 on the loopback or the cluster network), so the
# archives are gRPC's variant without TLS, which needs no OpenSSL.
#
# A tool started thousands of times from scripts pays the dynamic loader's
# work on every start: some 16,000 symbol relocations against the shared gRPC,
# absl and protobuf libraries. Linked from the archives, those are resolved
# once, at link time.
pkg_check_modules(GRPCPP_PC REQUIRED grpc++)

set(_dorvu_grpc_archives)
set(_dorvu_grpc_system)
foreach(name IN LISTS GRPCPP_PC_STATIC_LIBRARIES)
  if(name MATCHES "^(grpc\\+\\+|grpc|gpr|address_sorting|re2|upb|cares|absl_.*)$")
    string(MAKE_C_IDENTIFIER "DORVU_ARCHIVE_${name}" var)
    set(archive ${name})
    if(name MATCHES "^grpc(\\+\\+)?$")
      set(archive ${name}_unsecure)
    endif()
    find_library(${var} NAMES lib${archive}.a HINTS ${GRPCPP_PC_STATIC_LIBRARY_DIRS} NO_CACHE)
    if(NOT ${var})
      message(FATAL_ERROR "static archive lib${archive}.a not found (install the -dev package that ships it)")
    endif()
    list(APPEND _dorvu_grpc_archives ${${var}})
  elseif(NOT name MATCHES "^(ssl|crypto|z|pthread)$")
    list(APPEND _dorvu_grpc_system ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES _dorvu_grpc_archives)
list(REMOVE_DUPLICATES _dorvu_grpc_system)
# Named as plain flags right after the group: CMake drops a repeated library
# target from a link line, and a shared library named only before the archives
# that need it does not serve them.
set(_dorvu_grpc_system_flags -lz -pthread)
foreach(name IN LISTS _dorvu_grpc_system)
  list(APPEND _dorvu_grpc_system_flags -l${name})
endforeach()

get_target_property(_dorvu_protobuf_archive protobuf::libprotobuf IMPORTED_LOCATION)

add_library(PkgConfig::GRPCPP INTERFACE IMPORTED)
set_target_properties(PkgConfig::GRPCPP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${GRPCPP_PC_INCLUDE_DIRS}"
  INTERFACE_COMPILE_OPTIONS "${GRPCPP_PC_CFLAGS_OTHER}"
  INTERFACE_LINK_LIBRARIES
    "$<LINK_GROUP:RESCAN,${_dorvu_grpc_archives};${_dorvu_protobuf_archive}>;${_dorvu_grpc_system_flags}")
