// A small program over the failure services, for the end-to-end tests of
// their messages and exit codes:
//   cli_failure_probe io <code>          IoErrorAbort(code)
//   cli_failure_probe io-twice <a> <b>   IoErrorAbort(a); an exit procedure
//                                        then fails with b
//   cli_failure_probe listing <path>     creates the listing at <path>, then
//                                        hands the open's code to
//                                        IoErrorAbort
//   cli_failure_probe close <path>       writes a line to the listing at
//                                        <path>; prints what CloseAllFiles
//                                        returns

#include <cstdlib>
#include <string>

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/io_result.h"
#include "dos/startup.h"
#include "failure/failure.h"
#include "failure/run_files.h"
#include "text/text_ops.h"

namespace {

uint16_t second_code = 0;

void FailAgain() { korlex::IoErrorAbort(second_code); }

uint16_t Code(const char* text) {
  return static_cast<uint16_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  dos::StartPlatform();
  const std::string mode = argc > 1 ? argv[1] : "";
  korlex::RunFiles& files = korlex::CurrentRunFiles();
  if (mode == "io" && argc == 3) korlex::IoErrorAbort(Code(argv[2]));
  if (mode == "io-twice" && argc == 4) {
    second_code = Code(argv[3]);
    dos::SetExitProcedure(&FailAgain);
    korlex::IoErrorAbort(Code(argv[2]));
  }
  if (mode == "listing" && argc == 3) {
    files.listing.Rewrite(argv[2]);
    korlex::IoErrorAbort(dos::IoResult());
  }
  if (mode == "close" && argc == 3) {
    files.listing.Rewrite(argv[2]);
    files.listing.WriteLine("one line");
    if (const uint16_t code = dos::IoResult()) korlex::IoErrorAbort(code);
    const uint16_t closed = korlex::CloseAllFiles();
    dos::MessageWriteLine("closed " + korlex::NumberText(closed).str());
    dos::Halt(0);
  }
  dos::MessageWriteLine("bad probe arguments");
  dos::Halt(2);
}
