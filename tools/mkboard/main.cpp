// mkboard: writes a board's file database and area file.
//
//   mkboard DIR ENTRIES.tsv AREAS.txt [options]
//   mkboard --generate N --seed S DIR [options]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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
      if (!value(&v)) return Fail(arg + " needs a value\n" + kUsage);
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
        plan.base_name = v;
      } else if (arg == "--area-file") {
        area_file = v;
      } else {
        return Fail("unknown option " + arg + "\n" + kUsage);
      }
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
  mkboard::BoardResult result;
  std::string error =
      mkboard::WriteBoard(dir, entries, plan, &result, /*keep_order=*/false);
  if (error.empty())
    error = mkboard::WriteAreaFile(dir + "/" + area_file, areas);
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
