#!/usr/bin/env bash
# Runs the tests of the Windows build under Wine: its unit tests, and the
# end-to-end suite (built for Linux) against cleanlogs.exe, including the
# comparison with the Linux build.
#
#   scripts/wine-tests.sh [WINDOWS_BUILD_DIR [E2E_TESTS]]
#
# Without WINDOWS_BUILD_DIR it chooses the build by trying the host: the
# 32-bit build (build/windows, the product) under 32-bit Wine where the host
# runs 32-bit code and 32-bit Wine is installed, else the 64-bit build
# (build/windows-x64) under 64-bit Wine; it builds the one it chose first
# and says which it tested and why. With WINDOWS_BUILD_DIR it tests that
# build, under the Wine of its architecture. CLEANLOGS_WINE_BITS=64 takes
# the 64-bit path on any host. E2E_TESTS defaults to
# build/ci/tests/e2e_tests (cmake --workflow --preset ci). Further gtest
# options can be passed in GTEST_FILTER and the like.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  windows_build=$(realpath "$1")
  processor=$(sed -n 's/^CMAKE_SYSTEM_PROCESSOR:[A-Z]*=//p' "$windows_build/CMakeCache.txt" 2>/dev/null || true)
  if [ "$processor" = AMD64 ]; then bits=64; else bits=32; fi
  why="the build named on the command line"
elif [ "${CLEANLOGS_WINE_BITS:-}" = 64 ]; then
  bits=64 why="CLEANLOGS_WINE_BITS=64"
else
  if reason=$(scripts/host-runs-32bit.sh 2>&1); then
    if [ -x /usr/lib/wine/wine ]; then
      bits=32 why="this host runs 32-bit code"
    else
      bits=64 why="this host runs 32-bit code, but 32-bit Wine (wine32:i386) is not installed"
    fi
  else
    bits=64 why="this host refuses 32-bit code (${reason})"
  fi
fi
if [ $# -lt 1 ]; then
  if [ $bits = 32 ]; then preset=windows; else preset=windows-x64; fi
  cmake --workflow --preset "$preset" >/dev/null
  windows_build=$(realpath "build/$preset")
fi
e2e_tests=$(realpath "${2:-build/ci/tests/e2e_tests}")
for need in "$windows_build/cleanlogs.exe" "$windows_build/tests/launcher.exe" "$e2e_tests"; do
  [ -e "$need" ] || { echo "wine-tests: $need is missing; build it first (see README)" >&2; exit 2; }
done

# One Wine prefix for this run, made once, and one Wine server kept running
# for all of it, so that each start of a program costs a fraction of a
# second. The server outlives limits that a test sets for the program.
work=$(mktemp -d /tmp/cleanlogs-wine.XXXXXX)
mkdir "$work/prefix"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ $bits = 64 ]; then
  # 64-bit Wine alone: the loader must be started by its own name (a link
  # named "wine" to it does not start), so "wine" is a script that starts it.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' >"$work/bin/wine"
  printf '#!/bin/sh\nexec /usr/lib/wine/wineserver64 "$@"\n' >"$work/bin/wineserver"
  chmod +x "$work/bin/wine" "$work/bin/wineserver"
  export PATH="$work/bin:$PATH" WINELOADER=/usr/lib/wine/wine64 WINEARCH=win64
fi
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "wine-tests: testing $windows_build ($bits-bit) under $bits-bit Wine: $why"
start=$SECONDS
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i >/dev/null 2>&1
echo "wine-tests: Wine prefix ready in $((SECONDS - start)) s"

ctest --test-dir "$windows_build" --output-on-failure
CLEANLOGS_PLATFORM=windows CLEANLOGS_BINARY="$windows_build/cleanlogs.exe" \
  CLEANLOGS_LAUNCHER="$windows_build/tests/launcher.exe" "$e2e_tests"
