#include "driver/command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace korlex {
namespace {

const DayNumber kToday = 2448576;  // 15 November 1991

// Parses a command line that must be valid.
Options Parse(const std::vector<std::string>& args) {
  Options options;
  std::optional<std::string> error = ParseArguments(args, kToday, &options);
  EXPECT_FALSE(error.has_value()) << *error;
  return options;
}

std::string ErrorOf(const std::vector<std::string>& args) {
  Options options;
  std::optional<std::string> error = ParseArguments(args, kToday, &options);
  return error.value_or("(accepted)");
}

constexpr OptionFlags kDefaults = OptLines1 | OptDayFirst | OptOrder1;

TEST(ParseArgumentsTest, NoArgumentsGiveTheDefaults) {
  Options o = Parse({});
  EXPECT_EQ(o.database_path, "ALLFILES");
  EXPECT_EQ(o.listing_path, "FILES.BBS");
  EXPECT_EQ(o.area_file_path, "FILEAREA.DAT");
  EXPECT_EQ(o.option_flags, kDefaults);
  EXPECT_EQ(o.date_format(), DateFormat::kDayMonthYear);
  EXPECT_TRUE(o.filter_password.empty());
  for (int slot = 1; slot <= kFilterDescriptionSlots; ++slot) {
    EXPECT_TRUE(o.Description(slot).empty()) << slot;
  }
}

// Each valid oddity: the flags it leaves and the description slots it fills
// (slot number and text; every other slot stays empty).
struct SwitchCase {
  std::vector<std::string> args;
  OptionFlags flags;
  std::vector<std::pair<int, std::string>> slots;
};

TEST(ParseArgumentsTest, ValidSwitchesAndTheirOddities) {
  const std::string since_today = "Files uploaded since : 15-11-91";
  const SwitchCase cases[] = {
      {{"/V"}, kDefaults | OptVerbose, {}},
      {{"/V+"}, kDefaults | OptVerbose, {}},
      {{"/v"}, kDefaults | OptVerbose, {}},
      {{"/l2"}, kDefaults | OptLines2, {}},
      {{"/L12"}, kDefaults, {}},
      {{"/L1"}, kDefaults, {}},
      {{"/O2"}, kDefaults | OptOrder2, {}},
      {{"/F2", "/F1"}, kDefaults | OptMonthFirst, {}},
      {{"/F1", "/F2"}, kDefaults | OptMonthFirst, {}},
      {{"/A"}, kDefaults | OptAge | OptSelect, {{4, since_today}}},
      {{"/A-"}, kDefaults | OptAge | OptSelect, {{4, since_today}}},
      {{"/A+"}, kDefaults | OptAge | OptSelect, {{4, since_today}}},
      {{"/A7"},
       kDefaults | OptAge | OptSelect,
       {{4, "Files uploaded since : 08-11-91"}}},
      {{"/A-7"},
       kDefaults | OptAge | OptSelect,
       {{4, "Files uploaded before : 09-11-91"}}},
      // The date of the description follows the format of the whole line.
      {{"/A7", "/F2"},
       kDefaults | OptAge | OptSelect | OptMonthFirst,
       {{4, "Files uploaded since : 11-08-91"}}},
      // A later /A replaces an earlier one.
      {{"/A-7", "/A0"}, kDefaults | OptAge | OptSelect, {{4, since_today}}},
      {{"/D-5"},
       kDefaults | OptDownloads | OptSelect,
       {{5, "Files downloaded >= -5 times"}}},
      {{"/D+12  "},
       kDefaults | OptDownloads | OptSelect,
       {{5, "Files downloaded >= +12 times"}}},
      {{"/D12345"},
       kDefaults | OptDownloads | OptSelect,
       {{5, "Files downloaded >= 1234 times"}}},
      {{"/Pxxsecret"},
       kDefaults | OptSelect | OptPassword,
       {{2, "Files protected by a password SECRET"}}},
      {{"/Pxx"}, kDefaults | OptSelect, {}},
      {{"/P"}, kDefaults | OptSelect, {}},
      // An empty password leaves the earlier one in force.
      {{"/Pxxsecret", "/P"},
       kDefaults | OptSelect | OptPassword,
       {{2, "Files protected by a password SECRET"}}},
      {{"/S"},
       kDefaults | OptSelect | OptProtected,
       {{1, "All files protected by a password "}}},
      {{"/S", "/Pxxabc"},
       kDefaults | OptSelect | OptProtected | OptPassword,
       {{1, "All files protected by a password "},
        {2, "Files protected by a password ABC"}}},
      {{"/Pxxabc", "/S"},
       kDefaults | OptSelect | OptProtected,
       {{1, "All files protected by a password "}}},
      {{"/H"}, kDefaults, {}},
      {{"/Hhead.txt"}, kDefaults | OptHeading, {}},
      // Cut to 20 characters before it is read: the "x" is never seen.
      {{"/A12                x"},
       kDefaults | OptAge | OptSelect,
       {{4, "Files uploaded since : 03-11-91"}}},
      {{"/V", "/A", "/D", "/S", "/L2", "/O2", "/F2", "/Hh"},
       0x7D7E,
       {{1, "All files protected by a password "},
        {4, "Files uploaded since : 11-15-91"},
        {5, "Files downloaded >=  times"}}},
  };
  for (const SwitchCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Options o = Parse(c.args);
    EXPECT_EQ(o.option_flags, c.flags);
    for (int slot = 1; slot <= kFilterDescriptionSlots; ++slot) {
      std::string want;
      for (const auto& [number, text] : c.slots) {
        if (number == slot) want = text;
      }
      EXPECT_EQ(o.Description(slot).str(), want) << "slot " << slot;
    }
  }
}

TEST(ParseArgumentsTest, ValuesOfTheFilters) {
  EXPECT_EQ(Parse({"/A12345"}).age_limit, 1234);
  EXPECT_EQ(Parse({"/A-7"}).age_limit, -7);
  EXPECT_EQ(Parse({"/A-"}).age_limit, 0);
  EXPECT_EQ(Parse({"/D-5"}).download_limit, -5);
  // The sign counts in the four characters.
  EXPECT_EQ(Parse({"/D+9999"}).download_limit, 999);
  EXPECT_EQ(Parse({"/D-9999"}).download_limit, -999);
  EXPECT_EQ(Parse({"/D9999"}).download_limit, 9999);
  EXPECT_EQ(Parse({"/Pxxsecret"}).filter_password.str(), "SECRET");
  // The password keeps its text when /S clears the password filter.
  EXPECT_EQ(Parse({"/Pxxabc", "/S"}).filter_password.str(), "ABC");
  // At most 20 characters are read, and the password keeps 14.
  EXPECT_EQ(Parse({"/Pxxabcdefghijklmnopqrstu"}).filter_password.str(),
            "ABCDEFGHIJKLMN");
  EXPECT_EQ(Parse({"/P12abcdefghijklmnopqrstu"}).filter_password.str(),
            "ABCDEFGHIJKLMN");
  // Typed in UTF-8: converted to CP437, then upper-cased (a-umlaut 0x84
  // becomes 0x8E). Text that is not UTF-8 keeps its bytes.
  EXPECT_EQ(Parse({"/Pxx\xC3\xA4"
                   "bc"})
                .filter_password.str(),
            "\x8E"
            "BC");
  EXPECT_EQ(Parse({"/Pxx\xFF"
                   "a"})
                .filter_password.str(),
            "\xFF"
            "A");
  EXPECT_EQ(Parse({"/Hhead.txt"}).heading_path, "head.txt");
  // Path values are never cut: the /H value is taken whole.
  const std::string long_heading =
      "some/deep/directory/of/headings/HEADING-FOR-THE-BOARD.TXT";
  Options o = Parse({"/H" + long_heading});
  EXPECT_EQ(o.heading_path, long_heading);
  EXPECT_TRUE(o.Has(OptHeading));
  // An empty /H does nothing, also after a heading was named.
  EXPECT_EQ(Parse({"/Hfirst", "/H"}).heading_path, "first");
}

TEST(ParseArgumentsTest, FileArgumentsTakeThePathRule) {
  struct Case {
    std::vector<std::string> args;
    std::string database, listing, area;
  } cases[] = {
      {{"MYFILES"}, "MYFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"C:\\BBS\\DATA"},
       "C:\\BBS\\DATA\\ALLFILES",
       "FILES.BBS",
       "FILEAREA.DAT"},
      {{"C:\\BBS\\DATA\\"},
       "C:\\BBS\\DATA\\ALLFILES",
       "FILES.BBS",
       "FILEAREA.DAT"},
      {{"C:\\BBS\\DATA\\ALLFILES.DAT"},
       "C:\\BBS\\DATA\\ALLFILES.DAT",
       "FILES.BBS",
       "FILEAREA.DAT"},
      {{"C:"}, "C:\\ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"data/bbs"}, "data/bbs/ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"./"}, "./ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"dir.x/name"}, "dir.x/name/ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"  my files  "}, "my files", "FILES.BBS", "FILEAREA.DAT"},
      // A ":" separates only as a drive prefix; elsewhere it is part of a
      // name.
      {{"C:LIST"}, "C:LIST\\ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"my:files"}, "my:files", "FILES.BBS", "FILEAREA.DAT"},
      {{"1:"}, "1:", "FILES.BBS", "FILEAREA.DAT"},
      {{"bbs/a:b"}, "bbs/a:b/ALLFILES", "FILES.BBS", "FILEAREA.DAT"},
      {{"db", "list:2024"}, "db", "list:2024", "FILEAREA.DAT"},
      // The second file argument is the listing, the third the area file.
      {{"db", "out/"}, "db", "out/FILES.BBS", "FILEAREA.DAT"},
      {{"db", "LIST.TXT", "areas\\"}, "db", "LIST.TXT", "areas\\FILEAREA.DAT"},
      {{"db", "x\\out", "a/areas.dat", "/V"},
       "db",
       "x\\out\\FILES.BBS",
       "a/areas.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Options o = Parse(c.args);
    EXPECT_EQ(o.database_path, c.database);
    EXPECT_EQ(o.listing_path, c.listing);
    EXPECT_EQ(o.area_file_path, c.area);
  }
}

TEST(ParseArgumentsTest, AbsolutePathsBeforeTheFirstSwitch) {
  // "/tmp" exists on every Linux system, "/V" and "/no-such-dir" do not.
  EXPECT_TRUE(IsSwitch("/V"));
  EXPECT_TRUE(IsSwitch("/no-such-directory-here/x"));
  EXPECT_FALSE(IsSwitch("/tmp"));
  EXPECT_FALSE(IsSwitch("/tmp/bbs/ALLFILES"));
  EXPECT_FALSE(IsSwitch("relative/path"));
  // A name without an extension after a directory is a directory.
  Options o = Parse({"/tmp/bbs/ALLFILES", "/tmp/out/", "/V"});
  EXPECT_EQ(o.database_path, "/tmp/bbs/ALLFILES/ALLFILES");
  EXPECT_EQ(o.listing_path, "/tmp/out/FILES.BBS");
  EXPECT_TRUE(o.Has(OptVerbose));
  EXPECT_EQ(Parse({"/tmp/bbs/ALLFILES.DAT"}).database_path,
            "/tmp/bbs/ALLFILES.DAT");
  // "/" is the root directory.
  EXPECT_FALSE(IsSwitch("/"));
  EXPECT_EQ(Parse({"/"}).database_path, "/ALLFILES");
  EXPECT_EQ(ErrorOf({"/V", "/"}), "Invalid parameter : /");
  EXPECT_EQ(ErrorOf({"/V", "/tmp/bbs/ALLFILES"}),
            "Invalid parameter : /tmp/bbs/ALLFILES");
}

TEST(ParseArgumentsTest, BadCommandLines) {
  const std::string long_bad = "/X" + std::string(30, 'y');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a", "b", "c", "d"}, "To many files"},
      {{"a", "b", "c", "d", "/X"}, "To many files"},
      {{"/V", "bare"}, "Invalid parameter : bare"},
      {{"/V", "bare", "/X"}, "Invalid parameter : bare"},
      {{"/X"}, "Invalid parameter : /X"},
      {{"/1"}, "Invalid parameter : /1"},
      {{"/L3"}, "Invalid parameter : /L3"},
      {{"/F"}, "Invalid parameter : /F"},
      {{"/O0"}, "Invalid parameter : /O0"},
      {{"/A7x"}, "Invalid parameter : /A7x"},
      {{"/A+-1"}, "Invalid parameter : /A+-1"},
      {{"/D 5"}, "Invalid parameter : /D 5"},
      {{"/V", "/?"}, "Invalid parameter : /?"},
      {{"db", "/?"}, "Invalid parameter : /?"},
      // The first invalid argument is named, as typed and not cut.
      {{"/L3", "/X"}, "Invalid parameter : /L3"},
      {{"/V", long_bad}, "Invalid parameter : " + long_bad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.args), c.message) << c.args[0];
  }
}

TEST(UsageTextTest, LinesHaveTheirExactLengths) {
  const size_t lengths[] = {75, 70, 67, 70, 69, 74, 71, 70, 34, 70, 69, 70, 70};
  const std::vector<std::string_view>& lines = UsageLines();
  ASSERT_EQ(lines.size(), 13u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), lengths[i]) << lines[i];
  }
  EXPECT_EQ(lines[1].back(), ' ');
  EXPECT_EQ(lines[4].back(), '0');
  ASSERT_EQ(BannerLines().size(), 3u);
  EXPECT_EQ(BannerLines()[0], "KORLEX version 2.0");
}

}  // namespace
}  // namespace korlex
