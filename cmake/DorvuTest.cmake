include(GoogleTest)

# dorvu_test(<name> SOURCES a_test.cpp ... LIBS lib ...)
# One gtest binary per call; its cases are registered with CTest one by one.
function(dorvu_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props ENVIRONMENT "DORVU_BUILD_DIR=${CMAKE_BINARY_DIR};DORVU_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(DORVU_TSAN)
    # Races inside the libraries that are not built with the sanitizer; a
    # property of its own, as the test discovery passes a single value each.
    list(PREPEND props ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp halt_on_error=1")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
