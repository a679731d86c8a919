// The fault sweep: whole runs of the program (korlex_faulty, the program
// with faults taken from the environment) on a small board, once for every
// file call an undisturbed run makes, with that call failing (and, in a
// second pass, every call of its kind from it on) in each of the ways a disk
// can fail. Every run must end cleanly: a complete and correct listing with
// exit code 0, or one of the program's messages with exit code 1, and the
// database files as the rules for a failed run leave them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/mkboard/board.h"
#include "tools/mkboard/journal.h"

namespace korlex::reliability {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::WriteFileBytes;

using test::kSourceDateEpoch;
const std::vector<std::string> kArgs = {"/HHEAD.TXT"};
// The files a run reads; a run may add ALLFILES.DIA and FILES.BBS.
const std::vector<std::string> kInputs = {"ALLFILES.DAT", "ALLFILES.IX",
                                          "FILEAREA.DAT", "HEAD.TXT"};

// The board's files by name.
using Files = std::map<std::string, std::string>;

struct Outcome {
  int exit_code = -1;
  int term_signal = 0;
  bool timed_out = false;
  std::string error;
  std::string out;
  std::string err;
  Files files;  // every file in the directory after the run
};

const char* const kNames[] = {"ALLFILES.DAT", "ALLFILES.IX", "ALLFILES.DIA",
                              "FILEAREA.DAT", "HEAD.TXT",    "FILES.BBS"};

Files ReadFiles(const test::TempDir& dir) {
  Files files;
  for (const char* name : kNames) {
    if (FileExists(dir.File(name))) files[name] = ReadFileBytes(dir.File(name));
  }
  return files;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs korlex_faulty in `dir` with the given environment additions.
Outcome RunIn(const test::TempDir& dir, Environment env,
              const std::vector<std::string>& args = kArgs) {
  env.emplace_back("SOURCE_DATE_EPOCH", kSourceDateEpoch);
  test::ProgramRun program;
  program.executable = KORLEX_FAULTY_BINARY;
  program.args = args;
  program.working_directory = dir.path();
  program.environment = std::move(env);
  program.timeout_seconds = 60;  // a hang is a failure; this is the net
  test::RunResult result = test::RunProgram(program);
  Outcome run;
  run.exit_code = result.exit_code;
  run.term_signal = result.term_signal;
  run.timed_out = result.timed_out;
  run.error = result.error;
  run.out = result.stdout_bytes;
  run.err = result.stderr_bytes;
  run.files = ReadFiles(dir);
  return run;
}

// False when a file cannot be written.
bool WriteFiles(const test::TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (!WriteFileBytes(dir.File(name), bytes)) return false;
  }
  return true;
}

// The messages on standard output: each is an empty line, the text and an
// empty line. False when the output is not made of such messages.
bool SplitMessages(const std::string& out, std::vector<std::string>* texts) {
  size_t at = 0;
  while (at < out.size()) {
    if (out[at] != '\n') return false;
    size_t end = out.find('\n', at + 1);
    if (end == std::string::npos || end + 1 >= out.size() ||
        out[end + 1] != '\n') {
      return false;
    }
    texts->push_back(out.substr(at + 1, end - at - 1));
    at = end + 2;
  }
  return true;
}

// Every text the program can write as a message.
bool IsProgramMessage(const std::string& text) {
  static const std::vector<std::regex> patterns = {
      std::regex("ERROR:2 - Cannot find database file or invalid filename "
                 "\\.\\.\\."),
      std::regex("ERROR:3 - Invalid path specified or Drive not ready "
                 "\\.\\.\\."),
      std::regex("ERROR:4 - To many files open - Check Files setting in "
                 "config\\.sys"),
      std::regex("ERROR:5 - File access denied - Directory is full or file "
                 "is read only \\.\\.\\."),
      std::regex("ERROR:100 - Disk read error \\.\\.\\."),
      std::regex("ERROR:101 - Disk write error or Disk full \\.\\.\\."),
      std::regex("ERROR:150 - Drive write protected \\.\\.\\."),
      std::regex("ERROR:152 - Drive not ready \\.\\.\\."),
      std::regex("ERROR:176 - Disk Drive Full \\.\\.\\."),
      std::regex("G'Day mate, who knows what caused the error!   ERROR: "
                 "[0-9]+"),
      std::regex("This program has been stressed out\\. If this problem "
                 "persists"),
      std::regex("please report it to the system operator of your board\\."),
      std::regex("Program aborted - Error No :[0-9]+"),
      std::regex("Program Aborted - Index file defective !!!\\."),
      std::regex("Program Aborted - Data file does not exist !!!"),
      std::regex("Program aborted :IsamError = [0-9 ]{6}|Program aborted "
                 ":IsamError = [0-9]{6,}"),
      std::regex("Program aborted - Isam Error : [0-9]+"),
      std::regex("WARNING: Data may be corrupt - Error :[0-9]+"),
      std::regex("A file lock prevents access - Aborted"),
  };
  for (const std::regex& pattern : patterns) {
    if (std::regex_match(text, pattern)) return true;
  }
  return false;
}

bool IsOpenFailure(const std::string& text) {
  return text.rfind("Program aborted :IsamError = ", 0) == 0 ||
         text.rfind("Program Aborted - ", 0) == 0;
}

// What was different, or "" when the run ended as a run may end.
std::string CheckEnding(const Outcome& run,
                        const std::string& complete_listing) {
  if (!run.error.empty()) return run.error;
  if (run.timed_out) return "did not end (killed after the timeout)";
  if (run.term_signal != 0) {
    return "killed by signal " + std::to_string(run.term_signal);
  }
  // The screen shows nothing without /V; sanitizer reports land here too.
  if (!run.err.empty()) return "standard error: " + run.err;
  std::vector<std::string> texts;
  if (!SplitMessages(run.out, &texts)) {
    return "standard output is not a list of framed messages: " + run.out;
  }
  for (const std::string& text : texts) {
    if (!IsProgramMessage(text)) return "unknown message: " + text;
  }
  auto listing = run.files.find("FILES.BBS");
  if (run.exit_code == 0) {
    if (listing == run.files.end() || listing->second != complete_listing) {
      return "exit code 0 without the complete listing";
    }
    for (const std::string& text : texts) {
      if (text.rfind("WARNING: ", 0) != 0) {
        return "exit code 0 after the message: " + text;
      }
    }
    return "";
  }
  if (run.exit_code != 1) {
    return "exit code " + std::to_string(run.exit_code);
  }
  if (texts.empty()) return "exit code 1 without a message";
  return "";
}

// One faulted run: a KORLEX_FAULTS value.
struct Scenario {
  std::string faults;
};

// The faults of the sweep for the calls counted in `log` (the text of a
// KORLEX_FAULT_LOG file): every call of every kind, alone and from it on,
// with each error that fits the kind.
std::vector<Scenario> SweepScenarios(const std::string& log) {
  std::vector<Scenario> scenarios;
  std::istringstream lines(log);
  std::string kind;
  int64_t count = 0;
  while (lines >> kind >> count) {
    if (kind == "heap") continue;
    std::vector<std::string> effects = {"EACCES", "EBADF", "EIO", "ENOMEDIUM"};
    if (kind == "read") effects.push_back("short=1");
    if (kind == "write") {
      effects.push_back("ENOSPC");  // a full disk: nothing stored
      effects.push_back("short=1");
    }
    for (const char* from : {"", "+"}) {
      for (int64_t n = 1; n <= count; ++n) {
        for (const std::string& effect : effects) {
          scenarios.push_back(
              {kind + ":" + std::to_string(n) + from + ":" + effect});
        }
      }
    }
  }
  return scenarios;
}

// Runs `check` for every scenario on as many threads as the machine has
// cores, and returns the failures ("faults: what").
std::vector<std::string> RunAll(
    const std::vector<Scenario>& scenarios,
    const std::function<std::string(const Scenario&)>& check) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (size_t i = next++; i < scenarios.size(); i = next++) {
      std::string what = check(scenarios[i]);
      if (!what.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(scenarios[i].faults + ": " + what);
      }
    }
  };
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();
  std::sort(failures.begin(), failures.end());
  return failures;
}

std::string Report(const std::vector<std::string>& failures) {
  std::string text;
  size_t shown = 0;
  for (const std::string& failure : failures) {
    if (++shown > 40) {
      text += "... and " + std::to_string(failures.size() - 40) + " more\n";
      break;
    }
    text += failure + "\n";
  }
  return text;
}

// The input files of a board of `entries` written with `plan`, its area
// names and a heading file.
Files BoardInputs(const std::vector<mkboard::Entry>& entries,
                  const mkboard::BoardPlan& plan,
                  const std::vector<std::string>& areas,
                  mkboard::BoardResult* result = nullptr) {
  test::TempDir board;
  Files inputs;
  EXPECT_EQ(mkboard::WriteBoard(board.path(), entries, plan, result), "");
  EXPECT_EQ(mkboard::WriteAreaFile(board.File("FILEAREA.DAT"), areas), "");
  EXPECT_TRUE(WriteFileBytes(board.File("HEAD.TXT"),
                             "Our file library\r\nUpdated daily\r\n"));
  for (const std::string& name : kInputs) {
    inputs[name] = ReadFileBytes(board.File(name));
  }
  return inputs;
}

// A small board: nine entries in three areas, with trees several levels
// deep, a free record and a heading file.
class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"ZIP.EXE",  "ARC.COM",    "PKZ.ZIP",
                           "TREK.ZIP", "CHESS.EXE",  "GO.COM",
                           "TERM.ZIP", "QMODEM.ZIP", "BBS.TXT"};
    for (int i = 0; i < 9; ++i) {
      mkboard::Entry entry;
      entry.area = static_cast<uint16_t>(1 + i % 3);
      entry.name = names[i];
      entry.size = 1000 * (i + 1) + i;
      entry.upload_day = static_cast<uint16_t>(44000 + 37 * i);
      entry.downloads = static_cast<uint16_t>(3 * i);
      entry.description = "Entry number " + std::to_string(i + 1);
      entries_.push_back(entry);
    }
    for (mkboard::IndexPlan& index : plan_.indexes) index.max_items = 2;
    plan_.free_records = {4};
    inputs_ =
        BoardInputs(entries_, plan_, {"Utilities", "Games", "Comms"}, &result_);
  }

  // An undisturbed run on `files`, with its call log.
  Outcome Undisturbed(const Files& files, std::string* log) {
    test::TempDir dir;
    EXPECT_TRUE(WriteFiles(dir, files));
    Outcome run = RunIn(dir, {{"KORLEX_FAULT_LOG", dir.File("calls.log")}});
    *log = ReadFileBytes(dir.File("calls.log"));
    return run;
  }

  std::vector<mkboard::Entry> entries_;
  mkboard::BoardPlan plan_;
  mkboard::BoardResult result_;
  Files inputs_;
};

TEST_F(SweepTest, EveryFailingFileCallEndsCleanlyAndChangesNoFile) {
  std::string log;
  const Outcome clean = Undisturbed(inputs_, &log);
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  ASSERT_EQ(clean.out, "");
  ASSERT_EQ(clean.files.count("FILES.BBS"), 1u);
  ASSERT_EQ(clean.files.at("ALLFILES.DIA").size(), 1u);
  const std::string listing = clean.files.at("FILES.BBS");
  std::vector<Scenario> scenarios = SweepScenarios(log);
  ASSERT_GT(scenarios.size(), 100u) << log;

  std::atomic<int> complete{0};
  std::atomic<int> failed{0};
  std::vector<std::string> failures =
      RunAll(scenarios, [&](const Scenario& scenario) -> std::string {
        test::TempDir dir;
        if (!WriteFiles(dir, inputs_)) return "cannot write";
        Outcome run = RunIn(dir, {{"KORLEX_FAULTS", scenario.faults}});
        std::string what = CheckEnding(run, listing);
        if (!what.empty()) return what;
        ++(run.exit_code == 0 ? complete : failed);
        for (const auto& [name, bytes] : inputs_) {
          auto found = run.files.find(name);
          if (found == run.files.end() || found->second != bytes) {
            return name + " changed";
          }
        }
        // The journal: created one byte long by the open and kept, or
        // deleted again by an open that failed.
        auto journal = run.files.find("ALLFILES.DIA");
        std::vector<std::string> texts;
        SplitMessages(run.out, &texts);
        if (std::any_of(texts.begin(), texts.end(), IsOpenFailure)) {
          if (journal != run.files.end()) return "a failed open left a journal";
        } else if (journal != run.files.end() && journal->second.size() != 1) {
          return "journal of " + std::to_string(journal->second.size()) +
                 " bytes";
        }
        return "";
      });
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << scenarios.size()
                                << " faulted runs went wrong:\n"
                                << Report(failures);
  // Some faults hit calls whose failure the run survives (a failed close
  // of the journal only warns); most end the run.
  EXPECT_GT(complete.load(), 0);
  EXPECT_GT(failed.load(), 0);
}

// The page cache at its smallest, on a board whose areas each span many
// more index pages than the cache holds: with a selection the walk counts
// an area's entries ahead and then finds the area's first entry again,
// reading its pages anew. Every read that fails then, alone or from it on,
// ends the run as a run may end, never with a run that does not end or a
// listing that only looks complete.
TEST(SmallCacheSweepTest, EveryFailingReadEndsCleanly) {
  std::vector<mkboard::Entry> entries;
  for (int i = 0; i < 60; ++i) {
    mkboard::Entry entry;
    entry.area = static_cast<uint16_t>(1 + i / 20);
    entry.name = "F" + std::to_string(100 + i) + ".ZIP";
    entry.size = 100 * i;
    entry.upload_day = static_cast<uint16_t>(44000 + i);
    entry.description = "Entry " + std::to_string(i);
    entries.push_back(entry);
  }
  mkboard::BoardPlan plan;
  for (mkboard::IndexPlan& index : plan.indexes) index.max_items = 2;
  const Files inputs =
      BoardInputs(entries, plan, {"Utilities", "Games", "Comms"});
  const std::vector<std::string> args = {"/HHEAD.TXT", "/D0"};
  const auto run_with = [&](const test::TempDir& dir, Environment env) {
    return RunIn(dir, std::move(env), args);
  };

  // The first availability test of the heap that can fail without ending
  // the run stops the pool of page buffers there, at its smallest.
  std::string smallest;
  for (int n = 1; n <= 64 && smallest.empty(); ++n) {
    test::TempDir dir;
    ASSERT_TRUE(WriteFiles(dir, inputs));
    if (run_with(dir, {{"KORLEX_HEAP_FAIL", std::to_string(n)}}).exit_code ==
        0) {
      smallest = std::to_string(n);
    }
  }
  ASSERT_FALSE(smallest.empty());
  // An undisturbed run and the reads it makes.
  const auto reads = [&](Environment env, Outcome* run) {
    test::TempDir dir;
    EXPECT_TRUE(WriteFiles(dir, inputs));
    env.emplace_back("KORLEX_FAULT_LOG", dir.File("calls.log"));
    *run = run_with(dir, env);
    return test::CallCount(ReadFileBytes(dir.File("calls.log")), "read");
  };
  Outcome plain;
  Outcome clean;
  const int64_t plain_reads = reads({}, &plain);
  const int64_t count = reads({{"KORLEX_HEAP_FAIL", smallest}}, &clean);
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::string listing = plain.files.at("FILES.BBS");
  ASSERT_EQ(clean.files.at("FILES.BBS"), listing);
  ASSERT_GT(count, plain_reads) << "the small cache reads pages again";

  // Each read fails alone, and from it on with a short count. Under a
  // memory checker, which runs every child many times slower, every fourth
  // read does.
  const int64_t step = test::UnderValgrind() ? 4 : 1;
  std::vector<Scenario> scenarios;
  for (int64_t n = 1; n <= count; n += step) {
    const std::string at = "read:" + std::to_string(n);
    scenarios.push_back({at + ":EIO"});
    scenarios.push_back({at + "+:short=1"});
  }
  std::vector<std::string> failures =
      RunAll(scenarios, [&](const Scenario& scenario) -> std::string {
        test::TempDir dir;
        if (!WriteFiles(dir, inputs)) return "cannot write";
        return CheckEnding(run_with(dir, {{"KORLEX_HEAP_FAIL", smallest},
                                          {"KORLEX_FAULTS", scenario.faults}}),
                           listing);
      });
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << scenarios.size()
                                << " faulted runs went wrong:\n"
                                << Report(failures);
}

// A pending journal that deletes one entry: index 2 loses the entry's item
// (its leaf page is written anew) and the data header frees its record.
TEST_F(SweepTest, EveryFailingFileCallDuringAReplayLeavesItToBeFinished) {
  const mkboard::IndexResult& index2 = result_.indexes[1];
  ASSERT_GE(index2.depth, 2);
  // The entry to delete: the first of the walk of index 2. Its leaf page is
  // the leftmost leaf, which (pages numbered in preorder) is page `depth`;
  // with max_items 2 and the first item removed it keeps the second.
  const mkboard::KeyedRecord gone = index2.order[0];
  const mkboard::KeyedRecord kept = index2.order[1];
  Files inputs = inputs_;
  {
    // Check the leaf's layout in the index file before writing over it.
    const std::string& ix = inputs.at("ALLFILES.IX");
    std::vector<int> lengths;
    for (const mkboard::IndexResult& r : result_.indexes) {
      lengths.push_back(r.key_length);
    }
    const int64_t at = mkboard::PageOffset(lengths, 2, index2.depth);
    ASSERT_LT(at + 6, static_cast<int64_t>(ix.size()));
    ASSERT_EQ(static_cast<uint8_t>(ix[at]), 2) << "leaf with two items";
  }
  mkboard::JournalBuilder journal;
  journal.Page(2, index2.depth, 0, {mkboard::Item(kept.record, 0, kept.key)},
               index2.key_length);
  mkboard::JournalHeader data;
  data.file = 0;
  data.first_free = gone.record;
  data.free_count = 2;
  data.allocated = result_.slots;
  data.size = result_.record_length;
  data.root = static_cast<int32_t>(result_.indexes.size());
  data.freed_link = 4;  // the record that was free before
  journal.Header(data).End();
  inputs["ALLFILES.DIA"] = journal.bytes();

  std::string log;
  const Outcome clean = Undisturbed(inputs, &log);
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  ASSERT_EQ(clean.out, "");
  ASSERT_EQ(clean.files.at("ALLFILES.DIA").size(), 1u);
  ASSERT_NE(clean.files.at("ALLFILES.IX"), inputs.at("ALLFILES.IX"));
  ASSERT_NE(clean.files.at("ALLFILES.DAT"), inputs.at("ALLFILES.DAT"));
  std::string plain_log;
  const Outcome plain = Undisturbed(inputs_, &plain_log);
  ASSERT_NE(clean.files.at("FILES.BBS"), plain.files.at("FILES.BBS"))
      << "the replay shows in the listing";
  const std::string listing = clean.files.at("FILES.BBS");
  std::vector<Scenario> scenarios = SweepScenarios(log);

  auto replayed = [&](const Files& files) -> std::string {
    for (const char* name : {"ALLFILES.DAT", "ALLFILES.IX"}) {
      if (files.count(name) == 0 || files.at(name) != clean.files.at(name)) {
        return std::string(name) + " is not as after the replay";
      }
    }
    return "";
  };
  std::atomic<int> replayed_first{0};
  std::atomic<int> left_pending{0};
  std::vector<std::string> failures =
      RunAll(scenarios, [&](const Scenario& scenario) -> std::string {
        test::TempDir dir;
        if (!WriteFiles(dir, inputs)) return "cannot write";
        Outcome run = RunIn(dir, {{"KORLEX_FAULTS", scenario.faults}});
        std::string what = CheckEnding(run, listing);
        if (!what.empty()) return what;
        for (const char* name : {"FILEAREA.DAT", "HEAD.TXT"}) {
          if (run.files[name] != inputs.at(name)) {
            return std::string(name) + " changed";
          }
        }
        auto dia = run.files.find("ALLFILES.DIA");
        if (dia == run.files.end()) return "the journal is gone";
        if (dia->second.size() == 1) {
          ++replayed_first;
          what = replayed(run.files);
          return what.empty() ? "" : "journal emptied, but " + what;
        }
        // Still pending: the journal as it was (its first byte carries
        // nothing), and the next undisturbed run finishes the replay.
        if (dia->second.substr(1) != inputs.at("ALLFILES.DIA").substr(1)) {
          return "the pending journal changed";
        }
        if (run.exit_code == 0) return "exit code 0 with the journal pending";
        ++left_pending;
        Outcome next = RunIn(dir, {});
        what = CheckEnding(next, listing);
        if (!what.empty()) return "next run: " + what;
        if (next.exit_code != 0) return "next run: exit code 1: " + next.out;
        if (next.files["ALLFILES.DIA"].size() != 1) {
          return "next run: the journal is still pending";
        }
        what = replayed(next.files);
        return what.empty() ? "" : "next run: " + what;
      });
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << scenarios.size()
                                << " faulted runs went wrong:\n"
                                << Report(failures);
  // Both endings occur: faults before or during the replay leave the
  // journal pending, faults after it find the replay done.
  EXPECT_GT(replayed_first.load(), 0);
  EXPECT_GT(left_pending.load(), 0);
  std::printf("%d runs replayed the journal, %d left it pending\n",
              replayed_first.load(), left_pending.load());
}

}  // namespace
}  // namespace korlex::reliability
