// korlex_faulty: the program itself, with file faults, a failing heap test
// or an old DOS version taken from the environment (KORLEX_FAULTS and its
// companions, see dos/testing/fault_env.h) so that the end-to-end tests can
// reach every failure path through the built binary. With
// KORLEX_WRITER_INLINE set, the listing's lines are written on the walk's
// own thread. Never shipped.
#include <cstdlib>

#include "dos/startup.h"
#include "dos/testing/fault_env.h"
#include "driver/run.h"
#include "ems/ems_heap.h"
#include "isam/isam.h"
#include "listing/listing_writer.h"

int main(int argc, char** argv) {
  dos::testing::InstallFaultsFromEnvironment();
  if (std::getenv("KORLEX_WRITER_INLINE") != nullptr) {
    korlex::listing::ListingWriter::UseThread(false);
  }
  dos::StartPlatform();
  ems::StartEMSHeap(0);
  isam::IsamStartUp();
  return korlex::RunKorlex(argc, argv);
}
