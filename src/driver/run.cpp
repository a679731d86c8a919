/*
 * Turns the arguments into one run: a leading help or version request ends it early, otherwise the
 * options are parsed and the listing steps decide the exit code.
 */
#include "driver/run.h"

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "driver/command_line.h"
#include "driver/run_listing.h"
#include "isam/isam.h"
#include "text/program.h"

namespace korlex {

namespace {

// InstallExitHandler must run only once: a second call would save ExitHandler itself here and lose
// the procedure before it.
dos::ExitProc previous_exit_procedure = nullptr;

void ExitHandler() {
  dos::SetExitProcedure(previous_exit_procedure);
  isam::IsamUnlockAll();
  isam::IsamCloseAll();
  isam::IsamExit();
  dos::ScreenNormalAttribute();
}

// --help: the help text on standard output, and a successful end.
[[noreturn]] void PrintHelp() {
  for (std::string_view line : BannerLines()) dos::MessageWriteLine(line);
  dos::MessageWriteLine("");
  WriteUsageText(&dos::MessageWriteLine);
  dos::Halt(0);
}

}  // namespace

void InstallExitHandler() {
  previous_exit_procedure = dos::ExitProcedure();
  dos::SetExitProcedure(&ExitHandler);
}

int RunKorlex(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Only the first argument counts: in `db --help` the second word is taken as the listing path.
  if (!args.empty() && args[0] == "--help") PrintHelp();
  if (!args.empty() && args[0] == "--version") {
    dos::MessageWriteLine(kProgramNameAndVersion);
    dos::Halt(0);
  }
  ShowHelp(args);
  ParseCommandLine(args);
  // Installed after parsing, so help and a bad command line end without the engine calls in
  // ExitHandler.
  InstallExitHandler();
  // 0 after a complete listing, 1 after an engine failure.
  dos::Halt(RunListingSteps());
}

}  // namespace korlex
