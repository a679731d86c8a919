# Reliability: the fault sweep over whole runs of korlex_faulty (the program
# with faults taken from the environment, built by listing.cmake) and the
# heap sweep of the engine's start and open, in process.
include(${CMAKE_CURRENT_LIST_DIR}/support/support.cmake)

if(TARGET korlex_faulty AND TARGET mkboard_lib)
  korlex_add_e2e_test(korlex_reliability_sweep_test
                      ${CMAKE_CURRENT_LIST_DIR}/reliability_sweep_test.cpp)
  target_link_libraries(korlex_reliability_sweep_test PRIVATE mkboard_lib)
endif()

if(TARGET korlex_faulty AND TARGET korlex_isam AND TARGET mkboard_lib)
  korlex_add_e2e_test(korlex_reliability_heap_test
                      ${CMAKE_CURRENT_LIST_DIR}/reliability_heap_test.cpp)
  target_link_libraries(korlex_reliability_heap_test PRIVATE korlex_isam
                        korlex_dos mkboard_lib)
endif()
