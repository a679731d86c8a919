#ifndef KORLEX_DRIVER_RUN_H_
#define KORLEX_DRIVER_RUN_H_

namespace korlex {

// The program's main line after the modules have started: --help and
// --version, the "/?" help, the command line, the exit handler, then the
// listing steps. Ends the program through the exit chain with the listing
// steps' exit code; it does not return.
int RunKorlex(int argc, char** argv);

// Puts ExitHandler at the head of the exit chain, keeping the procedure it
// replaces. ExitHandler puts that one back, then unlocks and closes what the
// engine holds and ends the engine (ignoring failures), and restores the
// normal text attribute.
void InstallExitHandler();

}  // namespace korlex

#endif  // KORLEX_DRIVER_RUN_H_
