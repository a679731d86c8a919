# End-to-end tests of the journal: a pending journal beside the board is
# applied by the same run that writes the listing.
include(${CMAKE_CURRENT_LIST_DIR}/support/support.cmake)

# The listing fragment defines korlex_listing_fixture under the same
# condition; the name is resolved when the build is generated.
if(TARGET korlex AND TARGET korlex_driver AND TARGET mkboard_lib
   AND TARGET korlex_dos_testing)
  korlex_add_e2e_test(korlex_journal_e2e_test
                      ${CMAKE_CURRENT_LIST_DIR}/journal_e2e_test.cpp)
  target_link_libraries(korlex_journal_e2e_test PRIVATE
                        korlex_listing_fixture mkboard_lib)
endif()
