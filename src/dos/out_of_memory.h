#ifndef KORLEX_DOS_OUT_OF_MEMORY_H_
#define KORLEX_DOS_OUT_OF_MEMORY_H_

namespace dos {

// When the system gives the program no more memory (an address-space limit,
// a machine out of memory), the run ends as one the run time ends: the line
// "korlex: out of memory" on the screen, the exit chain, exit code 1. Never
// an abort and a core file.

// Ends the run that way. Main thread only; does not return. Called again
// while the chain runs (it may need memory too), it goes on with the rest
// of the chain without a second line.
[[noreturn]] void OutOfMemory();

// Makes every failed operator new on the main thread end the run through
// OutOfMemory (the C++ library's new handler), unless ReleaseSpareMemory
// gave something back to try again with. Set at start; on a worker thread,
// and inside a MemoryMayFail, the failure stays a std::bad_alloc.
void EndRunWhenMemoryFails();

// Memory the platform layer holds only to be quicker (the mappings of open
// files, which are then read the ordinary way): given back when memory
// runs out, before the run ends for want of it. The procedure says whether
// it gave anything back; one procedure at a time (the Linux Env's).
using SpareMemoryRelease = bool (*)();
void SetSpareMemoryRelease(SpareMemoryRelease release);
// Gives that memory back: true when there was some, so that a failed
// allocation is worth trying again. Main thread only.
bool ReleaseSpareMemory();

// For memory the caller can do without: while one lives on this thread, a
// failed operator new throws std::bad_alloc (so a nothrow new gives a null
// pointer) instead of ending the run.
class MemoryMayFail {
 public:
  MemoryMayFail();
  ~MemoryMayFail();
  MemoryMayFail(const MemoryMayFail&) = delete;
  MemoryMayFail& operator=(const MemoryMayFail&) = delete;

 private:
  bool before_;
};

}  // namespace dos

#endif  // KORLEX_DOS_OUT_OF_MEMORY_H_
