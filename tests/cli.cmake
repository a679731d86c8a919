# End-to-end tests of the command line and the failure services.
include(${CMAKE_CURRENT_LIST_DIR}/support/support.cmake)

if(TARGET korlex)
  korlex_add_e2e_test(korlex_cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp)
endif()

# A small program over the failure services, run by korlex_failure_test_e2e.
add_executable(korlex_failure_probe
  ${CMAKE_CURRENT_LIST_DIR}/cli_failure_probe.cpp)
target_link_libraries(korlex_failure_probe PRIVATE korlex_failure)
korlex_add_e2e_test(korlex_cli_failure_test
  ${CMAKE_CURRENT_LIST_DIR}/cli_failure_test.cpp)
target_compile_definitions(korlex_cli_failure_test PRIVATE
  FAILURE_PROBE_BINARY="$<TARGET_FILE:korlex_failure_probe>")
add_dependencies(korlex_cli_failure_test korlex_failure_probe)
