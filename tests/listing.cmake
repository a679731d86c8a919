# End-to-end tests of the listing: the built korlex (and korlex_faulty, the
# same program with faults injected from the environment) run on boards that
# mkboard writes into temporary directories.
include(${CMAKE_CURRENT_LIST_DIR}/support/support.cmake)

if(TARGET korlex AND TARGET korlex_driver AND TARGET mkboard_lib
   AND TARGET korlex_dos_testing)
  add_executable(korlex_faulty ${CMAKE_CURRENT_LIST_DIR}/korlex_faulty_main.cpp)
  target_link_libraries(korlex_faulty PRIVATE korlex_driver korlex_ems
                        korlex_isam korlex_dos_testing korlex_dos)

  add_library(korlex_listing_fixture STATIC
              ${CMAKE_CURRENT_LIST_DIR}/listing_fixture.cpp)
  target_link_libraries(korlex_listing_fixture PUBLIC korlex_test_support
                        mkboard_lib GTest::gtest)
  target_compile_definitions(korlex_listing_fixture PRIVATE
    KORLEX_BINARY="$<TARGET_FILE:korlex>"
    KORLEX_FAULTY_BINARY="$<TARGET_FILE:korlex_faulty>")

  file(GLOB KORLEX_LISTING_E2E_TESTS CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_LIST_DIR}/listing_*_test.cpp)
  foreach(source ${KORLEX_LISTING_E2E_TESTS})
    get_filename_component(name ${source} NAME_WE)
    korlex_add_e2e_test(korlex_${name} ${source})
    target_link_libraries(korlex_${name} PRIVATE korlex_listing_fixture)
  endforeach()
endif()
