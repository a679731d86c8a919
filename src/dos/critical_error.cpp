#include "dos/critical_error.h"

namespace dos {
namespace {

// Written only by the file layer itself (never asynchronously on Linux), so
// a plain flag is enough.
bool drive_not_ready = false;
bool handler_installed = false;

}  // namespace

void RaiseDriveNotReady() { drive_not_ready = true; }
bool DriveNotReady() { return drive_not_ready; }
void ClearDriveNotReady() { drive_not_ready = false; }

void InstallCriticalErrorHandler() { handler_installed = true; }
void RestoreCriticalErrorHandler() { handler_installed = false; }
bool CriticalErrorHandlerInstalled() { return handler_installed; }

}  // namespace dos
