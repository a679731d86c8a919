/*
 * Backs the fuzz targets with process-wide state, a scratch directory and a heap, both made on
 * first use and kept until the process ends. StartEngine has to come first, because
 * CheckNothingLeft uses the heap and the directory name without testing them. A target then puts
 * its files in place, opens the database, hands it to ReadEverything, closes it and lets
 * CheckNothingLeft compare the heap with the charge noted at the start. A broken expectation ends
 * in Die, whose abort the fuzzer records as a crash.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/heap.h"
#include "isam/page_cache.h"

namespace korlex::fuzz {
namespace {

// Sizes the heap and is also passed to IsamInit; StartEngine expects twelve buffers from the pair,
// so both uses must keep the same number.
constexpr int32_t kReserve = 10000;

std::string* scratch = nullptr;
dos::Heap* heap = nullptr;
// Heap charge right after IsamInit, before a database is opened: the level to which a close must
// return.
int64_t pool_charge = 0;

// Runs through atexit, which std::abort bypasses, so after Die the directory and the input files
// in it stay on disk. It handles a flat directory only: unlink does not remove subdirectories, and
// rmdir fails while one remains.
void RemoveScratch() {
  if (scratch == nullptr) return;
  if (DIR* dir = opendir(scratch->c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      unlink((*scratch + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(scratch->c_str());
}

// Descriptors of the process open on a file of the scratch directory.
int ScratchDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      char target[4096] = {0};
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      // readlink adds no terminator, so the zeroed buffer and the byte held back supply it. The
      // entries "." and ".." are not links and fail here, and the descriptor of this very listing
      // points outside the scratch directory.
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).rfind(*scratch + "/", 0) == 0) {
        ++count;
      }
    }
    closedir(dir);
  }
  return count;
}

uint32_t Le32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

}  // namespace

void Die(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

const std::string& ScratchDir() {
  if (scratch == nullptr) {
    // Memory-backed storage comes first because the files are rewritten for each input; TMPDIR and
    // then /tmp are the fallbacks.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR");
    if (base == nullptr) base = "/tmp";
    std::string pattern = std::string(base) + "/korlex-fuzz-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) Die("cannot make a directory");
    scratch = new std::string(pattern);
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

void PutFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create a file");
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop resumes at the first byte not yet
    // written.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Die("cannot write a file");
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string GetFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file reads as an empty string, just like a file of length zero.
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void StartEngine() {
  if (heap != nullptr) return;
  heap = new dos::Heap(kReserve + 12 * isam::kBufferCost);
  // The heap must be installed before IsamInit, which takes its page buffers from it.
  dos::SetHeap(heap);
  if (isam::IsamInit(0, kReserve, 0) != 12) Die("the engine did not start");
  pool_charge = heap->charged();
  // Makes the directory now, so that ScratchDescriptors has a name to compare with.
  ScratchDir();
}

void CheckNothingLeft() {
  if (heap->charged() != pool_charge) Die("heap charge left behind");
  if (ScratchDescriptors() != 0) Die("a database file left open");
}

void ReadEverything(isam::IsamDatabase* db, int64_t index_bytes,
                    std::string_view probe) {
  const int32_t length = isam::IsamRecordLength(db);
  const int32_t count = isam::IsamRecordCount(db);
  // At least one byte, so that a record length of zero or less still gives a usable buffer.
  std::vector<uint8_t> record_buffer(length > 0 ? length : 1);
  std::vector<uint8_t> small_buffer(16);
  // The record after the last, wrapped as the file's 32-bit numbers are
  // (a fuzzed header can give a count of INT32_MAX).
  const auto after_last =
      static_cast<isam::RecordNumber>(static_cast<uint32_t>(count) + 1u);
  for (isam::RecordNumber r : {0, 1, 2, count, after_last, -1, INT32_MAX}) {
    isam::IsamReadRecord(db, r, record_buffer.data(), record_buffer.size(),
                         false);
    // The second read offers just 16 bytes, so the engine has to respect the buffer size rather
    // than the record length.
    isam::IsamReadRecord(db, r, small_buffer.data(), small_buffer.size(),
                         false);
  }
  CountedString<255> probe_key(probe.substr(0, 255));
  // A walk cannot meet more items than the index file can hold: every
  // stored item takes at least 10 bytes.
  const int64_t bound = index_bytes / 10 + 2;
  // The range is fixed whatever the database holds, so numbers without an index are tried too: on
  // a board with six indexes, 7 to 11.
  for (isam::KeyNumber k = 0; k <= 11; ++k) {
    isam::IsamResetKey(db, k);
    isam::RecordNumber record = 0;
    isam::IsamKey key;
    std::vector<std::pair<isam::IsamKey, isam::RecordNumber>> met;
    int64_t steps = 0;
    for (;;) {
      isam::IsamNextKey(db, k, record, key);
      // Tested before the record is read, since that call reports through the engine as well and
      // its outcome must not end the walk.
      if (!isam::IsamOk) break;
      if (++steps > bound) Die("a walk that does not end");
      // Keeps the first eight pairs for the finds below, which wait until the walk is over because
      // a find moves the position in the index.
      if (met.size() < 8) met.emplace_back(key, record);
      isam::IsamReadRecord(db, record, record_buffer.data(),
                           record_buffer.size(), false);
    }
    for (const auto& [found_key, found_record] : met) {
      // A copy, because IsamNextKey writes the next record number into it.
      isam::RecordNumber r = found_record;
      isam::IsamFindKey(db, k, r, CountedString<255>(found_key.view()));
      // From a found key the walk goes on.
      isam::IsamNextKey(db, k, r, key);
    }
    isam::RecordNumber r = 0;
    isam::IsamFindKey(db, k, r, probe_key);
    isam::IsamNextKey(db, k, r, key);
  }
}

std::string WriteFixedBoard(const std::string& dir,
                            mkboard::BoardResult* result) {
  std::vector<std::string> areas;
  // The arguments are constants, so each call asks for the same board. The journal seeds take page
  // and record numbers from it, and a change here would make them stop matching.
  std::vector<mkboard::Entry> entries = mkboard::GenerateEntries(30, 7, &areas);
  mkboard::BoardPlan plan;
  for (mkboard::IndexPlan& index : plan.indexes) index.max_items = 4;
  plan.free_records = {3, 17};
  return mkboard::WriteBoard(dir, entries, plan, result);
}

OpenInput SplitOpenInput(const uint8_t* bytes, size_t size) {
  OpenInput input;
  std::string_view all(reinterpret_cast<const char*>(bytes), size);
  auto take = [&all](std::string_view* part) {
    // With fewer than four bytes left there is no length to read, and the rest becomes this part.
    // The bytes 01 00 00 00 41 42 give the data "A", the index "B" and an empty journal.
    if (all.size() < 4) {
      *part = all;
      all = std::string_view();
      return;
    }
    size_t n = Le32At(reinterpret_cast<const uint8_t*>(all.data()));
    all.remove_prefix(4);
    if (n > all.size()) n = all.size();
    *part = all.substr(0, n);
    all.remove_prefix(n);
  };
  take(&input.data);
  take(&input.index);
  // The parts are views into the caller's bytes and are valid only as long as those are.
  input.journal = all;
  return input;
}

std::string JoinOpenInput(std::string_view data, std::string_view index,
                          std::string_view journal) {
  std::string out;
  for (std::string_view part : {data, index}) {
    const uint32_t n = static_cast<uint32_t>(part.size());
    // Lowest byte first, as Le32At reads it: a length of 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
    out.append(part);
  }
  out.append(journal);
  return out;
}

}  // namespace korlex::fuzz
