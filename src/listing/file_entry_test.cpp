/*
 * Decodes hand-built records and compares each field, then tries the limits: oversized length
 * bytes, record lengths below the minimum and area numbers outside the table. Bytes are placed at
 * literal offsets rather than through the header's constants, so a changed offset constant makes
 * the test fail.
 */
#include "listing/file_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "listing/area_names.h"

namespace korlex::listing {
namespace {

TEST(DecodeFileEntry, ReadsEveryFieldLittleEndianFromItsOffset) {
  std::vector<uint8_t> record(160, 0);
  // The top byte 0x92 sets the sign bit, so the size must come out negative.
  record[4] = 0x78, record[5] = 0x56, record[6] = 0x34, record[7] = 0x92;
  record[8] = 5;
  std::memcpy(&record[9], "A.ZIP", 5);
  record[21] = 3;
  std::memcpy(&record[22], "pwd", 3);
  // Above 32767, so reading the date as signed would show.
  record[36] = 0x34, record[37] = 0xB1;  // 45364
  record[74] = 4;
  std::memcpy(&record[75], "Desc", 4);
  record[139] = 0xFF, record[140] = 0xFF;
  record[143] = 0x2C, record[144] = 0x01;  // 300
  FileEntry entry = DecodeFileEntry(record.data());
  EXPECT_EQ(entry.file_size, static_cast<int32_t>(0x92345678));
  EXPECT_EQ(entry.file_name.str(), "A.ZIP");
  EXPECT_EQ(entry.file_password.str(), "pwd");
  EXPECT_EQ(entry.upload_date, 45364);
  EXPECT_EQ(entry.description.str(), "Desc");
  EXPECT_EQ(entry.downloads, 65535);
  EXPECT_EQ(entry.area_number, 300);
}

TEST(DecodeFileEntry, CutsEveryLengthByteToItsCapacity) {
  // Exactly the minimum size, filled with a visible character so that text running past its field
  // would be noticed.
  std::vector<uint8_t> record(kFileEntryBytes, 'x');
  record[8] = 255;
  record[21] = 200;
  // One more than the 64 characters the field holds.
  record[74] = 65;
  FileEntry entry = DecodeFileEntry(record.data());
  EXPECT_EQ(entry.file_name.length(), 12);
  EXPECT_EQ(entry.file_password.length(), 14);
  EXPECT_EQ(entry.description.length(), 64);
  // The name does not run on into the password's length byte.
  EXPECT_EQ(entry.file_name.str(), std::string(12, 'x'));
}

TEST(RecordBuffer, HoldsAtLeastTheFields) {
  EXPECT_EQ(RecordBuffer(100).size(), kFileEntryBytes);
  EXPECT_EQ(RecordBuffer(0).size(), kFileEntryBytes);
  // Above the 145-byte minimum the record length itself decides.
  RecordBuffer big(4000);
  EXPECT_EQ(big.size(), 4000u);
}

TEST(AreaNameTable, NamesAreasOneTo255Only) {
  AreaNameTable table;
  uint8_t record[kFileAreaRecordBytes] = {};
  record[0] = 40;
  std::memset(record + 1, 'N', 40);
  // Only 1 and 255 may be stored; 0, 256 and 1000 must be ignored without touching a neighbouring
  // slot.
  for (int64_t index : {0, 1, 255, 256, 1000}) {
    table.SetFromRecord(index, record);
  }
  EXPECT_EQ(table.Name(1).str(), std::string(30, 'N'));
  EXPECT_EQ(table.Name(255).str(), std::string(30, 'N'));
  EXPECT_TRUE(table.Name(0).empty());
  EXPECT_TRUE(table.Name(2).empty());
  EXPECT_TRUE(table.Name(256).empty());
  // The largest area number a record's 16-bit field can carry.
  EXPECT_TRUE(table.Name(65535).empty());
}

}  // namespace
}  // namespace korlex::listing
