# varnel_test(NAME SOURCES... [LIBS libs...])
# One GoogleTest executable, its cases registered with CTest one by one so that
# `ctest -j` spreads them over the cores. Every test runs in a fresh temporary
# working directory (see tests/support/temp_dir.h), never in the build tree.
include(GoogleTest)
function(varnel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} varnel_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
