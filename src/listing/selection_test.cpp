#include "listing/selection.h"

#include <gtest/gtest.h>

#include <string>

namespace korlex::listing {
namespace {

constexpr DayNumber kToday = 2460385;  // 15 March 2024
constexpr uint16_t kTodayUpload = 45364;

enum Filter { kAge, kDownloads, kPassword, kProtected, kSelectOnly };

struct Case {
  Filter filter;
  int16_t limit;          // age or download limit
  std::string typed;      // filter password, upper-cased as /P leaves it
  int32_t upload_offset;  // upload day relative to today
  uint16_t downloads;
  std::string password;  // the entry's password
  bool selected;
};

TEST(EntrySelected, EveryFilterAndItsBoundaries) {
  const Case cases[] = {
      // /A0 keeps today and later, not yesterday.
      {kAge, 0, "", 0, 0, "", true},
      {kAge, 0, "", 1, 0, "", true},
      {kAge, 0, "", -1, 0, "", false},
      // /A7: on or after the day seven days ago.
      {kAge, 7, "", -7, 0, "", true},
      {kAge, 7, "", -8, 0, "", false},
      // /before the day six days ago.
      {kAge, -7, "", -7, 0, "", true},
      {kAge, -7, "", -6, 0, "", false},
      {kAge, -7, "", -1000, 0, "", true},
      // /D0 lists everything, /D5 at least five, /D-1 never downloaded,
      // /D-5 fewer than five.
      {kDownloads, 0, "", 0, 0, "", true},
      {kDownloads, 5, "", 0, 5, "", true},
      {kDownloads, 5, "", 0, 4, "", false},
      {kDownloads, -1, "", 0, 0, "", true},
      {kDownloads, -1, "", 0, 1, "", false},
      {kDownloads, -5, "", 0, 4, "", true},
      {kDownloads, -5, "", 0, 5, "", false},
      {kDownloads, 1000, "", 0, 65535, "", true},
      // /P compares the upper-cased password whole.
      {kPassword, 0, "SECRET", 0, 0, "secret", true},
      {kPassword, 0, "SECRET", 0, 0, "SeCrEt", true},
      {kPassword, 0, "SECRET", 0, 0, "SECRETS", false},
      {kPassword, 0, "SECRET", 0, 0, "", false},
      {kPassword, 0, "\x8E\x99\x9A", 0, 0, "\x84\x94\x81", true},
      // /S: only entries with a password.
      {kProtected, 0, "", 0, 0, "x", true},
      {kProtected, 0, "", 0, 0, "", false},
      // A /P without a password selects everything.
      {kSelectOnly, 0, "", -40000, 0, "", true},
  };
  for (const Case& c : cases) {
    ListingOptions options;
    options.today = kToday;
    options.select = true;
    options.age = c.filter == kAge;
    options.downloads = c.filter == kDownloads;
    options.password = c.filter == kPassword;
    options.protected_only = c.filter == kProtected;
    options.age_limit = c.filter == kAge ? c.limit : 0;
    options.download_limit = c.filter == kDownloads ? c.limit : 0;
    options.filter_password = c.typed;
    FileEntry entry;
    entry.upload_date = static_cast<uint16_t>(kTodayUpload + c.upload_offset);
    entry.downloads = c.downloads;
    entry.file_password = c.password;
    EXPECT_EQ(EntrySelected(entry, options), c.selected)
        << "filter " << c.filter << " limit " << c.limit << " offset "
        << c.upload_offset << " downloads " << c.downloads << " password "
        << c.password;
    // The walk reads the same fields straight from the record.
    uint8_t record[kFileEntryBytes] = {};
    record[kUploadDateOffset] = static_cast<uint8_t>(entry.upload_date);
    record[kUploadDateOffset + 1] =
        static_cast<uint8_t>(entry.upload_date >> 8);
    record[kDownloadsOffset] = static_cast<uint8_t>(c.downloads);
    record[kDownloadsOffset + 1] = static_cast<uint8_t>(c.downloads >> 8);
    record[kFilePasswordOffset] = static_cast<uint8_t>(c.password.size());
    c.password.copy(reinterpret_cast<char*>(record + kFilePasswordOffset + 1),
                    c.password.size());
    EXPECT_EQ(RecordSelected(record, options), c.selected)
        << "record: filter " << c.filter << " limit " << c.limit;
  }
}

TEST(RecordSelected, APasswordLengthBeyondItsRoomIsCutAsTheDecodingCutsIt) {
  // Length byte 200: the password is the field's 14 characters.
  uint8_t record[kFileEntryBytes] = {};
  record[kFilePasswordOffset] = 200;
  for (int i = 1; i <= 20; ++i) record[kFilePasswordOffset + i] = 'a';
  ListingOptions options;
  options.password = true;
  options.filter_password = std::string(14, 'A');
  EXPECT_TRUE(RecordSelected(record, options));
  EXPECT_EQ(RecordSelected(record, options),
            EntrySelected(DecodeFileEntry(record), options));
  options.filter_password = std::string(13, 'A');
  EXPECT_FALSE(RecordSelected(record, options));
}

TEST(EntrySelected, UploadDayZeroIsTheFirstOfJanuary1900) {
  ListingOptions options;
  options.today = 2415021;
  options.age = true;
  options.age_limit = 0;
  FileEntry entry;
  entry.upload_date = 0;
  EXPECT_TRUE(EntrySelected(entry, options));
  options.today = 2415022;
  EXPECT_FALSE(EntrySelected(entry, options));
}

}  // namespace
}  // namespace korlex::listing
