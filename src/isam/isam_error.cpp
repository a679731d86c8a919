/*
 * Keeps the global success flag and error code, and sorts the current code, without changing it,
 * into classes 0 to 4.
 */
#include "isam/isam.h"

namespace isam {

bool IsamOk = true;
int16_t IsamError = 0;

int16_t IsamErrorCategory() {
  const int code = IsamError;
  if (code == 0) return 0;
  if (code == 9900 || code == 9903 || (code >= 10200 && code <= 10299) ||
      code == 10410) {
    return 1;
  }
  switch (code) {
    case 10110:
    case 10305:
    case 10330:
    case 10332:
    case 10335:
    case 10355:
    case 10397:
    case 10399:
      return 2;
    default:
      break;
  }
  if (code >= 10001 && code <= 10009) return 3;
  // Any code not matched above lands here, such as 10140 or 10180.
  return 4;
}

}  // namespace isam
