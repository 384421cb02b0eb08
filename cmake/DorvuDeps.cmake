# Every outside dependency comes from a Debian package (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
# The tool starts in a few milliseconds only with gRPC and protobuf linked from
# their static archives; the shared libraries stay an option for development.
option(DORVU_STATIC_GRPC "Link gRPC, protobuf, absl, re2, c-ares and upb from their static archives" ON)
# A ThreadSanitizer build links the shared libraries: its suppressions
# (tests/tsan.supp) name the libraries that are not built with it.
if(DORVU_TSAN)
  set(DORVU_STATIC_GRPC OFF)
endif()
find_package(Protobuf REQUIRED)
# The library file follows the option, also when the option changes in an
# existing build folder (FindProtobuf keeps its first choice in the cache).
if(DORVU_STATIC_GRPC)
  find_library(DORVU_PROTOBUF_FILE NAMES libprotobuf.a NO_CACHE REQUIRED)
else()
  find_library(DORVU_PROTOBUF_FILE NAMES libprotobuf.so NO_CACHE REQUIRED)
endif()
set_target_properties(protobuf::libprotobuf PROPERTIES IMPORTED_LOCATION ${DORVU_PROTOBUF_FILE})
foreach(config RELEASE DEBUG RELWITHDEBINFO MINSIZEREL)
  get_target_property(loc protobuf::libprotobuf IMPORTED_LOCATION_${config})
  if(loc)
    set_target_properties(protobuf::libprotobuf PROPERTIES IMPORTED_LOCATION_${config} ${DORVU_PROTOBUF_FILE})
  endif()
endforeach()
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(NATS REQUIRED IMPORTED_TARGET libnats)
# The registry binds the NATS client library at its first lookup, so that a
# command that looks nothing up never loads it (and its TLS libraries).
option(DORVU_LAZY_NATS "Load the NATS client library at the first registry lookup" ON)
if(DORVU_LAZY_NATS)
  find_library(DORVU_NATS_FILE NAMES nats HINTS ${NATS_LIBRARY_DIRS} NO_CACHE REQUIRED)
  execute_process(COMMAND objdump -p ${DORVU_NATS_FILE} OUTPUT_VARIABLE _dorvu_nats_dyn ERROR_QUIET)
  if(_dorvu_nats_dyn MATCHES "SONAME +([^ \n]+)")
    set(DORVU_NATS_SONAME ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "no SONAME found in ${DORVU_NATS_FILE}")
  endif()
endif()
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
if(DORVU_STATIC_GRPC)
  # fmt compiled into each user (Debian ships no archive of it), so that the
  # tool, linked with --as-needed, does not load the shared library.
  set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  set_property(TARGET protobuf::libprotobuf APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  include(DorvuStaticGrpc)
else()
  pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
endif()
find_package(benchmark QUIET)
