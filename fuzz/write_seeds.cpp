// Writes the seed corpora of the fuzz targets, from boards and journals
// made by mkboard:
//   fuzz_write_seeds DIR
// fills DIR/open, DIR/journal and DIR/command_line (created when missing).

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/mkboard/board.h"
#include "tools/mkboard/journal.h"

namespace fz = korlex::fuzz;

namespace {

// Counts the files written, for the closing message in main.
int written = 0;

// A name used twice in one directory would replace the first seed yet count twice, so names must
// differ. A file that cannot be written ends the program inside PutFile.
void Seed(const std::string& dir, const std::string& name,
          const std::string& bytes) {
  fz::PutFile(dir + "/" + name, bytes);
  ++written;
}

// GenerateEntries needs somewhere to put the areas; the seeds use just the entries, so the list is
// dropped.
std::vector<mkboard::Entry> Entries(int n) {
  std::vector<std::string> areas;
  return mkboard::GenerateEntries(n, 11, &areas);
}

// The board written in `work`, with `journal`, as an input of the open
// target.
std::string OpenInputOf(const std::string& work, const std::string& journal) {
  // An index file that does not exist comes back as an empty string and becomes an index part of
  // length zero.
  return fz::JoinOpenInput(fz::GetFile(work + "/ALLFILES.DAT"),
                           fz::GetFile(work + "/ALLFILES.IX"), journal);
}

// One board as an input of the open target.
bool BoardSeed(const std::string& out, const std::string& name, int entries,
               const mkboard::BoardPlan& plan, const std::string& journal) {
  const std::string& work = fz::ScratchDir();
  // The boards share one scratch directory. Without this, a plan that writes no index file would
  // pick up the one of the board before.
  fz::RemoveFile(work + "/ALLFILES.IX");
  std::string error = mkboard::WriteBoard(work, Entries(entries), plan);
  // WriteBoard reports success as an empty string.
  if (!error.empty()) {
    std::fprintf(stderr, "fuzz_write_seeds: %s: %s\n", name.c_str(),
                 error.c_str());
    return false;
  }
  Seed(out, name, OpenInputOf(work, journal));
  return true;
}

bool OpenSeeds(const std::string& out) {
  // The results are joined with &=, which does not short-circuit, so after one failed board the
  // others are still written.
  bool ok = true;
  mkboard::BoardPlan standard;
  ok &= BoardSeed(out, "standard", 12, standard, "");
  ok &= BoardSeed(out, "standard-idle-journal", 12, standard,
                  mkboard::IdleJournal());
  // Index pages take 6 + 62 * (K + 9) bytes whatever they hold, so the
  // other seeds keep to few indexes with short keys.
  mkboard::BoardPlan deep;
  // Cuts the standard plan to its first two indexes. By the formula above, key lengths of 3 and 1
  // give pages of 750 and 626 bytes.
  deep.indexes.resize(2);
  deep.indexes[0].key_length = 3;
  deep.indexes[1].key_length = 1;
  // Two items a page spread the 20 entries over many small pages, so the tree gains levels without
  // the seed growing large.
  for (mkboard::IndexPlan& index : deep.indexes) index.max_items = 2;
  deep.free_records = {2, 5};
  deep.record_length = 145;
  ok &= BoardSeed(out, "deep", 20, deep, "");
  mkboard::BoardPlan one;
  one.indexes.resize(1);
  one.indexes[0].key_length = 4;
  one.indexes[0].max_items = 3;
  one.indexes[0].free_pages = 2;
  ok &= BoardSeed(out, "one-index", 15, one, "");
  mkboard::BoardPlan none;
  none.indexes.clear();
  ok &= BoardSeed(out, "no-index", 3, none, "");
  mkboard::BoardPlan empty_index = one;
  // The second index is copied from the untouched plan, so the flag set next empties the first one
  // only, and the seed holds an empty index beside a filled one.
  empty_index.indexes.push_back(one.indexes[0]);
  empty_index.indexes[0].empty = true;
  empty_index.record_length = 145;
  ok &= BoardSeed(out, "empty-index", 6, empty_index, "");
  mkboard::BoardPlan unique = one;
  unique.indexes[0].duplicates = false;
  ok &= BoardSeed(out, "unique", 8, unique, "");
  mkboard::BoardPlan defective = one;
  defective.defective = 1;
  ok &= BoardSeed(out, "defective", 4, defective, "");
  // A pending journal that rewrites the root of index 1.
  const std::string& work = fz::ScratchDir();
  mkboard::BoardPlan small;
  small.indexes.resize(2);
  small.indexes[1].key_length = 5;
  mkboard::BoardResult result;
  // Calls WriteBoard directly instead of BoardSeed because the journal is built from the keys and
  // key length that come back in result.
  if (mkboard::WriteBoard(work, Entries(5), small, &result).empty()) {
    mkboard::JournalBuilder journal;
    std::vector<mkboard::RawItem> items;
    for (const mkboard::KeyedRecord& kr : result.indexes[0].order) {
      items.push_back(mkboard::Item(kr.record, 0, kr.key));
    }
    // Drops the last key, so that the page in the journal differs from the one on disk and a
    // replay has a visible effect.
    items.pop_back();
    journal.Page(1, 1, 0, items, result.indexes[0].key_length).End();
    Seed(out, "pending-journal", OpenInputOf(work, journal.bytes()));
  }
  return ok;
}

bool JournalSeeds(const std::string& out) {
  const std::string& work = fz::ScratchDir();
  mkboard::BoardResult result;
  // The same board the journal target replays on. Its result supplies the page numbers, records
  // and keys below, so that the seeds fit that target's files.
  std::string error = fz::WriteFixedBoard(work, &result);
  if (!error.empty()) {
    std::fprintf(stderr, "fuzz_write_seeds: fixed board: %s\n", error.c_str());
    return false;
  }
  Seed(out, "idle", mkboard::IdleJournal());
  Seed(out, "empty", "");
  Seed(out, "end-only", mkboard::JournalBuilder().End().bytes());
  // Six is the number of indexes on the fixed board, and the journal target checks for the shared
  // form of exactly that number.
  Seed(out, "shared-form", mkboard::SharedFormJournal(6));
  Seed(out, "malformed", mkboard::JournalBuilder().Type(999).bytes());

  // Index 1 rewritten: its root page with the first key gone; its header;
  // the data header with a record freed.
  const mkboard::IndexResult& index1 = result.indexes[0];
  std::vector<mkboard::RawItem> leaf;
  // Starts at 1 to leave out the first key and stops after three items, which keeps the page
  // within the board's limit of four.
  for (size_t i = 1; i < 4 && i < index1.order.size(); ++i) {
    leaf.push_back(
        mkboard::Item(index1.order[i].record, 0, index1.order[i].key));
  }
  mkboard::JournalHeader header1;
  header1.file = 1;
  header1.first_free = index1.first_free_page;
  header1.allocated = index1.pages_allocated;
  header1.size = index1.page_size;
  header1.root = index1.root;
  header1.duplicates = 1;
  mkboard::JournalHeader data;
  data.file = 0;
  // The freed record is the one whose key was left out of the leaf above, so index and data file
  // agree after the replay.
  data.first_free = index1.order[0].record;
  // The fixed board has two free records, 3 and 17; the one freed here makes three.
  data.free_count = 3;
  data.allocated = result.slots;
  data.size = result.record_length;
  data.root = 6;
  // Links the newly freed record to record 3, which the board already has free.
  data.freed_link = 3;
  mkboard::JournalBuilder full;
  full.Page(1, index1.depth, 0, leaf, index1.key_length)
      .Header(header1)
      .Header(data)
      .End();
  Seed(out, "page-and-headers", full.bytes());
  // Ends five bytes before the second record starts, which is inside the page record.
  Seed(out, "cut-in-page", full.Cut(full.record_starts().at(1) - 5));
  // End was added last, so taking two bytes off the tail damages only the end of the journal.
  Seed(out, "no-end", full.Cut(full.size() - 2));
  mkboard::JournalBuilder every_index;
  // Counts from 1 because file 0 in a journal is the data file; the result vector starts at 0,
  // hence k - 1.
  for (size_t k = 1; k <= result.indexes.size(); ++k) {
    const mkboard::IndexResult& index = result.indexes[k - 1];
    std::vector<mkboard::RawItem> items;
    for (size_t i = 0; i < 3 && i < index.order.size(); ++i) {
      items.push_back(
          mkboard::Item(index.order[i].record, 0, index.order[i].key));
    }
    every_index.Page(static_cast<uint16_t>(k), index.root, 0, items,
                     index.key_length);
  }
  // The extra bytes give the target a journal that goes on behind its end record.
  every_index.End().Raw("after the end");
  Seed(out, "every-index-root", every_index.bytes());
  return true;
}

void CommandLineSeeds(const std::string& out) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes that separate arguments; a plain literal would stop at the
  // first. The third entry thus holds four arguments. An octal digit directly after \0 would be
  // read as part of the escape, so an argument starting with 0 to 7 needs a split literal.
  const std::vector<std::string> lines = {
      ""s,
      "/V"s,
      "ALLFILES\0LIST.BBS\0FILEAREA.DAT\0/V"s,
      "/A30\0/D5\0/F\0/L\0/O"s,
      "/PSECRET\0/S"s,
      "/HHEAD.TXT\0/L2\0/O2"s,
      "/D\0/A\0/P"s,
      "a\0b\0c\0d"s,
      "/tmp/ALLFILES\0/V"s,
      "\\srv\\bbs\\ALLFILES\0C:FILES.BBS"s,
      "/?"s,
      "/X"s,
      "/A99999999999999999999"s,
      "/P\xC3\xA9t\xC3\xA9"s,
  };
  // The names come from the position, line0 to line13, so inserting an entry renames those behind
  // it.
  for (size_t i = 0; i < lines.size(); ++i) {
    Seed(out, "line" + std::to_string(i), lines[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_write_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  // The empty string comes first because mkdir makes one level at a time and the others need the
  // root. Its result is ignored since the directories may already exist; if one is missing,
  // PutFile aborts.
  for (const char* sub : {"", "/open", "/journal", "/command_line"}) {
    mkdir((root + sub).c_str(), 0755);
  }
  bool ok = OpenSeeds(root + "/open");
  ok &= JournalSeeds(root + "/journal");
  CommandLineSeeds(root + "/command_line");
  std::printf("fuzz_write_seeds: %d seeds in %s\n", written, root.c_str());
  // Exit status 1 means that a board failed, though the seeds that could be made are still there.
  return ok ? 0 : 1;
}
