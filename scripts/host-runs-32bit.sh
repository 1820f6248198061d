#!/usr/bin/env bash
# Tells whether this host runs 32-bit x86 programs, by trying one: a
# 93-byte i386 program that only exits. Some kernels are built without
# IA-32 emulation and refuse every such program ("Exec format error"); on
# those, 32-bit Wine cannot start either.
#
#   scripts/host-runs-32bit.sh    exit 0 when it ran; else exit 1, with the
#                                 reason on standard error
set -uo pipefail

probe=$(mktemp /tmp/cleanlogs-i386-probe.XXXXXX)
trap 'rm -f "$probe"' EXIT
# ELF header, one loadable segment, then: mov eax, 1; xor ebx, ebx; int 0x80.
printf '%b' \
  '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
  '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
  '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08' \
  '\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00' \
  '\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
chmod +x "$probe"
if why=$("$probe" 2>&1); then
  exit 0
fi
echo "${why:-the i386 test program failed}" | sed 's/^.*: //' >&2
exit 1
