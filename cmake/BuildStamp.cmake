# Writes build_stamp.h with the version, the UTC build time and the git revision
# (40 zeros outside git). Run at every build; the file is rewritten only when the
# version or the revision changed, so an unchanged tree does not relink.
# cmake -DOUT=... -DVERSION=... -DSOURCE_DIR=... -P BuildStamp.cmake
set(revision "0000000000000000000000000000000000000000")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE rev RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND rev MATCHES "^[0-9a-f]+$")
    set(revision ${rev})
  endif()
endif()
set(key "${VERSION} ${revision}")
if(EXISTS ${OUT})
  file(STRINGS ${OUT} old REGEX "^// key: ")
  if(old STREQUAL "// key: ${key}")
    return()
  endif()
endif()
string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S" UTC)
file(WRITE ${OUT}.tmp "// key: ${key}
#pragma once
#define DORVU_VERSION \"${VERSION}\"
#define DORVU_BUILD_STAMP \"${stamp}\"
#define DORVU_BUILD_REVISION \"${revision}\"
")
file(RENAME ${OUT}.tmp ${OUT})
