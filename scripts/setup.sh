#!/usr/bin/env bash
# Installs, with the distribution's package manager, what this project
# needs on a Debian-like system: the one list of packages, shared by the
# README's commands and by CI.
#
#   scripts/setup.sh          what the build, the demo and the tests need
#   scripts/setup.sh --ci     besides, what CI's further stages need: the
#                             Windows builds and Wine, clang-tidy,
#                             clang-format, libFuzzer, the package tools
#   scripts/setup.sh --list [--ci]
#                             prints the packages still missing, installs
#                             nothing
#
# It checks each need first (a command, a file) and installs only what is
# missing, saying what and why; with everything present it changes nothing
# and makes no network call. Run it as root, or as a user who may use sudo:
# it calls sudo itself only then. Where it cannot install (not a Debian-like
# system, no package archive reachable, no root), it exits non-zero and
# prints the packages to install by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0 list=0
for arg in "$@"; do
  case $arg in
    --ci) ci=1 ;;
    --list) list=1 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "setup: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

packages=() reasons=()
# need PACKAGE REASON TEST...: PACKAGE is wanted for REASON unless TEST holds.
need() {
  local package=$1 reason=$2
  shift 2
  if ! "$@" >/dev/null 2>&1; then
    packages+=("$package")
    reasons+=("$reason")
  fi
}
has() { PATH=$PATH:/usr/sbin:/sbin command -v "$1"; }
any() { compgen -G "$1"; }

# ---- The build, the demo and the README's test command -----------------------
need cmake "the build" has cmake
need g++ "the build (C++20 compiler)" has g++
need make "the build (CMake's generator)" has make
need libdeflate-dev "the compression engine" test -e /usr/include/libdeflate.h
need python3 "the demo stamps its logs' creation times" has python3
need libgtest-dev "the tests (GoogleTest)" \
  any '/usr/lib/*/cmake/GTest/GTestConfig.cmake'
need faketime "the rotation tests move the clock a day ahead" \
  any '/usr/lib/*/faketime/libfaketime.so.1'
need util-linux "the fault tests run as another user (setpriv)" has setpriv
need e2fsprogs "the fault tests make a small ext4 image (mkfs.ext4)" has mkfs.ext4
need man-db "the man page is rendered by man" has man
need systemd "the shipped units are checked by systemd-analyze" has systemd-analyze
need strace "the fault tests kill a rotation at each of its system calls" has strace
need acl "the access tests set and read POSIX access lists (setfacl, getfacl)" has setfacl
need btrfs-progs "the access tests make a file system without access lists (mkfs.btrfs)" \
  has mkfs.btrfs
need prometheus "the metrics tests check the metrics file and the alerting rules (promtool)" \
  has promtool
need prometheus-node-exporter "the metrics tests scrape the metrics file through a real collector" \
  has prometheus-node-exporter
need curl "the metrics tests scrape the collector over HTTP" has curl

# ---- CI's further stages --------------------------------------------------------
if [ $ci = 1 ]; then
  need libz-mingw-w64-dev "the Windows build's compression engine" \
    test -e /usr/i686-w64-mingw32/lib/libz.a
  need g++-mingw-w64-i686-posix "the Windows build (the 32-bit product)" \
    has i686-w64-mingw32-g++-posix
  need wine "the Windows tests run under Wine" has wine
  # The Windows tests run under 32-bit Wine where this host runs 32-bit
  # code (tried, not guessed), else the 64-bit build under 64-bit Wine.
  if runs32=$(scripts/host-runs-32bit.sh 2>&1); then
    need wine32:i386 "the Windows tests under 32-bit Wine (this host runs 32-bit code)" \
      dpkg -s wine32:i386
  else
    echo "setup: this host refuses 32-bit code (${runs32}): the Windows tests take the 64-bit build"
    need g++-mingw-w64-x86-64-posix "the 64-bit Windows build, tested where 32-bit code cannot run" \
      has x86_64-w64-mingw32-g++-posix
    need wine64 "the Windows tests under 64-bit Wine" test -x /usr/lib/wine/wine64
  fi
  need clang "the fuzz targets and the sanitizer builds" has clang++
  need clang-tidy "the clang-tidy stage" sh -c 'command -v clang-tidy-14 || command -v clang-tidy'
  need clang-format-14 "the format stage" sh -c 'command -v clang-format-14 || command -v clang-format'
  need libclang-rt-14-dev "libFuzzer and the sanitizers' runtime" \
    any '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
  need unzip "the Windows archive is listed" has unzip
  need dpkg-dev "the Debian package is built" has dpkg-shlibdeps
fi

if [ ${#packages[@]} -eq 0 ]; then
  [ $list = 1 ] || echo "setup: everything needed is installed"
  exit 0
fi
if [ $list = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

echo "setup: installing ${#packages[@]} package(s):"
for i in "${!packages[@]}"; do
  printf '  %-28s %s\n' "${packages[$i]}" "${reasons[$i]}"
done

by_hand() {
  echo "setup: $1; install these packages by hand:" >&2
  echo "  ${packages[*]}" >&2
  exit 1
}
command -v apt-get >/dev/null && command -v dpkg >/dev/null ||
  by_hand "this is not a Debian-like system (no apt-get)"
as_root=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || by_hand "not root, and sudo is not installed"
  as_root=(sudo)
fi

if [[ " ${packages[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for 32-bit Wine"
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq || by_hand "no package archive could be reached"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq -o Dpkg::Use-Pty=0 \
  "${packages[@]}" || by_hand "apt-get could not install them"
# The monitoring packages start their services when installed; the tests
# start a collector of their own on a free port. What this run installed is
# stopped and not started at boot, so that setting up leaves no server
# listening.
for unit in prometheus prometheus-node-exporter; do
  if [[ " ${packages[*]} " == *" $unit "* ]] && [ -d /run/systemd/system ]; then
    echo "setup: stopping and disabling $unit.service (the tests start their own)"
    "${as_root[@]}" systemctl disable --now "$unit.service" >/dev/null 2>&1 || true
  fi
done
echo "setup: done"
