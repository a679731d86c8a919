// Fuzz target: the replay of a fuzzed journal (ALLFILES.DIA) on a fixed
// board written by mkboard, then a walk of the replayed database. Besides
// ending cleanly, the journal must end as the rules say: left alone when
// idle or in the shared form, one byte long after an open that succeeded
// otherwise, and still pending (its length and records kept) after an open
// that failed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "isam/isam.h"

namespace fz = korlex::fuzz;

namespace {

std::string* data_file = nullptr;
std::string* index_file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fz::StartEngine();
  const std::string& dir = fz::ScratchDir();
  if (data_file == nullptr) {
    if (!fz::WriteFixedBoard(dir, nullptr).empty()) fz::Die("no board");
    data_file = new std::string(fz::GetFile(dir + "/ALLFILES.DAT"));
    index_file = new std::string(fz::GetFile(dir + "/ALLFILES.IX"));
  }
  const std::string journal(reinterpret_cast<const char*>(bytes), size);
  fz::PutFile(dir + "/ALLFILES.DAT", *data_file);
  fz::PutFile(dir + "/ALLFILES.IX", *index_file);
  fz::PutFile(dir + "/ALLFILES.DIA", journal);

  isam::IsamDatabase* db = nullptr;
  isam::IsamOpenDatabase(db, isam::DatabaseName(dir + "/ALLFILES"), false,
                         false, true, false);
  const bool opened = isam::IsamOk;
  const std::string after = fz::GetFile(dir + "/ALLFILES.DIA");
  // Six indexes: the shared form is four bytes with 2000 at offset 1.
  const bool idle =
      size == 1 || (size == 4 && bytes[1] == 0xD0 && bytes[2] == 0x07);
  if (!opened) {
    if (idle) fz::Die("an idle journal made the open fail");
    if (after.size() != journal.size() ||
        (size > 1 && after.compare(1, std::string::npos, journal, 1) != 0)) {
      fz::Die("a failed replay did not leave the journal pending");
    }
  } else if (idle ? after != journal : after.size() != 1) {
    fz::Die("an open left the journal in the wrong state");
  }
  if (opened) {
    fz::ReadEverything(db, static_cast<int64_t>(index_file->size()),
                       journal.substr(0, 30));
    isam::IsamCloseDatabase(db);
  }
  fz::CheckNothingLeft();
  return 0;
}
