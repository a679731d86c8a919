/*
 * Stores one pending failure code per thread.
 */
#include "dos/io_result.h"

namespace dos {
namespace detail {

constinit thread_local uint16_t pending_io_result = 0;

}  // namespace detail

void SetIoResult(uint16_t code) {
  // Zero never displaces a pending code.
  if (detail::pending_io_result == 0) detail::pending_io_result = code;
}

}  // namespace dos
