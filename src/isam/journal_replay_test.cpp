// The replay of a pending journal, through the open, on databases written
// by our board builder. Every test checks the exact bytes of the data,
// index and journal files afterwards.

#include "isam/journal_replay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/env.h"
#include "dos/heap.h"
#include "dos/testing/fault_env.h"
#include "isam/isam.h"
#include "isam/page_cache.h"
#include "isam/test_board.h"
#include "tests/support/test_support.h"
#include "tools/mkboard/board.h"
#include "tools/mkboard/journal.h"

namespace isam {
namespace {

using mkboard::Item;
using mkboard::JournalBuilder;
using mkboard::JournalHeader;
using mkboard::RawItem;

constexpr int16_t kJournalError = 10180;
constexpr int64_t kMaxOffset = 2147483647;

using korlex::test::ReadFileBytes;

void WriteBytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(korlex::test::WriteFileBytes(path, bytes)) << path;
}

// `bytes` laid over `file` at `offset` (the file grows with zeros to reach
// it).
std::string Splice(std::string file, int64_t offset, const std::string& bytes) {
  const size_t at = static_cast<size_t>(offset);
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  file.replace(at, bytes.size(), bytes);
  return file;
}

struct Files {
  std::string dat, ix, dia;
  bool operator==(const Files&) const = default;
};

std::vector<mkboard::Entry> SomeEntries() {
  std::vector<mkboard::Entry> entries;
  const char* names[] = {"README.TXT", "GAME.ZIP", "TOOLS.ARJ", "DOC.LZH",
                         "PIC.GIF"};
  for (int i = 0; i < 5; ++i) {
    mkboard::Entry e;
    e.area = static_cast<uint16_t>(1 + i % 2);
    e.name = names[i];
    e.size = 1000 * (i + 1);
    e.upload_day = static_cast<uint16_t>(30000 + i);
    e.downloads = static_cast<uint16_t>(i);
    e.description = std::string("Entry ") + names[i];
    entries.push_back(e);
  }
  return entries;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    heap_ = std::make_unique<dos::Heap>(400000);
    dos::SetHeap(heap_.get());
    MakeBoard(mkboard::BoardPlan());
  }
  void TearDown() override {
    dos::SetEnv(nullptr);
    dos::SetHeap(nullptr);
  }

  // Writes the board (record 2 free, index 3 with two free pages).
  void MakeBoard(mkboard::BoardPlan plan) {
    plan.free_records = {2, 7};
    if (plan.indexes.size() >= 3) plan.indexes[2].free_pages = 2;
    ASSERT_EQ(mkboard::WriteBoard(dir_, SomeEntries(), plan, &board_), "");
    before_ = ReadFiles();
    before_.dia.clear();
  }

  std::string Path(const std::string& ext) const {
    return dir_ + "/ALLFILES." + ext;
  }
  Files ReadFiles() const {
    return {ReadFileBytes(Path("DAT")), ReadFileBytes(Path("IX")),
            ReadFileBytes(Path("DIA"))};
  }
  void WriteFiles(const Files& files) const {
    WriteBytes(Path("DAT"), files.dat);
    WriteBytes(Path("IX"), files.ix);
    WriteBytes(Path("DIA"), files.dia);
  }

  // Opens and closes the database with the engine; IsamError of the open.
  int16_t Open() {
    IsamInit(0, 10000, 0);
    EXPECT_TRUE(IsamOk) << IsamError;
    IsamDatabase* db = nullptr;
    IsamOpenDatabase(db, DatabaseName(dir_ + "/ALLFILES"), false, false, true,
                     false);
    const int16_t result = IsamError;
    EXPECT_EQ(db != nullptr, result == 0);
    if (db != nullptr) IsamCloseDatabase(db);
    IsamExit();
    return result;
  }

  // Writes `journal` beside the board and opens the database.
  int16_t Replay(const std::string& journal) {
    WriteBytes(Path("DIA"), journal);
    return Open();
  }

  const mkboard::IndexResult& Index(int k) const {
    return board_.indexes[static_cast<size_t>(k - 1)];
  }
  int64_t PageOffset(int k, int32_t page) const {
    return int64_t{page} * board_.row_size + Index(k).header_offset;
  }

  // The index file after a page record for page p of index k.
  std::string WithPage(const std::string& ix, int k, int32_t page,
                       int32_t leftmost,
                       const std::vector<RawItem>& items) const {
    return Splice(
        ix, PageOffset(k, page),
        mkboard::StoredPageBytes(leftmost, items, Index(k).key_length));
  }
  JournalBuilder& AddPage(JournalBuilder& j, int k, int32_t page,
                          int32_t leftmost,
                          const std::vector<RawItem>& items) const {
    return j.Page(static_cast<uint16_t>(k), page, leftmost, items,
                  Index(k).key_length);
  }

  // A header record for index k as the board has it, with changes.
  JournalHeader IndexHeader(int k) const {
    JournalHeader h;
    h.file = static_cast<uint16_t>(k);
    h.first_free = Index(k).first_free_page;
    h.free_count = Index(k).pages_allocated - Index(k).pages_used;
    h.allocated = Index(k).pages_allocated;
    h.size = Index(k).page_size;
    h.root = Index(k).root;
    h.duplicates = 1;
    return h;
  }
  JournalHeader DataHeader() const {
    JournalHeader h;
    h.file = 0;
    h.first_free = 2;
    h.free_count = 2;
    h.allocated = board_.slots;
    h.size = board_.record_length;
    h.root = static_cast<int32_t>(board_.indexes.size());
    return h;
  }

  korlex::test::TempDir temp_;
  std::string dir_;
  std::unique_ptr<dos::Heap> heap_;
  mkboard::BoardResult board_;
  Files before_;
};

std::vector<RawItem> Items(int count, const std::string& prefix) {
  std::vector<RawItem> items;
  for (int i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%02d", prefix.c_str(), i);
    items.push_back(Item(1 + i % 5, 0, key));
  }
  return items;
}

TEST_F(ReplayTest, IdleJournalIsNeitherReadNorWritten) {
  EXPECT_EQ(Replay("\x55"), 0);
  EXPECT_EQ(ReadFiles(), (Files{before_.dat, before_.ix, "\x55"}));
}

TEST_F(ReplayTest, MissingJournalIsCreatedIdle) {
  EXPECT_EQ(Open(), 0);
  Files after = ReadFiles();
  EXPECT_EQ(after.dat, before_.dat);
  EXPECT_EQ(after.ix, before_.ix);
  EXPECT_EQ(after.dia.size(), 1u);
}

// Pending journals that change nothing: the database stays as it was and
// the journal is emptied to the one byte the replay writes first (a zero).
TEST_F(ReplayTest, PendingJournalsWithoutChangesAreOnlyEmptied) {
  const struct {
    const char* what;
    std::string journal;
  } cases[] = {
      {"empty", ""},
      {"an end record alone", JournalBuilder(0x33).End().bytes()},
      {"four bytes with a header type",
       JournalBuilder().Type(1000).Raw("\x07").bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFiles(before_);
    EXPECT_EQ(Replay(c.journal), 0);
    EXPECT_EQ(ReadFiles(),
              (Files{before_.dat, before_.ix, std::string(1, '\0')}));
  }
}

TEST_F(ReplayTest, PagesAndHeadersAreApplied) {
  JournalBuilder j;
  const std::vector<RawItem> items = {Item(1, 0, "001A"), Item(3, 0, "001B")};
  AddPage(j, 2, 1, 0, items);
  JournalHeader h = IndexHeader(2);
  h.allocated += 1;
  h.carried = 0x01020304;
  j.Header(h);
  JournalHeader d = DataHeader();
  d.allocated += 3;
  j.Header(d).End();
  EXPECT_EQ(Replay(j.bytes()), 0);
  std::string ix = WithPage(before_.ix, 2, 1, 0, items);
  ix = Splice(ix, Index(2).header_offset, mkboard::IndexHeaderBytes(h, 0));
  const std::string dat = Splice(before_.dat, 0, mkboard::DataHeaderBytes(d));
  EXPECT_EQ(ReadFiles(), (Files{dat, ix, std::string(1, '\0')}));
}

// Only the first 6 + c x (K + 9) bytes of a page are written: the tail of
// the page on disk stays as it was.
TEST_F(ReplayTest, ShortPageWritesOnlyItsItems) {
  JournalBuilder j;
  const std::vector<RawItem> items = {Item(4, 0, "002X")};
  AddPage(j, 2, 1, 0, items).End();
  EXPECT_EQ(Replay(j.bytes()), 0);
  const std::string ix = ReadFiles().ix;
  EXPECT_EQ(ix, WithPage(before_.ix, 2, 1, 0, items));
  EXPECT_EQ(ix.size(), before_.ix.size());
  EXPECT_EQ(ix.substr(PageOffset(2, 1) + 6 + 24),
            before_.ix.substr(PageOffset(2, 1) + 6 + 24));
}

TEST_F(ReplayTest, FullPageOfThirtyCharacterKeysIsWrittenWhole) {
  ASSERT_EQ(Index(5).key_length, 30);
  std::vector<RawItem> items;
  for (int i = 0; i < 62; ++i) {
    items.push_back(Item(1 + i % 5, 100 + i,
                         std::string(30, static_cast<char>('A' + i % 26))));
  }
  JournalBuilder j;
  AddPage(j, 5, 1, 99, items).End();
  ASSERT_EQ(j.size(), 1u + 14 + 62 * 39 + 2);
  EXPECT_EQ(Replay(j.bytes()), 0);
  const std::string stored = mkboard::StoredPageBytes(99, items, 30);
  ASSERT_EQ(stored.size(), 2424u);
  EXPECT_EQ(ReadFiles().ix, Splice(before_.ix, PageOffset(5, 1), stored));
}

TEST_F(ReplayTest, PageBeyondTheFileExtendsIt) {
  JournalBuilder j;
  const int32_t page = Index(1).pages_allocated + 3;
  const std::vector<RawItem> items = {Item(5, 0, "NEW.TXT")};
  AddPage(j, 1, page, 0, items).End();
  EXPECT_EQ(Replay(j.bytes()), 0);
  EXPECT_EQ(ReadFiles().ix, WithPage(before_.ix, 1, page, 0, items));
}

// Every field of a header record is stored, for the first index too; the
// reserved byte 21 of an index header keeps what the file held.
TEST_F(ReplayTest, HeaderWithoutFreedSlotOnlyStoresTheHeader) {
  mkboard::BoardPlan plan;
  plan.indexes[0].reserved = 0x5A;
  MakeBoard(plan);
  JournalHeader first = IndexHeader(1);
  first.root = 7;
  first.duplicates = 0;
  first.carried = 12345;
  JournalHeader h = IndexHeader(3);
  h.first_free = 0;
  h.free_count = 0;
  h.root = 2;
  JournalHeader d = DataHeader();
  d.first_free = 7;
  d.free_count = 1;
  EXPECT_EQ(
      Replay(JournalBuilder().Header(first).Header(h).Header(d).End().bytes()),
      0);
  std::string ix = Splice(before_.ix, Index(3).header_offset,
                          mkboard::IndexHeaderBytes(h, 0));
  ix = Splice(ix, Index(1).header_offset,
              mkboard::IndexHeaderBytes(first, 0x5A));
  EXPECT_EQ(ReadFiles(),
            (Files{Splice(before_.dat, 0, mkboard::DataHeaderBytes(d)), ix,
                   std::string(1, '\0')}));
}

TEST_F(ReplayTest, HeaderWithFreedSlotWritesTheLinkIntoTheSlot) {
  // Record 4 and page 1 of index 3 are freed: each takes the chain's former
  // head G into its first 4 bytes and becomes the head.
  JournalHeader d = DataHeader();
  d.first_free = 4;
  d.free_count = 3;
  d.freed_link = 2;
  JournalHeader h = IndexHeader(3);
  ASSERT_NE(h.first_free, 0);
  h.freed_link = h.first_free;
  h.first_free = 1;
  h.free_count += 1;
  EXPECT_EQ(Replay(JournalBuilder().Header(d).Header(h).End().bytes()), 0);
  std::string dat = Splice(before_.dat, 4 * 160, mkboard::Le32(2));
  dat = Splice(dat, 0, mkboard::DataHeaderBytes(d));
  std::string ix =
      Splice(before_.ix, PageOffset(3, 1), mkboard::Le32(h.freed_link));
  ix = Splice(ix, Index(3).header_offset, mkboard::IndexHeaderBytes(h, 0));
  EXPECT_EQ(ReadFiles(), (Files{dat, ix, std::string(1, '\0')}));
}

// The last slot handed out, record or page, can be freed like any other.
TEST_F(ReplayTest, TheLastSlotHandedOutCanBeFreed) {
  JournalHeader d = DataHeader();
  d.first_free = d.allocated;
  d.free_count = 3;
  d.freed_link = 2;
  JournalHeader h = IndexHeader(3);
  h.freed_link = h.first_free;
  h.first_free = h.allocated;
  h.free_count += 1;
  EXPECT_EQ(Replay(JournalBuilder().Header(d).Header(h).End().bytes()), 0);
  std::string dat =
      Splice(before_.dat, int64_t{d.allocated} * 160, mkboard::Le32(2));
  dat = Splice(dat, 0, mkboard::DataHeaderBytes(d));
  std::string ix = Splice(before_.ix, PageOffset(3, h.allocated),
                          mkboard::Le32(h.freed_link));
  ix = Splice(ix, Index(3).header_offset, mkboard::IndexHeaderBytes(h, 0));
  EXPECT_EQ(ReadFiles(), (Files{dat, ix, std::string(1, '\0')}));
}

TEST_F(ReplayTest, RecordsAfterTheEndRecordAreIgnored) {
  JournalBuilder j;
  const std::vector<RawItem> items = {Item(1, 0, "001A")};
  AddPage(j, 2, 1, 0, items).End();
  AddPage(j, 2, 2, 0, items).Header(DataHeader()).Type(999).Raw("junk");
  EXPECT_EQ(Replay(j.bytes()), 0);
  EXPECT_EQ(ReadFiles(),
            (Files{before_.dat, WithPage(before_.ix, 2, 1, 0, items),
                   std::string(1, '\0')}));
}

TEST_F(ReplayTest, JournalCutInsideAPageRecord) {
  JournalBuilder j;
  const std::vector<RawItem> first = {Item(1, 0, "001A")};
  const std::vector<RawItem> second = {Item(2, 0, "001B"), Item(3, 0, "001C")};
  AddPage(j, 2, 1, 0, first);
  AddPage(j, 1, 1, 0, second).End();
  const size_t cut = j.record_starts()[1] + 20;
  EXPECT_EQ(Replay(j.Cut(cut)), 0);
  EXPECT_EQ(ReadFiles(),
            (Files{before_.dat, WithPage(before_.ix, 2, 1, 0, first),
                   std::string(1, '\0')}));
}

TEST_F(ReplayTest, SharedFormIsLeftAlone) {
  std::string shared = mkboard::SharedFormJournal(6);
  ASSERT_EQ(shared.size(), 4u);
  shared[0] = '\x11';
  shared[3] = '\x22';
  EXPECT_EQ(Replay(shared), 0);
  EXPECT_EQ(ReadFiles(), (Files{before_.dat, before_.ix, shared}));
}

// A malformed record type fails the open and keeps the journal; what was
// applied before it stays applied. Each type is followed by what would be
// the rest of a page record without items, which must not be written.
TEST_F(ReplayTest, MalformedTypeKeepsTheJournal) {
  const std::vector<RawItem> items = {Item(1, 0, "001A")};
  for (uint16_t type : {0, 63, 999, 1001, 1999, 2001, 65535}) {
    SCOPED_TRACE(type);
    WriteFiles(before_);
    JournalBuilder j;
    AddPage(j, 2, 1, 0, items)
        .PageWithType(type, 2, 1, 0, {}, Index(2).key_length)
        .Raw(std::string(40, '\0'))
        .End();
    EXPECT_EQ(Replay(j.bytes()), kJournalError);
    EXPECT_EQ(
        ReadFiles(),
        (Files{before_.dat, WithPage(before_.ix, 2, 1, 0, items), j.bytes()}));
  }
}

// Records that would reach outside the database: refused before anything
// is written for them.
TEST_F(ReplayTest, OutOfRangeRecordsAreRefused) {
  const std::vector<RawItem> items = {Item(1, 0, "001A")};
  const int64_t row = board_.row_size;
  // The first page of index 6 whose last byte lies beyond 2^31 - 1.
  const int64_t length6 = 6 + 1 * (Index(6).key_length + 9);
  const int32_t far_page = static_cast<int32_t>(
      (kMaxOffset + 1 - length6 - Index(6).header_offset) / row + 1);
  ASSERT_GT(PageOffset(6, far_page) + length6 - 1, kMaxOffset);
  ASSERT_LE(PageOffset(6, far_page - 1) + length6 - 1, kMaxOffset);

  std::vector<std::pair<std::string, JournalBuilder>> cases;
  auto add = [&](const char* name) -> JournalBuilder& {
    cases.emplace_back(name, JournalBuilder());
    return cases.back().second;
  };
  add("page of key 0").Page(0, 1, 0, items, 12).End();
  add("page of key 0, the journal ending after it")
      .Type(1)
      .Raw(std::string(2, '\0'));
  add("page of key 7").Page(7, 1, 0, items, 12).End();
  add("page 0").Page(1, 0, 0, items, 12).End();
  add("page -1").Page(1, -1, 0, items, 12).End();
  add("page beyond 2^31").Page(6, far_page, 0, items, 17).End();
  {
    JournalHeader h = IndexHeader(1);
    h.file = 7;
    add("header of file 7").Header(h).End();
  }
  {
    JournalHeader h = IndexHeader(2);
    h.size += 62;  // a page size that the open did not read
    add("page size changed").Header(h).End();
  }
  {
    JournalHeader d = DataHeader();
    d.size = 161;
    add("record length changed").Header(d).End();
  }
  {
    JournalHeader d = DataHeader();
    d.root = 5;
    add("index count changed").Header(d).End();
  }
  for (int32_t slot : {0, -3}) {
    JournalHeader d = DataHeader();
    d.first_free = slot;
    d.freed_link = 2;
    add("freed record below 1").Header(d).End();
    JournalHeader h = IndexHeader(3);
    h.first_free = slot;
    h.freed_link = 0;
    add("freed page below 1").Header(h).End();
  }
  {
    JournalHeader d = DataHeader();
    d.first_free = d.allocated + 1;
    d.freed_link = 2;
    add("freed record past the slots handed out").Header(d).End();
    JournalHeader h = IndexHeader(3);
    h.first_free = h.allocated + 1;
    h.freed_link = 0;
    add("freed page past the pages handed out").Header(h).End();
  }
  {
    JournalHeader d = DataHeader();
    // Record 13421773 begins at 2147483680.
    d.first_free = static_cast<int32_t>((kMaxOffset + 1) / 160 + 1);
    d.allocated = d.first_free;
    d.freed_link = 2;
    add("freed record beyond 2^31").Header(d).End();
    JournalHeader h = IndexHeader(3);
    h.first_free =
        static_cast<int32_t>((kMaxOffset - Index(3).header_offset) / row) + 1;
    h.allocated = h.first_free;
    h.freed_link = 0;
    add("freed page beyond 2^31").Header(h).End();
  }
  for (const auto& [name, journal] : cases) {
    SCOPED_TRACE(name);
    WriteFiles(before_);
    EXPECT_EQ(Replay(journal.bytes()), kJournalError);
    EXPECT_EQ(ReadFiles(), (Files{before_.dat, before_.ix, journal.bytes()}));
  }
}

// A page whose last byte would land on byte 2^31, one past the largest
// position: refused, the index file keeps its length. Key lengths 9 and 24
// give a row for which 3 items of index 2 end exactly there.
TEST_F(ReplayTest, APageEndingOnePast2GiBIsRefused) {
  mkboard::BoardPlan plan;
  plan.indexes[0].key_length = 9;
  plan.indexes[1].key_length = 24;
  MakeBoard(plan);
  const std::vector<RawItem> items = Items(3, "001");
  const int64_t length = 6 + 3 * (Index(2).key_length + 9);
  const int64_t offset = kMaxOffset + 2 - length;
  ASSERT_EQ((offset - Index(2).header_offset) % board_.row_size, 0);
  const auto page =
      static_cast<int32_t>((offset - Index(2).header_offset) / board_.row_size);
  JournalBuilder j;
  AddPage(j, 2, page, 0, items).End();
  EXPECT_EQ(Replay(j.bytes()), kJournalError);
  EXPECT_EQ(ReadFiles(), (Files{before_.dat, before_.ix, j.bytes()}));
}

TEST_F(ReplayTest, ReplayedPageIsReadBackThroughTheCache) {
  // Index 2's single leaf (page 1) gets new keys; a walk of index 2 after
  // the open returns them, not a stale or unconverted page.
  ASSERT_EQ(Index(2).root, 1);
  ASSERT_EQ(Index(2).depth, 1);
  const std::vector<RawItem> items = {
      Item(3, 0, "001AAA"), Item(1, 0, "001BBB"), Item(4, 0, "002CCC")};
  JournalBuilder j;
  AddPage(j, 2, 1, 0, items).End();
  WriteBytes(Path("DIA"), j.bytes());
  IsamInit(0, 10000, 0);
  ASSERT_TRUE(IsamOk);
  IsamDatabase* db = nullptr;
  IsamOpenDatabase(db, DatabaseName(dir_ + "/ALLFILES"), false, false, true,
                   false);
  ASSERT_TRUE(IsamOk) << IsamError;
  std::vector<std::pair<std::string, RecordNumber>> walk;
  IsamResetKey(db, 2);
  for (;;) {
    RecordNumber record = 0;
    IsamKey key;
    IsamNextKey(db, 2, record, key);
    if (!IsamOk) break;
    walk.emplace_back(key.str(), record);
  }
  EXPECT_EQ(IsamError, 10250);
  IsamCloseDatabase(db);
  IsamExit();
  EXPECT_EQ(walk, (std::vector<std::pair<std::string, RecordNumber>>{
                      {"001AAA", 3}, {"001BBB", 1}, {"002CCC", 4}}));
}

TEST_F(ReplayTest, ReplayingTwiceGivesTheSameFiles) {
  JournalBuilder j;
  AddPage(j, 4, 1, 0, Items(5, "3"));
  JournalHeader d = DataHeader();
  d.first_free = 4;
  d.free_count = 3;
  d.freed_link = 2;
  j.Header(d).End();
  ASSERT_EQ(Replay(j.bytes()), 0);
  const Files once = ReadFiles();
  ASSERT_EQ(Replay(j.bytes()), 0);
  EXPECT_EQ(ReadFiles(), once);
}

TEST_F(ReplayTest, DatabaseWithoutIndexes) {
  mkboard::BoardPlan plan;
  plan.indexes.clear();
  plan.write_index_file = false;
  MakeBoard(plan);
  JournalHeader d = DataHeader();
  d.first_free = 4;
  d.free_count = 3;
  d.freed_link = 2;
  d.root = 0;
  JournalBuilder j;
  j.Header(d).End();
  EXPECT_EQ(Replay(j.bytes()), 0);
  std::string dat = Splice(before_.dat, 4 * 160, mkboard::Le32(2));
  EXPECT_EQ(ReadFileBytes(Path("DAT")),
            Splice(dat, 0, mkboard::DataHeaderBytes(d)));
  EXPECT_EQ(ReadFileBytes(Path("DIA")).size(), 1u);
  // The data file is committed before the journal is cut.
  WriteBytes(Path("DIA"), j.bytes());
  dos::testing::FaultEnv faults(dos::DefaultEnv());
  faults.FailCall(dos::FileOp::kCommit, 1, EIO, false, ".DAT");
  dos::SetEnv(&faults);
  EXPECT_EQ(Open(), kJournalError);
  dos::SetEnv(nullptr);
  EXPECT_EQ(faults.hits(), 1);
  EXPECT_EQ(ReadFileBytes(Path("DIA")), j.bytes());
  // A page record has no index to go to.
  JournalBuilder p;
  p.Page(1, 1, 0, {Item(1, 0, "X")}, 12).End();
  EXPECT_EQ(Replay(p.bytes()), kJournalError);
  EXPECT_EQ(ReadFileBytes(Path("DIA")), p.bytes());
}

class ReplayFaultTest : public ReplayTest {
 protected:
  // Pages of two indexes, a freed record, a freed page with its index's
  // header, the end.
  JournalBuilder Sample() {
    JournalBuilder j;
    AddPage(j, 2, 1, 0, {Item(1, 0, "001A"), Item(3, 0, "001B")});
    JournalHeader d = DataHeader();
    d.first_free = 4;
    d.free_count = 3;
    d.freed_link = 2;
    j.Header(d);
    AddPage(j, 5, 1, 0, Items(3, "DESC"));
    JournalHeader h = IndexHeader(3);
    h.freed_link = h.first_free;
    h.first_free = 1;
    h.free_count += 1;
    j.Header(h).End();
    return j;
  }

  // How the open flushes the files: by a commit (the layer's DOS version),
  // by closing a duplicate handle (DOS 3.20), or, where no handle is free
  // for a duplicate, by closing the file and opening it again.
  struct Flushing {
    const char* what;
    uint16_t version;  // 0: the layer's own
    bool no_free_handle;
  };
  static void Arrange(dos::testing::FaultEnv& env, const Flushing& flushing) {
    if (flushing.version != 0) env.SetVersion(flushing.version);
    if (flushing.no_free_handle) {
      env.FailCall(dos::FileOp::kDuplicate, 1, EMFILE, /*from_then_on=*/true);
    }
  }

  // Opens the board with `journal` pending and call `n` of kind `op`
  // failing with `errno_value`, then without a fault: the files end up as
  // `reference`. Of the `closes` closes of an undisturbed open, the last
  // `own_closes` are the database's own, after the open: a failure there
  // leaves the open's result alone, as a refused duplicate does, which the
  // open makes good by opening the file again. Every other fault fails the
  // open.
  void ExpectFaultMadeGood(const std::string& journal, const Files& reference,
                           const Flushing& flushing, dos::FileOp op, int64_t n,
                           int errno_value, int64_t closes,
                           int64_t own_closes) {
    Files start = before_;
    start.dia = journal;
    WriteFiles(start);
    dos::testing::FaultEnv faults(dos::DefaultEnv());
    Arrange(faults, flushing);
    faults.FailCall(op, n, errno_value);
    dos::SetEnv(&faults);
    const int16_t error = Open();
    dos::SetEnv(nullptr);
    const bool after_the_open =
        op == dos::FileOp::kClose && n > closes - own_closes;
    if (after_the_open || op == dos::FileOp::kDuplicate) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(ReadFiles(), reference);
    } else {
      EXPECT_NE(error, 0);
    }
    const Files after = ReadFiles();
    if (error == kJournalError) {
      EXPECT_EQ(after.dia, journal);
    } else {
      EXPECT_TRUE(after.dia == journal || after.dia.size() == 1u);
    }
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(ReadFiles(), reference);
  }
};

// A fault at any file call of the open leaves a journal that the next open,
// without the fault, applies completely: the files end up as after an
// undisturbed replay. A fault before the journal is cut keeps the journal.
// The same for every way the open flushes the files.
TEST_F(ReplayFaultTest, FaultAtEachCallIsMadeGoodByTheNextOpen) {
  const JournalBuilder sample = Sample();
  const Flushing flushings[] = {
      {"commit", 0, false},
      {"a duplicate's close (DOS 3.20)", 0x0314, false},
      {"a close and an open (DOS 3.20, no handle free)", 0x0314, true},
  };
  for (const Flushing& flushing : flushings) {
    SCOPED_TRACE(flushing.what);
    // The closes of an open that has nothing to replay: the database's.
    Files idle_board = before_;
    idle_board.dia = std::string(1, '\0');
    WriteFiles(idle_board);
    dos::testing::FaultEnv idle(dos::DefaultEnv());
    Arrange(idle, flushing);
    dos::SetEnv(&idle);
    ASSERT_EQ(Open(), 0);
    dos::SetEnv(nullptr);
    const int64_t own_closes = idle.calls(dos::FileOp::kClose);
    for (size_t cut : {sample.size(), sample.record_starts()[2] + 9}) {
      SCOPED_TRACE(cut);
      const std::string journal = sample.Cut(cut);
      WriteFiles(before_);
      dos::testing::FaultEnv counter(dos::DefaultEnv());
      Arrange(counter, flushing);
      dos::SetEnv(&counter);
      ASSERT_EQ(Replay(journal), 0);
      dos::SetEnv(nullptr);
      const Files reference = ReadFiles();
      ASSERT_EQ(reference.dia.size(), 1u);

      // A full disk makes a write store nothing without an error, the cut
      // of the journal included.
      const std::pair<dos::FileOp, int> faults_to_try[] = {
          {dos::FileOp::kWrite, EIO},        {dos::FileOp::kWrite, ENOSPC},
          {dos::FileOp::kCommit, EIO},       {dos::FileOp::kRead, EIO},
          {dos::FileOp::kSeek, EIO},         {dos::FileOp::kLength, EIO},
          {dos::FileOp::kDuplicate, EMFILE}, {dos::FileOp::kClose, EIO},
          {dos::FileOp::kOpen, EMFILE},
      };
      for (const auto& [op, errno_value] : faults_to_try) {
        for (int64_t n = 1; n <= counter.calls(op); ++n) {
          SCOPED_TRACE(std::string(dos::FileOpName(op)) + " " +
                       std::to_string(n) + " errno " +
                       std::to_string(errno_value));
          ExpectFaultMadeGood(journal, reference, flushing, op, n, errno_value,
                              counter.calls(dos::FileOp::kClose), own_closes);
        }
      }
    }
  }
}

TEST_F(ReplayFaultTest, ReadFailingBeforeTheEndKeepsTheJournal) {
  const std::string journal = Sample().bytes();
  for (int64_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    WriteFiles(before_);
    WriteBytes(Path("DIA"), journal);
    dos::testing::FaultEnv faults(dos::DefaultEnv());
    faults.ShortenCall(dos::FileOp::kRead, n, 1, false, ".DIA");
    dos::SetEnv(&faults);
    EXPECT_EQ(Open(), kJournalError);
    dos::SetEnv(nullptr);
    EXPECT_EQ(ReadFileBytes(Path("DIA")), journal);
  }
}

// The journal itself is committed once it is cut: a failed commit is the
// file layer's error.
TEST_F(ReplayFaultTest, TheEmptiedJournalIsCommitted) {
  WriteBytes(Path("DIA"), Sample().bytes());
  dos::testing::FaultEnv faults(dos::DefaultEnv());
  faults.FailCall(dos::FileOp::kCommit, 1, EIO, false, ".DIA");
  dos::SetEnv(&faults);
  EXPECT_EQ(Open(), 10140);
  dos::SetEnv(nullptr);
  EXPECT_EQ(faults.hits(), 1);
}

// A journal that ends early is committed into the files before it is cut:
// a failed commit keeps it.
TEST_F(ReplayFaultTest, CutJournalIsCommittedBeforeItGoes) {
  const JournalBuilder sample = Sample();
  const std::string journal = sample.Cut(sample.record_starts()[1] + 3);
  for (const char* file : {".DAT", ".IX"}) {
    SCOPED_TRACE(file);
    WriteFiles(before_);
    WriteBytes(Path("DIA"), journal);
    dos::testing::FaultEnv faults(dos::DefaultEnv());
    faults.FailCall(dos::FileOp::kCommit, 1, EIO, false, file);
    dos::SetEnv(&faults);
    EXPECT_EQ(Open(), kJournalError);
    dos::SetEnv(nullptr);
    EXPECT_EQ(faults.hits(), 1);
    EXPECT_EQ(ReadFileBytes(Path("DIA")), journal);
  }
}

// Every cut of a sound journal opens: the records that lie whole within it
// are applied, and the journal is emptied.
TEST_F(ReplayFaultTest, CutAtEveryLength) {
  const JournalBuilder sample = Sample();
  const std::vector<size_t>& starts = sample.record_starts();
  // The files after the first r records.
  std::vector<Files> after_records;
  for (size_t r = 0; r <= starts.size(); ++r) {
    WriteFiles(before_);
    JournalBuilder upto;
    upto.Raw(sample.bytes().substr(
        1, r < starts.size() ? starts[r] - 1 : std::string::npos));
    if (r < starts.size()) upto.End();
    ASSERT_EQ(Replay(upto.bytes()), 0);
    after_records.push_back(ReadFiles());
  }
  for (size_t length = 0; length <= sample.size(); ++length) {
    SCOPED_TRACE(length);
    WriteFiles(before_);
    EXPECT_EQ(Replay(sample.Cut(length)), 0);
    size_t whole = 0;  // records that end within the cut
    while (whole < starts.size() &&
           (whole + 1 < starts.size() ? starts[whole + 1] : sample.size()) <=
               length) {
      ++whole;
    }
    const Files& expected = after_records[whole];
    const Files got = ReadFiles();
    EXPECT_EQ(got.dat, expected.dat);
    EXPECT_EQ(got.ix, expected.ix);
    EXPECT_EQ(got.dia.size(), 1u);
  }
}

// The replay borrows the least recently used buffer as scratch space. When
// that buffer holds a page of another open database, the page must be
// forgotten properly, or the cache's lookup keeps a stale entry for it; many
// such replays used to fill the lookup until a page request never ended.
class ReplayScratchTest : public testing::EngineTest {};

TEST_F(ReplayScratchTest, BorrowedBufferLeavesNoStaleLookupEntry) {
  mkboard::BoardPlan many = OneIndex(12, false, 3);
  many.base_name = "AAA";
  Write(Entries(200), many);
  mkboard::BoardPlan few = OneIndex(12, false, 3);
  few.base_name = "BBB";
  Write(Entries(20), few);
  Init(0x40000000 + 10000);
  ASSERT_EQ(PoolCount(), 8);
  IsamDatabase* a = Open(Path("AAA"));
  ASSERT_TRUE(IsamOk) << IsamError;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    IsamResetKey(a, 1);
    RecordNumber record = 0;
    IsamKey key;
    for (int i = 0; i < 60; ++i) {
      IsamNextKey(a, 1, record, key);
      ASSERT_TRUE(IsamOk) << IsamError;
    }
    ASSERT_NE(LeastRecentlyUsedBuffer()->node->owner, nullptr);
    JournalBuilder journal;
    journal.Page(1, 1, 0, {Item(1, 0, "X")}, 12).End();
    ASSERT_EQ(journal.WriteTo(Path("BBB.DIA")), "");
    IsamDatabase* b = Open(Path("BBB"));
    ASSERT_TRUE(IsamOk) << IsamError;
    Close(b);
  }
  Close(a);
}

}  // namespace
}  // namespace isam
