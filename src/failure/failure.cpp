#include "failure/failure.h"

#include "dos/console.h"
#include "dos/exit_chain.h"
#include "dos/worker_thread.h"
#include "failure/run_files.h"
#include "isam/isam.h"
#include "text/text_ops.h"

namespace korlex {

namespace {

struct IoErrorText {
  uint16_t code;
  const char* text;
};

constexpr IoErrorText kIoErrorTexts[] = {
    {2, " - Cannot find database file or invalid filename ..."},
    {3, " - Invalid path specified or Drive not ready ..."},
    {4, " - To many files open - Check Files setting in config.sys"},
    {5, " - File access denied - Directory is full or file is read only ..."},
    {100, " - Disk read error ..."},
    {101, " - Disk write error or Disk full ..."},
    {150, " - Drive write protected ..."},
    {152, " - Drive not ready ..."},
    {176, " - Disk Drive Full ..."},
};

bool lock_conflict = false;
bool aborting = false;

}  // namespace

void ShowMessage(std::string_view text) {
  dos::MessageWriteLine("");
  dos::MessageWriteLine(text);
  dos::MessageWriteLine("");
  dos::MessageFlush();
}

std::vector<std::string> IoErrorMessages(uint16_t code) {
  const std::string number = NumberText(code).str();
  for (const IoErrorText& entry : kIoErrorTexts) {
    if (entry.code == code) return {"ERROR:" + number + entry.text};
  }
  return {
      "G'Day mate, who knows what caused the error!   ERROR: " + number,
      "This program has been stressed out. If this problem persists",
      "please report it to the system operator of your board.",
  };
}

void IoErrorAbort(uint16_t code) {
  // A worker thread does not end the run: it stops, and the main thread
  // ends it with this code.
  if (dos::OnWorkerThread()) throw WorkerIoFailure{code};
  // The files are closed below: a worker still writing one stops first.
  dos::StopWorker();
  if (aborting) {
    // Closing failed and came back here: the first code's message stands.
    dos::ScreenNormalAttribute();
    dos::Halt(1);
  }
  aborting = true;
  for (const std::string& message : IoErrorMessages(code)) {
    ShowMessage(message);
  }
  CloseAllFiles();
  dos::ScreenNormalAttribute();
  dos::Halt(1);
}

bool CheckFileLock() {
  lock_conflict = isam::IsamErrorCategory() == 2;
  if (lock_conflict) ShowMessage("A file lock prevents access - Aborted");
  return lock_conflict;
}

bool LockConflict() { return lock_conflict; }

}  // namespace korlex
