/*
 * Checks opening and closing a database on real files, down to the error codes, the journal bytes
 * and what stays allocated or open. A test usually writes a board, plants or removes files or arms
 * a file or heap failure, then opens and closes through the engine. The fixture takes a baseline
 * of heap charge and open descriptors once the engine is initialised, and failed opens are
 * measured against it. A fault has to be armed before the call it should hit, and cases run in a
 * loop clear the previous one first. Journals left by one pass carry over to the next unless the
 * test removes them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "dos/io_result.h"
#include "isam/engine_state.h"
#include "isam/isam.h"
#include "isam/journal_state.h"
#include "isam/registry.h"
#include "isam/test_board.h"
#include "tools/mkboard/board.h"

namespace isam {
namespace {

using dos::FileOp;
using testing::EngineTest;

class OpenCloseTest : public EngineTest {
 protected:
  // The baselines come after Init, so that whatever the engine itself holds for the whole test is
  // not counted as left over from an open.
  void SetUp() override {
    EngineTest::SetUp();
    Faults();  // every handle of the test is known to the fault layer
    Init();
    pool_charge_ = heap().charged();
    descriptors_ = OpenDescriptors();
  }
  // After a failed open: nothing open, nothing allocated, the handle
  // untouched.
  void ExpectNothingLeft(IsamDatabase* db) {
    EXPECT_EQ(db, nullptr);
    // Compared with the baseline rather than zero. The database record, its descriptors and the
    // registry entry must all have been given back by the unwinding.
    EXPECT_EQ(heap().charged(), pool_charge_);
    EXPECT_EQ(OpenDescriptors(), descriptors_);
    EXPECT_EQ(FirstRegistered(), nullptr);
  }
  // The default plan has six indexes; tests that count index headers or heap requests depend on
  // that number.
  void WriteStandard(int n = 20) { Write(Entries(n), mkboard::BoardPlan()); }

  int64_t pool_charge_ = 0;
  int descriptors_ = 0;
};

// The first open finds no journal, so OpenBody creates one, writes the zero byte, closes it and
// goes round its loop to open it again. The creating handle is therefore not a fourth descriptor.
TEST_F(OpenCloseTest, MissingJournalIsCreatedWithOneZeroByteAndKept) {
  WriteStandard();
  ASSERT_FALSE(Exists(Path("ALLFILES.DIA")));
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), std::string(1, '\0'));
  EXPECT_EQ(OpenDescriptors(), descriptors_ + 3);  // data, index, journal
  Close(db);
  EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), std::string(1, '\0'));
  EXPECT_EQ(OpenDescriptors(), descriptors_);
  EXPECT_EQ(heap().charged(), pool_charge_);
  // The database is no longer registered, so a second close is refused with 10445 and nothing is
  // released twice.
  IsamCloseDatabase(db);
  EXPECT_EQ(IsamError, 10445);
}

// The caller asks for the name in capitals while the files on disk are in small letters.
// FileCreate is given the data file's name as its model, so the journal follows the disk and not
// the request.
TEST_F(OpenCloseTest, NewJournalTakesTheDataFilesNameCase) {
  mkboard::BoardPlan plan;
  plan.base_name = "allfiles";
  Write(Entries(5), plan);
  std::filesystem::rename(Path("allfiles.DAT"), Path("allfiles.dat"));
  std::filesystem::rename(Path("allfiles.IX"), Path("allfiles.ix"));
  IsamDatabase* db = Open(Path("ALLFILES"));
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_TRUE(Exists(Path("allfiles.dia")));
  EXPECT_FALSE(Exists(Path("ALLFILES.DIA")));
  Close(db);
}

TEST_F(OpenCloseTest, IdleAndSharedFormJournalsAreLeftAlone) {
  WriteStandard();
  const std::string idle = "\x55";
  // One byte, two for the number and one more make 4 bytes, the shared-form size for the six
  // standard indexes.
  const std::string shared = std::string("\x01") + mkboard::Le16(2000) + "X";
  for (const std::string& journal : {idle, shared}) {
    PutFile(Path("ALLFILES.DIA"), journal);
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk) << IsamError;
    Close(db);
    EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), journal);
    std::filesystem::remove(Path("ALLFILES.DIA"));
  }
}

TEST_F(OpenCloseTest, PendingJournalIsAppliedAndEmptied) {
  WriteStandard();
  // The explicit length 1 matters: a string built from "\x00" alone would end at the zero byte and
  // be empty. The last entry has the 4 bytes of the shared form for six indexes, but its number is
  // 1000, so it is replayed all the same.
  const std::string pending[] = {
      std::string(),                                       // 0 bytes
      std::string("\x00", 1) + mkboard::Le16(2000),        // end record only
      std::string("\x00", 1) + mkboard::Le16(1000) + "X",  // 4 bytes, not 2000
  };
  for (const std::string& journal : pending) {
    // Closing keeps the journal, so the one from the previous pass goes first. On the first pass
    // there is none, and remove then just returns false.
    std::filesystem::remove(Path("ALLFILES.DIA"));
    PutFile(Path("ALLFILES.DIA"), journal);
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk) << IsamError;
    Close(db);
    EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")).size(), 1u);
  }
}

// The database is already built when the journal is refused, so the unwinding must release it and
// close the journal. The journal existed before this open and therefore must not be deleted.
TEST_F(OpenCloseTest, MalformedJournalFailsTheOpenAndStays) {
  WriteStandard();
  const std::string journal = std::string("\x00", 1) + mkboard::Le16(63);
  PutFile(Path("ALLFILES.DIA"), journal);
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 10180);
  ExpectNothingLeft(db);
  EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), journal);
}

// The journal is opened before the data file, so the first open has already created one when it
// fails with 9903. UnwindOpen deletes it because journal_existed is false; the planted "J" sets it
// true and survives.
TEST_F(OpenCloseTest, MissingDataFileDeletesOnlyAJournalThisOpenCreated) {
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 9903);
  ExpectNothingLeft(db);
  EXPECT_FALSE(Exists(Path("ALLFILES.DIA")));
  PutFile(Path("ALLFILES.DIA"), "J");
  db = Open();
  EXPECT_EQ(IsamError, 9903);
  ExpectNothingLeft(db);
  EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), "J");
}

// OpenDataAndIndex passes on only "too many files" and "drive not ready" from the index file's
// open. Not found becomes 10010, unlike the data file's 9903.
TEST_F(OpenCloseTest, MissingIndexFileIsADefectiveIndex) {
  WriteStandard();
  std::filesystem::remove(Path("ALLFILES.IX"));
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 10010);
  ExpectNothingLeft(db);
  EXPECT_FALSE(Exists(Path("ALLFILES.DIA")));
}

// With a count of 0 the index file is neither opened nor closed, and records can still be counted.
// Asking for index 1 is then out of range.
TEST_F(OpenCloseTest, NoIndexesNeedsNoIndexFile) {
  mkboard::BoardPlan plan;
  plan.indexes.clear();
  plan.write_index_file = false;
  Write(Entries(4), plan);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(IsamRecordCount(db), 4);
  RecordNumber record = 0;
  IsamKey key;
  IsamNextKey(db, 1, record, key);
  EXPECT_EQ(IsamError, 10164);
  Close(db);
}

// Ten indexes are the most a database has: all of them are opened.
TEST_F(OpenCloseTest, TenIndexesAreOpened) {
  mkboard::BoardPlan plan;
  const std::vector<mkboard::IndexPlan> standard = mkboard::StandardIndexes();
  // Six indexes are there already, so this adds standard[0] to standard[3] and stops at ten.
  for (size_t k = 0; plan.indexes.size() < 10; ++k) {
    plan.indexes.push_back(standard[k]);
  }
  const mkboard::BoardResult board = Write(Entries(30), plan);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(WalkAll(db, 10), board.indexes[9].order);
  Close(db);
}

TEST_F(OpenCloseTest, HeaderChecks) {
  struct Case {
    const char* what;
    // Accepted from 21 to 65520. The value is read as signed, so -160 falls below the lower bound.
    int32_t record_length;
    // Only the low byte, at offset 16, is used: 0x0100 reads as 0 and opens as a database without
    // indexes.
    int32_t index_count;
    int32_t page_size;  // of index 2 (0: sound)
    // Tested after the loop over the index headers, so a bad page size wins: the last row gives
    // 10120 and not 10010.
    uint8_t defective;
    int16_t code;
  } cases[] = {
      {"11 indexes", 160, 11, 0, 0, 10060},
      {"index count low byte", 160, 0x0100, 0, 0, 0},
      {"record length 20", 20, 2, 0, 0, 10065},
      {"record length 65521", 65521, 2, 0, 0, 10065},
      {"record length 21", 21, 2, 0, 0, 0},
      {"record length negative", -160, 2, 0, 0, 10065},
      {"page size 2425", 160, 2, 2425, 0, 10121},
      {"page size 564", 160, 2, 564, 0, 10120},
      {"defective", 160, 2, 0, 1, 10010},
      {"defective after the page sizes", 160, 2, 2486, 7, 10120},
  };
  for (const Case& c : cases) {
    mkboard::RawDataHeader header;
    header.record_length = c.record_length;
    header.index_count = c.index_count;
    header.defective = c.defective;
    ASSERT_TRUE(
        mkboard::WriteRawDataFile(Path("ALLFILES.DAT"), header, {}).empty());
    // The index file holds two headers whatever the data header claims. The 11-index row is
    // refused before this file is opened, and the 0x0100 row skips it.
    mkboard::RawIndex a;
    a.key_length = 12;
    mkboard::RawIndex b;
    b.key_length = 5;
    if (c.page_size != 0) b.page_size = c.page_size;
    ASSERT_TRUE(
        mkboard::WriteRawIndexFile(Path("ALLFILES.IX"), {a, b}).empty());
    IsamDatabase* db = Open();
    EXPECT_EQ(IsamError, c.code) << c.what;
    if (c.code == 0) {
      Close(db);
    } else {
      ExpectNothingLeft(db);
    }
  }
}

// Ten bytes are fewer than the 21 of the header, so the read itself fails with 10070 before any
// field is checked.
TEST_F(OpenCloseTest, ShortDataHeader) {
  PutFile(Path("ALLFILES.DAT"), "0123456789");
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 10070);
  ExpectNothingLeft(db);
}

TEST_F(OpenCloseTest, NameWithBlanksAndSeparateIndexDirectory) {
  WriteStandard();
  IsamDatabase* db = Open("  " + Base() + "  ");
  ASSERT_TRUE(IsamOk) << IsamError;
  Close(db);
  std::filesystem::create_directory(Path("IDX"));
  std::filesystem::rename(Path("ALLFILES.IX"), Path("IDX/ALLFILES.IX"));
  // The parts between semicolons are the data name, the index name and a third that is ignored.
  // Neither name has an extension, since BuildFileName adds it.
  db = Open(Base() + ";" + Path("IDX/ALLFILES") + ";ignored");
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_EQ(WalkAll(db, 1).size(), 20u);
  Close(db);
}

TEST_F(OpenCloseTest, HeapFailuresAtEveryAllocation) {
  WriteStandard();  // six indexes
  // Tests in order: record, array, descriptors 0..6, registry entry.
  struct Case {
    // Counted from 1: the record is test 1, the array 2, descriptors 0 to 6 are tests 3 to 9 and
    // the registry entry is 10. The two ends give 10100, those between 10030.
    int nth;
    int16_t code;
  } cases[] = {{1, 10100}, {2, 10030}, {3, 10030},
               {6, 10030}, {9, 10030}, {10, 10100}};
  for (const Case& c : cases) {
    heap().FailAvailabilityTest(c.nth);
    IsamDatabase* db = Open();
    EXPECT_EQ(IsamError, c.code) << c.nth;
    ExpectNothingLeft(db);
    EXPECT_FALSE(Exists(Path("ALLFILES.DIA")));
    heap().FailAvailabilityTest(0);
  }
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk);
  Close(db);
}

TEST_F(OpenCloseTest, FileCallFailuresGiveTheirCodes) {
  WriteStandard();
  // With the journal already there the open creates nothing, so the first journal open is the one
  // that counts, and each failure must leave this byte untouched.
  PutFile(Path("ALLFILES.DIA"), std::string(1, '\0'));
  struct Case {
    const char* what;
    FileOp op;
    // Counts calls of this kind on the matching file. Index headers are read in order, one ReadAt
    // each, so read 3 on .IX belongs to index 3 and seek 6 to the last index.
    int nth;
    int error;
    const char* path;
    int16_t code;
  } cases[] = {
      {"journal open EMFILE", FileOp::kOpen, 1, EMFILE, "DIA", 9901},
      {"journal open EINVAL", FileOp::kOpen, 1, EINVAL, "DIA", 9908},
      {"journal open EACCES", FileOp::kOpen, 1, EACCES, "DIA", 10140},
      {"journal locked", FileOp::kOpen, 1, EWOULDBLOCK, "DIA", 10140},
      {"journal open ENOMEDIUM", FileOp::kOpen, 1, ENOMEDIUM, "DIA", 10110},
      {"data open ENOENT", FileOp::kOpen, 1, ENOENT, "DAT", 9903},
      {"data open EMFILE", FileOp::kOpen, 1, EMFILE, "DAT", 9901},
      {"data open EIO", FileOp::kOpen, 1, EIO, "DAT", 10140},
      {"index open EMFILE", FileOp::kOpen, 1, EMFILE, ".IX", 9901},
      {"index open ENXIO", FileOp::kOpen, 1, ENXIO, ".IX", 10110},
      {"index open EACCES", FileOp::kOpen, 1, EACCES, ".IX", 10010},
      {"data seek EBADF", FileOp::kSeek, 1, EBADF, "DAT", 9904},
      {"data read EIO", FileOp::kRead, 1, EIO, "DAT", 10140},
      {"data read ENODEV", FileOp::kRead, 1, ENODEV, "DAT", 10110},
      {"index header read EIO", FileOp::kRead, 3, EIO, ".IX", 10140},
      {"index header seek EIO", FileOp::kSeek, 6, EIO, ".IX", 10140},
      {"journal length EIO", FileOp::kLength, 1, EIO, "DIA", 10140},
      {"journal length EBADF", FileOp::kLength, 1, EBADF, "DIA", 9904},
  };
  for (const Case& c : cases) {
    Faults().ClearFaults();
    Faults().FailCall(c.op, c.nth, c.error, false, c.path);
    IsamDatabase* db = Open();
    EXPECT_EQ(IsamError, c.code) << c.what;
    ExpectNothingLeft(db);
    EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), std::string(1, '\0')) << c.what;
  }
  Faults().ClearFaults();
  // The second index header yields 10 of its 26 bytes, which must be reported as a short read.
  Faults().ShortenCall(FileOp::kRead, 2, 10, false, ".IX");
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 10070) << "short index header";
  ExpectNothingLeft(db);
}

TEST_F(OpenCloseTest, FailuresWhileCreatingTheJournal) {
  WriteStandard();
  struct Case {
    const char* what;
    FileOp op;
    int nth;
    int error;
    int16_t code;
  } cases[] = {
      {"create EMFILE", FileOp::kCreate, 1, EMFILE, 9901},
      {"create EIO", FileOp::kCreate, 1, EIO, 10140},
      {"write ENOSPC", FileOp::kWrite, 1, ENOSPC, 10075},
      {"write EIO", FileOp::kWrite, 1, EIO, 10140},
      {"close EIO", FileOp::kClose, 1, EIO, 10140},
      {"second open EACCES", FileOp::kOpen, 2, EACCES, 10140},
  };
  // Each failed open deletes the journal it made, so the next row starts without one and goes
  // through the creation again. Only "not found" leads to another attempt, hence exactly one
  // creation per row.
  for (const Case& c : cases) {
    Faults().ClearFaults();
    Faults().FailCall(c.op, c.nth, c.error, false, "DIA");
    const int64_t creates = Faults().calls(FileOp::kCreate);
    IsamDatabase* db = Open();
    EXPECT_EQ(IsamError, c.code) << c.what;
    ExpectNothingLeft(db);
    EXPECT_FALSE(Exists(Path("ALLFILES.DIA"))) << c.what;
    EXPECT_EQ(Faults().calls(FileOp::kCreate) - creates, 1) << c.what;
  }
  // A journal that is gone again when it is opened after its creation is
  // created again; one that is gone every time ends the open after four
  // creations, with the open's "not found".
  for (bool every_time : {false, true}) {
    Faults().ClearFaults();
    // Open 1 finds no file by itself; the fault starts at open 2. Failing once, it costs a second
    // creation and open 3 succeeds. Failing every time, opens 2 to 4 each lead to another
    // creation, and open 5 ends the loop with four made.
    Faults().FailCall(FileOp::kOpen, 2, ENOENT, every_time, "DIA");
    const int64_t creates = Faults().calls(FileOp::kCreate);
    IsamDatabase* db = Open();
    EXPECT_EQ(Faults().calls(FileOp::kCreate) - creates, every_time ? 4 : 2);
    if (every_time) {
      EXPECT_EQ(IsamError, 9903);
      ExpectNothingLeft(db);
      EXPECT_FALSE(Exists(Path("ALLFILES.DIA")));
    } else {
      ASSERT_TRUE(IsamOk) << IsamError;
      IsamCloseDatabase(db);
      // The next pass needs the journal missing, or its first open would succeed and nothing would
      // be created.
      ASSERT_TRUE(std::filesystem::remove(Path("ALLFILES.DIA")));
    }
  }
  // A journal in a missing directory cannot be created.
  Faults().ClearFaults();
  IsamDatabase* db = Open(Path("NONE/ALLFILES"));
  EXPECT_EQ(IsamError, 9900);
  ExpectNothingLeft(db);
}

TEST_F(OpenCloseTest, PendingDriveNotReadyOfTheProgramsFiles) {
  WriteStandard();
  // The board is sound; the open fails only because it picks up a result left pending by the
  // program's own file calls.
  dos::SetIoResult(dos::kIoDriveNotReady);
  IsamDatabase* db = Open();
  EXPECT_EQ(IsamError, 10110);
  ExpectNothingLeft(db);
  EXPECT_EQ(dos::IoResult(), 0) << "the pending result was read";
}

// A failed close of any of the three files is reported with 10160.
TEST_F(OpenCloseTest, CloseFailureStillReleases) {
  WriteStandard();
  for (const char* file : {".DAT", ".IX", ".DIA"}) {
    SCOPED_TRACE(file);
    IsamDatabase* db = Open();
    ASSERT_TRUE(IsamOk);
    const int64_t hits = Faults().hits();
    Faults().FailCall(FileOp::kClose, 1, EIO, false, file);
    IsamCloseDatabase(db);
    EXPECT_EQ(IsamError, 10160);
    // Shows that the armed close really was reached, so that 10160 comes from the file named in
    // this pass.
    EXPECT_EQ(Faults().hits(), hits + 1);
    EXPECT_EQ(db, nullptr);
    ExpectNothingLeft(db);
  }
}

TEST_F(OpenCloseTest, CloseAllClosesEveryDatabaseAndKeepsTheFirstError) {
  WriteStandard();
  std::filesystem::create_directory(Path("B"));
  ASSERT_EQ(mkboard::WriteBoard(Path("B"), Entries(3), mkboard::BoardPlan()),
            "");
  IsamDatabase* a = Open();
  IsamDatabase* b = Open(Path("B/ALLFILES"));
  ASSERT_TRUE(IsamOk);
  // The directory is part of the pattern, so that only the second database's data file fails to
  // close.
  Faults().FailCall(FileOp::kClose, 1, EIO, false, "B/ALLFILES.DAT");
  IsamCloseAll();
  EXPECT_EQ(IsamError, 10160);
  EXPECT_EQ(FirstRegistered(), nullptr);
  // IsamCloseAll takes no handles, so a and b still hold the old addresses. They must be refused
  // by the registry and not followed.
  IsamRecordCount(a);
  EXPECT_EQ(IsamError, 10445) << "a closed handle is refused";
  IsamRecordCount(b);
  EXPECT_EQ(IsamError, 10445);
  ExpectNothingLeft(nullptr);
  IsamCloseAll();
  EXPECT_TRUE(IsamOk);
}

TEST_F(OpenCloseTest, WithoutJournalModeTheJournalIsNotKept) {
  WriteStandard();
  const std::string data = FileBytes(Path("ALLFILES.DAT"));
  const std::string index = FileBytes(Path("ALLFILES.IX"));
  IsamDatabase* db = nullptr;
  // The fifth argument turns journal mode off. OpenBody then leaves its loop at "not found"
  // without creating a file, and closing takes the path that flushes pages and rewrites the data
  // header.
  IsamOpenDatabase(db, DatabaseName(Base()), false, false, false, false);
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_FALSE(Exists(Path("ALLFILES.DIA"))) << "no journal is created";
  EXPECT_EQ(WalkAll(db, 2).size(), 20u);
  Close(db);  // flushes the pages and writes the data header
  // The close rewrites all 21 header bytes from the descriptor in memory with flag 0, so equal
  // bytes show that each field went through reading and writing unchanged.
  EXPECT_EQ(FileBytes(Path("ALLFILES.DAT")), data);
  EXPECT_EQ(FileBytes(Path("ALLFILES.IX")), index);
  // An existing journal is classified before it is dropped, so a pending one would still be
  // replayed; this one is idle and is deleted during the open.
  PutFile(Path("ALLFILES.DIA"), "J");
  IsamOpenDatabase(db, DatabaseName(Base()), false, false, false, false);
  ASSERT_TRUE(IsamOk) << IsamError;
  EXPECT_FALSE(Exists(Path("ALLFILES.DIA"))) << "an idle journal is removed";
  Close(db);
  ExpectNothingLeft(db);
}

// The size grows by one byte between six and seven indexes, and with the second argument: ten
// indexes take 5 bytes at 0 and 11 at 3.
TEST(JournalStateTest, SharedFormSize) {
  for (int n = 0; n <= 10; ++n) {
    EXPECT_EQ(SharedJournalSize(n, 0), n <= 6 ? 4 : 5) << n;
  }
  EXPECT_EQ(SharedJournalSize(10, 3), 11);
}

TEST_F(OpenCloseTest, SharedFormOfSevenIndexesIsFiveBytes) {
  mkboard::BoardPlan plan;
  plan.indexes.push_back(plan.indexes[0]);  // seven indexes
  Write(Entries(10), plan);
  // The first byte is 0, as in the pending journals, but 5 bytes with the number 2000 match the
  // shared form for seven indexes, so the journal is not replayed.
  const std::string shared =
      std::string("\x00", 1) + mkboard::Le16(2000) + "XY";
  PutFile(Path("ALLFILES.DIA"), shared);
  IsamDatabase* db = Open();
  ASSERT_TRUE(IsamOk) << IsamError;
  Close(db);
  EXPECT_EQ(FileBytes(Path("ALLFILES.DIA")), shared);
}

}  // namespace
}  // namespace isam
