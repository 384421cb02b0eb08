include(GoogleTest)

# dorvu_test(<name> SOURCES a_test.cpp ... LIBS lib ...)
# One gtest binary per call; its cases are registered with CTest one by one.
function(dorvu_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props ENVIRONMENT "DORVU_BUILD_DIR=${CMAKE_BINARY_DIR};DORVU_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
