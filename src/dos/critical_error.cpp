#include "dos/critical_error.h"

namespace dos {
namespace detail {

// Written only by the file layer itself (never asynchronously on Linux), so
// a plain flag of each thread is enough.
constinit thread_local bool drive_not_ready = false;

}  // namespace detail
namespace {

bool handler_installed = false;

}  // namespace

void CriticalErrorHandler() { detail::drive_not_ready = true; }

void InstallCriticalErrorHandler() { handler_installed = true; }
void RestoreCriticalErrorHandler() { handler_installed = false; }
bool CriticalErrorHandlerInstalled() { return handler_installed; }

}  // namespace dos
