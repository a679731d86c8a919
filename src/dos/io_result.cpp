#include "dos/io_result.h"

namespace dos {
namespace {

uint16_t pending = 0;

}  // namespace

uint16_t IoResult() {
  const uint16_t code = pending;
  pending = 0;
  return code;
}

bool IoPending() { return pending != 0; }

void SetIoResult(uint16_t code) {
  if (pending == 0) pending = code;
}

}  // namespace dos
