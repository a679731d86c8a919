#include "dos/startup.h"
#include "driver/run.h"
#include "ems/ems_heap.h"
#include "isam/isam.h"

int main(int argc, char** argv) {
  // The platform first: standard descriptors, signals, today's date. The
  // DOS calls need no start of their own: the file layer's Env is ready.
  dos::StartPlatform();
  ems::StartEMSHeap(0);
  isam::IsamStartUp();
  return korlex::RunKorlex(argc, argv);
}
