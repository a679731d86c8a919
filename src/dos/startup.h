#ifndef KORLEX_DOS_STARTUP_H_
#define KORLEX_DOS_STARTUP_H_

namespace dos {

// The platform's start-up duties, run first by main: descriptors 0 to 2
// opened on /dev/null when closed, SIGPIPE and SIGXFSZ ignored, SIGINT, SIGTERM
// and SIGHUP ending the run through the exit chain (then by that signal) unless
// the caller had set them to be ignored, and today's date read.
void StartPlatform();

}  // namespace dos

#endif  // KORLEX_DOS_STARTUP_H_
