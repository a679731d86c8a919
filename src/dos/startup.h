#ifndef KORLEX_DOS_STARTUP_H_
#define KORLEX_DOS_STARTUP_H_

namespace dos {

// The platform's start-up duties, run first by main: descriptors 0 to 2
// opened on /dev/null when closed (or on an end of a pipe where there is no
// /dev/null; the run does not start when neither can be had), SIGPIPE and
// SIGXFSZ ignored, SIGINT, SIGTERM and SIGHUP ending the run through the
// exit chain (then by that signal) unless the caller had set them to be
// ignored, and today's date read.
void StartPlatform();

namespace detail {
// Opens `null_device` on descriptor fd when fd is closed, or, when it cannot
// be opened, an end of a pipe whose other end is closed (the reading end on
// 0, the writing end on 1 and 2); false when neither is possible. Descriptor
// fd is then taken, and no file opened later gets its number.
bool FillClosedStandardDescriptor(int fd, const char* null_device);
}  // namespace detail

}  // namespace dos

#endif  // KORLEX_DOS_STARTUP_H_
