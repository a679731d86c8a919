#ifndef KORLEX_DOS_CRITICAL_ERROR_H_
#define KORLEX_DOS_CRITICAL_ERROR_H_

namespace dos {

// Linux has no interrupt vectors. The layer stands in for the critical-error
// handler with one flag: a file call that fails because the drive (device)
// is not ready (ENOMEDIUM, ENXIO, ENODEV) calls CriticalErrorHandler, which
// raises it, as the handler does for DOS critical error 2, and then reports
// a failure. The engine reads and clears it after its file calls.
// The flag is read after every file call, so these two are inline. Each
// thread has its own flag, raised by its own calls.
namespace detail {
extern constinit thread_local bool drive_not_ready;
}  // namespace detail
void CriticalErrorHandler();
inline bool DriveNotReady() { return detail::drive_not_ready; }
inline void ClearDriveNotReady() { detail::drive_not_ready = false; }

// Installing and restoring the handler are observable steps, so that tests
// can check the engine's start-up and exit order.
void InstallCriticalErrorHandler();
void RestoreCriticalErrorHandler();
bool CriticalErrorHandlerInstalled();

}  // namespace dos

#endif  // KORLEX_DOS_CRITICAL_ERROR_H_
