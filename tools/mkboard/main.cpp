// mkboard: writes a board's file database and area file.
//
//   mkboard DIR ENTRIES.tsv AREAS.txt [options]
//   mkboard --generate N --seed S DIR [options]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/mkboard/board.h"

namespace {

const char kUsage[] =
    "usage: mkboard DIR ENTRIES.tsv AREAS.txt [options]\n"
    "       mkboard --generate N [--seed S] DIR [options]\n"
    "Writes DIR/ALLFILES.DAT, DIR/ALLFILES.IX and DIR/FILEAREA.DAT\n"
    "(DIR is created when missing).\n"
    "options:\n"
    "  --record-length L   record length in bytes (default 160, >= 145)\n"
    "  --indexes N         write only keys 1..N of the six (0..6)\n"
    "  --max-items M       items per index page, 1..62 (default 62)\n"
    "  --key-length K:N    key length of index K (1..30)\n"
    "  --unique K          index K keeps one entry per key\n"
    "  --empty-index K     index K holds no entry\n"
    "  --free-records LIST record numbers left free, e.g. 3,10,7\n"
    "  --free-pages N      free pages chained after every tree\n"
    "  --base NAME         base name of the database (default ALLFILES)\n"
    "  --area-file NAME    name of the area file (default FILEAREA.DAT)\n"
    "  --quiet             no summary line\n";

bool ToInt(const std::string& text, long long lo, long long hi,
           long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkboard: %s\n", message.c_str());
  return 1;
}

// The board is written under names of its own beside the files it
// replaces and takes their names only once every file is whole, so a
// refused or failed board leaves the files in DIR as they were (DIR itself
// is created first when missing).
class NewFiles {
 public:
  // The file written as `temporary` is to become `final_path`.
  void Add(const std::string& temporary, const std::string& final_path) {
    files_.push_back({temporary, final_path});
  }
  // Every temporary file takes its final name, and the permission bits of
  // the file it replaces; one that was not written (the index file of a
  // board without indexes) removes the old file.
  std::string Commit() {
    for (const auto& [temporary, final_path] : files_) {
      std::error_code ec;
      if (std::filesystem::exists(temporary, ec)) {
        const auto old = std::filesystem::status(final_path, ec);
        if (!ec && std::filesystem::is_regular_file(old)) {
          std::filesystem::permissions(temporary, old.permissions(), ec);
        }
        ec.clear();
        std::filesystem::rename(temporary, final_path, ec);
      } else if (!ec) {
        std::filesystem::remove(final_path, ec);
      }
      if (ec) return "cannot write " + final_path + ": " + ec.message();
    }
    files_.clear();
    return "";
  }
  ~NewFiles() {
    for (const auto& file : files_) {
      std::error_code ec;
      std::filesystem::remove(file.first, ec);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

// Removes the file `path` and every file of its folder whose name differs
// from its name only in ASCII letter case.
std::string RemoveOldJournal(const std::string& path) {
  const std::filesystem::path journal(path);
  const std::string dir = journal.parent_path().string();
  const std::string name = journal.filename().string();
  const auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    const std::string found = item.path().filename().string();
    if (!same(found, name)) continue;
    std::error_code remove_ec;
    std::filesystem::remove(item.path(), remove_ec);
    if (remove_ec) {
      return "cannot remove the old journal " + item.path().string() + ": " +
             remove_ec.message();
    }
  }
  if (ec) return "cannot read " + dir + ": " + ec.message();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  mkboard::BoardPlan plan;
  std::string area_file = "FILEAREA.DAT";
  long long generate = -1;
  long long seed = 1;
  long long index_count = 6;
  long long max_items = 62;
  long long free_pages = 0;
  std::vector<long long> unique, empty;
  std::vector<std::pair<long long, long long>> key_lengths;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg.rfind("--", 0) == 0) {
      // Read before the option is known, so that an unknown option is
      // told as such even without a value after it.
      const bool has_value = value(&v);
      bool ok = true;
      if (arg == "--generate") {
        ok = ToInt(v, 0, 100000000, &generate);
      } else if (arg == "--seed") {
        ok = ToInt(v, 0, 0x7FFFFFFFFFFFFFFFll, &seed);
      } else if (arg == "--record-length") {
        ok = ToInt(v, 145, 65520, &n);
        plan.record_length = static_cast<int32_t>(n);
      } else if (arg == "--indexes") {
        ok = ToInt(v, 0, 6, &index_count);
      } else if (arg == "--max-items") {
        ok = ToInt(v, 1, 62, &max_items);
      } else if (arg == "--free-pages") {
        ok = ToInt(v, 0, 1000000, &free_pages);
      } else if (arg == "--unique") {
        ok = ToInt(v, 1, 6, &n);
        unique.push_back(n);
      } else if (arg == "--empty-index") {
        ok = ToInt(v, 1, 6, &n);
        empty.push_back(n);
      } else if (arg == "--key-length") {
        const size_t colon = v.find(':');
        long long k = 0;
        ok = colon != std::string::npos &&
             ToInt(v.substr(0, colon), 1, 6, &k) &&
             ToInt(v.substr(colon + 1), 1, 30, &n);
        key_lengths.push_back({k, n});
      } else if (arg == "--free-records") {
        size_t from = 0;
        while (ok) {
          const size_t comma = v.find(',', from);
          ok = ToInt(v.substr(from, comma - from), 1, 0x7FFFFFFF, &n);
          plan.free_records.push_back(static_cast<int32_t>(n));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
      } else if (arg == "--base") {
        ok = !v.empty();
        plan.base_name = v;
      } else if (arg == "--area-file") {
        ok = !v.empty();
        area_file = v;
      } else {
        return Fail("unknown option " + arg + "\n" + kUsage);
      }
      if (!has_value) return Fail(arg + " needs a value\n" + kUsage);
      if (!ok) return Fail("bad value for " + arg + ": " + v);
    } else {
      positional.push_back(arg);
    }
  }

  std::vector<mkboard::Entry> entries;
  std::vector<std::string> areas;
  std::string dir;
  if (generate >= 0) {
    if (positional.size() != 1) return Fail(std::string("one DIR\n") + kUsage);
    dir = positional[0];
    // Refused before the entries are made: a board the data file cannot
    // hold would take gigabytes of memory first.
    const long long slots =
        generate + static_cast<long long>(plan.free_records.size());
    if (!mkboard::DataFileHolds(slots, plan.record_length)) {
      return Fail("--generate " + std::to_string(generate) +
                  ": too many records for a data file of record length " +
                  std::to_string(plan.record_length));
    }
    entries =
        mkboard::GenerateEntries(generate, static_cast<uint64_t>(seed), &areas);
  } else {
    if (positional.size() != 3) {
      return Fail(std::string("DIR ENTRIES.tsv AREAS.txt expected\n") + kUsage);
    }
    dir = positional[0];
    std::string text;
    std::string error = mkboard::ReadWholeFile(positional[1], &text);
    if (error.empty()) error = mkboard::ParseEntries(text, &entries);
    if (!error.empty()) return Fail(positional[1] + ": " + error);
    error = mkboard::ReadWholeFile(positional[2], &text);
    if (!error.empty()) return Fail(error);
    areas = mkboard::ParseAreaNames(text);
  }

  plan.indexes.resize(static_cast<size_t>(index_count));
  for (mkboard::IndexPlan& ix : plan.indexes) {
    ix.max_items = static_cast<int>(max_items);
    ix.free_pages = static_cast<int>(free_pages);
  }
  auto index = [&](long long k) -> mkboard::IndexPlan* {
    return k <= index_count ? &plan.indexes[static_cast<size_t>(k - 1)]
                            : nullptr;
  };
  for (long long k : unique) {
    if (index(k) == nullptr)
      return Fail("--unique: no index " + std::to_string(k));
    index(k)->duplicates = false;
  }
  for (long long k : empty) {
    if (index(k) == nullptr)
      return Fail("--empty-index: no index " + std::to_string(k));
    index(k)->empty = true;
  }
  for (auto [k, length] : key_lengths) {
    if (index(k) == nullptr)
      return Fail("--key-length: no index " + std::to_string(k));
    index(k)->key_length = static_cast<int>(length);
  }

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail("cannot create " + dir + ": " + ec.message());
  const std::string base = dir + "/" + plan.base_name;
  const std::string kNew = ".mkboard-new";
  mkboard::BoardPlan temporary_plan = plan;
  temporary_plan.base_name = plan.base_name + kNew;
  const std::string temporary_base = base + kNew;
  const std::string area_path = dir + "/" + area_file;
  NewFiles files;
  files.Add(temporary_base + ".DAT", base + ".DAT");
  files.Add(temporary_base + ".IX", base + ".IX");
  files.Add(area_path + kNew, area_path);
  mkboard::BoardResult result;
  std::string error = mkboard::WriteBoard(dir, entries, temporary_plan, &result,
                                          /*keep_order=*/false);
  if (error.empty()) error = mkboard::WriteAreaFile(area_path + kNew, areas);
  if (error.empty()) error = files.Commit();
  if (!error.empty()) {
    // Told by the names the files are to have.
    for (size_t at; (at = error.find(kNew)) != std::string::npos;) {
      error.erase(at, kNew.size());
    }
    return Fail(error);
  }
  // A journal left beside the old board would be replayed into the new
  // one, in whatever letter case KORLEX finds it.
  error = RemoveOldJournal(base + ".DIA");
  if (!error.empty()) return Fail(error);
  if (!quiet) {
    std::printf("mkboard: %zu entries, %zu areas, %zu indexes written to %s",
                entries.size(), areas.size(), result.indexes.size(),
                dir.c_str());
    if (!result.indexes.empty()) {
      std::printf(" (depths");
      for (const mkboard::IndexResult& ix : result.indexes) {
        std::printf(" %d", ix.depth);
      }
      std::printf(")");
    }
    std::printf("\n");
  }
  return 0;
}
