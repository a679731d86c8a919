#!/bin/sh
# The whole test suite under valgrind's memcheck: every test executable, and
# every program a test starts (korlex, korlex_faulty, mkboard; valgrind
# follows them with --trace-children), with any memory error or leak
# (definite or possible) failing the test through valgrind's exit code 99.
# Death tests run too: their children are followed like any other.
#   scripts/valgrind.sh [BUILD_DIR]   (default build-valgrind)
# The build is Debug without the sanitizers, which cannot share a process
# with valgrind, and with the engine's heap blocks each from calloc, so that
# memcheck sees every one; ctest runs each test under valgrind as the build's
# CMAKE_CROSSCOMPILING_EMULATOR. A test parameter without a printer of its
# own is shown by googletest as the object's raw bytes, padding included,
# which memcheck rightly reports as unwritten: give such a parameter a
# PrintTo.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
jobs=${JOBS:-$(nproc)}
valgrind="$(command -v valgrind)"
[ -n "$valgrind" ] || { echo "valgrind.sh: valgrind is not installed" >&2; exit 1; }
emulator="$valgrind;-q;--error-exitcode=99;--leak-check=full"
emulator="$emulator;--errors-for-leak-kinds=definite,possible"
emulator="$emulator;--show-leak-kinds=definite,possible;--trace-children=yes"
# A read through a file mapping goes on after the SIGBUS of a page that the
# file no longer covers (the handler maps zeros there): valgrind then has to
# keep every register exact at each memory access, or the resumed copy runs
# on stale registers.
emulator="$emulator;--vex-iropt-register-updates=allregs-at-mem-access"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKORLEX_SANITIZE=OFF \
  -DKORLEX_PLAIN_HEAP=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200
