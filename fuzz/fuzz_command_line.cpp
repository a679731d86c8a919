// Fuzz target: the command line. The input is split at zero bytes into
// arguments, which the parser reads as the program would (without ending
// the program); the path rule and the switch test see each argument too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "driver/command_line.h"
#include "driver/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(bytes[i]));
    }
  }
  args.push_back(current);
  for (const std::string& arg : args) {
    (void)korlex::ApplyPathRule(arg, "FILES.BBS");
    (void)korlex::IsSwitch(arg);
  }
  korlex::Options options;
  const korlex::DayNumber today = korlex::DayNumberFromDate(15, 3, 2024);
  (void)korlex::ParseArguments(args, today, &options);
  return 0;
}
