// GenerateEntries: a big, believable board from a seed. The same seed gives
// the same board on every machine (our own generator, no library
// distributions).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "tools/mkboard/board.h"

namespace mkboard {
namespace {

// All randomness of the generator comes from one of these objects. Each call of Next, Below or
// Unit takes one step, so adding, removing or moving a draw changes the values that later draws
// see for the same seed.
class Rng {
 public:
  // Unsigned arithmetic wraps, so any seed is accepted; seed 0 starts with state 1.
  explicit Rng(uint64_t seed) : state_(seed * 0xD1B54A32D192ED03ull + 1) {}
  // The state only moves by a fixed odd step, which visits all 2^64 values before repeating. The
  // shifts and multiplications then mix that plain sequence into the returned number without
  // touching the state.
  uint64_t Next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t Below(uint32_t n) {
    // Scales the upper 32 bits to the range instead of taking a remainder. The product fits in 64
    // bits, and its upper half is always below a nonzero n: an upper half of 0x80000000 with n =
    // 10 gives 5.
    return static_cast<uint32_t>((Next() >> 32) * n >> 32);
  }
  // Uniform in [0, 1).
  double Unit() {
    // Keeps 53 bits, the precision of a double, and divides by 2^53. The largest result is (2^53 -
    // 1) / 2^53, so 1.0 itself never comes out.
    return static_cast<double>(Next() >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t state_;
};

template <size_t N>
const char* Pick(Rng& rng, const char* const (&list)[N]) {
  // N is deduced from the array, so lists can grow without a change here. A text listed twice is
  // picked twice as often.
  return list[rng.Below(static_cast<uint32_t>(N))];
}

// Area names are made in this order, so when there are more than 200 the topics near the end are
// the ones cut off.
const char* const kTopics[] = {"MS-DOS Utilities",
                               "Archivers",
                               "Communications",
                               "BBS Doors",
                               "BBS Utilities",
                               "Games",
                               "Adventure Games",
                               "Arcade Games",
                               "Board Games",
                               "Graphics",
                               "GIF Pictures",
                               "Sound & Music",
                               "MOD Files",
                               "Programming",
                               "Pascal Source",
                               "C Source",
                               "Assembler",
                               "Basic",
                               "Text Files",
                               "Humor",
                               "Science",
                               "Education",
                               "Business",
                               "Spreadsheets",
                               "Word Processing",
                               "Databases",
                               "Windows 3.x",
                               "OS/2",
                               "Disk Utilities",
                               "Virus Scanners",
                               "Printer Utilities",
                               "Fonts",
                               "Ham Radio",
                               "Astronomy",
                               "Genealogy",
                               "Hobbies",
                               "Sports",
                               "Religion",
                               "Medical",
                               "Legal",
                               "Nodelists",
                               "FidoNet Mail",
                               "QWK Readers",
                               "Echomail Tools",
                               "Screen Savers",
                               "Desktop Tools",
                               "Memory Managers",
                               "Networking",
                               "Amiga",
                               "Atari ST",
                               "Macintosh",
                               "Commodore 64",
                               "Linux",
                               "Internet",
                               "Demos",
                               "ANSI Art",
                               "Magazines",
                               "Newsletters",
                               "Sysop Tools",
                               "Uploads"};

// GenerateEntries draws the position with a literal 10, so the list must not become shorter than
// ten entries.
const char* const kQualifiers[] = {"",          " I",      " II",     " III",
                                   " - New",    " - Old",  " (Beta)", " Misc",
                                   " - Mirror", " Archive"};

// No stem is longer than six characters, so at least part of what AppendName adds survives the cut
// to eight.
const char* const kStems[] = {
    "PK",    "ARJ",  "LHA",   "ZOO",   "TEL",   "TERM",  "QMODEM", "ZMOD",
    "DOOR",  "LORD", "TW",    "BRE",   "QWK",   "MAIL",  "FIDO",   "NODE",
    "SCAN",  "VIR",  "DISK",  "FMT",   "COPY",  "SORT",  "FIND",   "DIR",
    "MENU",  "EDIT", "WP",    "CALC",  "DB",    "GIF",   "PCX",    "VGA",
    "SND",   "MOD",  "PLAY",  "TRK",   "CHESS", "GO",    "CARD",   "POKER",
    "SPACE", "STAR", "WAR",   "MAZE",  "DUNG",  "TREK",  "ANSI",   "DEMO",
    "FONT",  "PRN",  "LPT",   "COM",   "KEY",   "MOUSE", "CLOCK",  "CAL",
    "TAX",   "BANK", "ASM",   "PAS",   "TPU",   "BAS",   "LIB",    "HAM",
    "ASTRO", "GENE", "BIBLE", "MED",   "LAW",   "SAVER", "RAM",    "EMS",
    "XMS",   "NET",  "IPX",   "MODEM", "FAX",   "HEX",   "CRC",    "UU",
    "TXT"};

// Repeats set the odds: ZIP fills 4 of the 18 places and ARJ 2. Each extension has three letters,
// which keeps a full name within 8 + 1 + 3 = 12 characters, the longest that WriteBoard takes.
const char* const kExtensions[] = {"ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "ARJ",
                                   "LZH", "ARC", "ZOO", "PAK", "EXE", "COM",
                                   "TXT", "DOC", "GIF", "RAR", "SDN", "LHA"};

const char* const kWords[] = {
    "the",      "best",      "new",        "fast",        "shareware",
    "version",  "utility",   "for",        "DOS",         "BBS",
    "sysops",   "with",      "support",    "and",         "file",
    "door",     "game",      "ANSI",       "graphics",    "full",
    "screen",   "editor",    "archive",    "compression", "program",
    "manager",  "menu",      "driven",     "modem",       "terminal",
    "Zmodem",   "protocol",  "multi-node", "registered",  "source",
    "code",     "included",  "EGA/VGA",    "mouse",       "sound",
    "blaster",  "support",   "memory",     "resident",    "TSR",
    "tiny",     "free",      "update",     "fixes",       "bugs",
    "from",     "previous",  "release",    "text",        "adventure",
    "strategy", "space",     "trading",    "players",     "online",
    "offline",  "mail",      "reader",     "QWK",         "packets",
    "FidoNet",  "nodelist",  "weekly",     "listing",     "of",
    "all",      "files",     "on",         "this",        "board",
    "virus",    "scanner",   "checks",     "disk",        "cache",
    "hard",     "drive",     "tools",      "collection",  "Pascal",
    "C",        "library",   "routines",   "examples",    "tutorial",
    "guide",    "beginners", "advanced",   "users",       "printer",
    "fonts",    "LaserJet",  "clock",      "calendar",    "database",
    "tracks",   "your",      "collection", "music",       "player",
    "MOD",      "S3M",       "demo",       "group",       "release",
    "party",    "winner",    "pictures",   "scanned"};

// The longest has ten characters, well within the password field; WriteBoard refuses 15.
const char* const kPasswords[] = {"SYSOP",  "BETA",    "COSYSOP",    "ELITE",
                                  "MEMBER", "PRIVATE", "REGISTERED", "NODE2",
                                  "SECRET", "VIP",     "STAFF"};

// Replaces the old contents of name in spite of its own name. Nothing prevents the same name from
// coming up twice, so callers must expect duplicates.
void AppendName(Rng& rng, std::string* name) {
  name->clear();
  name->append(Pick(rng, kStems));
  // Some names carry a version number, others a second stem or letters.
  const uint32_t kind = rng.Below(4);
  // Kind 0 adds a number from 0 to 9 and kind 1 one from 0 to 299, so half of the names carry a
  // number.
  if (kind == 0 || kind == 1) {
    name->append(std::to_string(rng.Below(kind == 0 ? 10 : 300)));
  } else if (kind == 2) {
    name->append(Pick(rng, kStems));
  } else {
    name->push_back(static_cast<char>('A' + rng.Below(26)));
  }
  // The cut comes before the dot, so the extension stays whole: QMODEM and SPACE give QMODEMSP,
  // then for example .ZIP.
  if (name->size() > 8) name->resize(8);
  name->push_back('.');
  name->append(Pick(rng, kExtensions));
}

void AppendDescription(Rng& rng, std::string* out) {
  out->clear();
  // Lengths over 0..64, with a bulge of typical 30-50 character lines.
  size_t length = rng.Below(3) == 0 ? rng.Below(65) : 28 + rng.Below(37);
  // Adds whole words until the length is reached or passed. A length of 0 skips the loop and
  // leaves the description empty.
  while (out->size() < length) {
    if (!out->empty()) out->push_back(' ');
    const char* word = Pick(rng, kWords);
    // The space above is added only behind existing text, so out is still empty here just for the
    // first word, which gets a capital letter.
    if (out->empty()) {
      out->append(word);
      (*out)[0] = static_cast<char>(
          std::toupper(static_cast<unsigned char>((*out)[0])));
    } else {
      out->append(word);
    }
    // After about one word in twelve a version such as v3.47 follows.
    if (rng.Below(12) == 0) {
      out->append(" v");
      out->append(std::to_string(1 + rng.Below(9)));
      out->push_back('.');
      out->append(std::to_string(rng.Below(100)));
    }
  }
  // The loop ends with at least length characters, so this only shortens. It may cut inside a word
  // or behind a space: The best with length 4 becomes The and a space.
  out->resize(length);
}

}  // namespace

// First makes the area names and a weight for each, then draws the entries one by one from the
// same Rng. An entry's area counts from 1, so its name is at position area - 1 in areas. areas may
// be null; a zero or negative n gives no entries but still fills areas.
std::vector<Entry> GenerateEntries(int64_t n, uint64_t seed,
                                   std::vector<std::string>* areas) {
  Rng rng(seed);
  // About 200 areas: every topic, some in several parts.
  std::vector<std::string> names;
  for (const char* topic : kTopics) {
    // One to six areas per topic. The first bears the plain topic name and draws no qualifier;
    // later parts draw one at random, so two parts of a topic can get the same name.
    const uint32_t parts = 1 + rng.Below(6);
    for (uint32_t i = 0; i < parts && names.size() < 255; ++i) {
      names.push_back(std::string(topic) +
                      (i == 0 ? "" : kQualifiers[rng.Below(10)]));
    }
  }
  if (names.size() > 200) names.resize(200);
  // Uneven sizes: a Zipf-like weight per area, in shuffled order.
  const size_t area_count = names.size();
  std::vector<double> cumulative(area_count);
  std::vector<uint32_t> rank(area_count);
  for (size_t i = 0; i < area_count; ++i) rank[i] = static_cast<uint32_t>(i);
  // Fisher-Yates shuffle: each step swaps the last open place with a random one at or before it.
  // Without it, the first topics would get the largest areas.
  for (size_t i = area_count; i > 1; --i) {
    std::swap(rank[i - 1], rank[rng.Below(static_cast<uint32_t>(i))]);
  }
  double total = 0;
  for (size_t i = 0; i < area_count; ++i) {
    // Rank 0 weighs 1, rank 1 a half, rank 2 a third. For ranks 2, 0, 1 the running sums are about
    // 0.33, 1.33 and 1.83.
    total += 1.0 / (rank[i] + 1.0);
    cumulative[i] = total;
  }
  if (areas != nullptr) *areas = names;

  // The results are dereferenced unchecked, so both dates must be ones that UploadDayFromDate can
  // convert.
  const int32_t first_day = *UploadDayFromDate(1985, 1, 1);
  const int32_t last_day = *UploadDayFromDate(2026, 12, 31);
  std::vector<Entry> entries(static_cast<size_t>(n < 0 ? 0 : n));
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    // A point on the line from 0 to total falls into the stretch of one area, and longer stretches
    // are hit more often. The binary search finds the first sum not below it: with the sums 0.33,
    // 1.33 and 1.83, a pick of 0.9 gives area 2.
    const double pick = rng.Unit() * total;
    e.area = static_cast<uint16_t>(
        1 + (std::lower_bound(cumulative.begin(), cumulative.end(), pick) -
             cumulative.begin()));
    if (e.area > area_count) e.area = static_cast<uint16_t>(area_count);
    AppendName(rng, &e.name);
    // Roughly log-uniform sizes from a few dozen bytes to about 33 MB.
    const uint32_t scale = 7 + rng.Below(18);
    // A power of two from 2^7 to 2^24 times a factor from 64/64 to 127/64, less up to 99 bytes.
    // Scale 10 with a draw of 32 gives 1024 * 96 / 64 = 1536 before the subtraction. The smallest
    // result is 128 - 99 = 29, and the largest, 33292288, fits in an int32_t.
    e.size = static_cast<int32_t>(
        (uint64_t{1} << scale) * (64 + rng.Below(64)) / 64 - rng.Below(100));
    // Uploads roughly in record order over the decades, with busier years
    // in the nineties (the square root bends the curve early).
    const double t = (i + rng.Unit()) / static_cast<double>(entries.size());
    int32_t day =
        first_day + static_cast<int32_t>(std::sqrt(t) * (last_day - first_day));
    // Shifts the day by up to 30 either way, so neighbouring records are not strictly in date
    // order. The clamp below is needed because the shift can leave the range at both ends.
    day += static_cast<int32_t>(rng.Below(61)) - 30;
    e.upload_day = static_cast<uint16_t>(std::clamp(day, first_day, last_day));
    const uint32_t d = rng.Below(100);
    // 40 percent of the entries get 0 to 9 downloads, 50 percent up to 199, 9 percent up to 4999,
    // and the last percent anything a 16-bit field can hold.
    e.downloads = static_cast<uint16_t>(d < 40   ? rng.Below(10)
                                        : d < 90 ? rng.Below(200)
                                        : d < 99 ? rng.Below(5000)
                                                 : rng.Below(65536));
    e.password.clear();
    // About one entry in forty gets a password; the others keep it empty.
    if (rng.Below(40) == 0) e.password = Pick(rng, kPasswords);
    AppendDescription(rng, &e.description);
  }
  return entries;
}

}  // namespace mkboard
