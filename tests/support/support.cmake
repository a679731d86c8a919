# The shared test support: the library korlex_test_support and the function
# korlex_add_e2e_test. Every tests/*.cmake fragment that needs them includes
# this file first:
#   include(${CMAKE_CURRENT_LIST_DIR}/support/support.cmake)
include_guard(GLOBAL)

add_library(korlex_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp)
target_include_directories(korlex_test_support PUBLIC
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)

# korlex_add_e2e_test(<name> <source>...)
# An end-to-end test executable linked with gtest, gtest_main and the test
# support, registered with gtest_discover_tests. It knows the built programs
# through compile definitions (string literals of absolute paths):
#   KORLEX_BINARY   the korlex executable (when that target exists)
#   KORLEX_FAULTY_BINARY  korlex_faulty, the program with faults taken from
#                   the environment (when that target exists: listing.cmake
#                   defines it, so only fragments included after it see it)
#   MKBOARD_BINARY  the mkboard executable (when that target exists)
#   KORLEX_SOURCE_DIR  the source tree
# and depends on those executables, so building the test builds them.
function(korlex_add_e2e_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korlex_test_support GTest::gtest
                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KORLEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  foreach(program korlex korlex_faulty mkboard)
    if(TARGET ${program})
      string(TOUPPER ${program} upper)
      target_compile_definitions(${name} PRIVATE
        ${upper}_BINARY="$<TARGET_FILE:${program}>")
      add_dependencies(${name} ${program})
    endif()
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

add_executable(korlex_test_support_test
  ${CMAKE_CURRENT_LIST_DIR}/test_support_test.cpp)
target_link_libraries(korlex_test_support_test PRIVATE korlex_test_support
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(korlex_test_support_test)
