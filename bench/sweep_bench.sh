#!/usr/bin/env bash
# Times the sweep of a huge log directory against the command an
# administrator would otherwise run, and against the floors of the work:
#
#   find      find ../log -maxdepth 1 -name '*.log*' ! -newermt @LIMIT -delete
#   floor1    a plain status-read and removal loop on one thread
#             (bench/sweep_floor.cpp), nothing reported, nothing checked
#   floor64   the same loop with 64 status reads and removals in flight
#             (the parallel floor)
#
# all with the same limit that `cleanlogs 7` computes. For every size, each
# round lays out one identical fresh installation per contender in the same
# way on the same file system, flushes them to disk, and times each
# contender on its own, in an order that turns from round to round.
# Afterwards every contender must have left exactly the expected entries
# (the report file aside).
#
# Prints the file system the fixtures lie on with its mount options (a
# `discard` mount makes every removal wait on the device), then per size and
# contender the median wall time, the median per-round ratio to find, the
# median CPU time (user + system) and the peak resident memory; for
# cleanlogs also its median ratio to the parallel floor, its CPU time beside
# the one-thread floor's, and its memory beside its budget (8 MiB plus twice
# the size of the report it wrote). With 100,000 and 1,000,000 entries both
# run, the growth of each contender's time between the two.
#
#   bench/sweep_bench.sh [--million] [--sizes "N ..."] [--rounds R] [--cold]
#                        [--binary PATH] [--dir DIR] [--fast-mount]
#                        [--contenders "cleanlogs find floor1 floor64"]
#                        [--peer PATH] [--shared]
#
#   --million     also run 1,000,000 entries (with fewer rounds)
#   --sizes       the sizes to run instead of 10000 100000 200000
#   --rounds      rounds per size (default 5; 3 for a million or more)
#   --cold        drop the kernel's caches before each timed run (needs
#                 root), so that each contender reads the directory and its
#                 inodes from disk
#   --binary      the cleanlogs program (default build/default/cleanlogs)
#   --dir         where the fixtures are laid out (default $TMPDIR or /tmp);
#                 it must have room for one fixture per contender
#   --fast-mount  lay the fixtures out on an ext4 image mounted without
#                 `discard` (loop device, needs root) inside --dir, to see a
#                 second kind of disk on a machine that has one
#   --contenders  which of them to run (default all four)
#   --peer        also run another build of cleanlogs (an earlier commit's),
#                 as the contender "peer", in the same rounds
#   --shared      a log directory that another account can change, as the
#                 web server's: owned by uid 33 when run as root, else open
#                 to every user (cleanlogs then removes each entry through
#                 a directory of its own)
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(10000 100000 200000)
rounds=""
cold=0
fastMount=0
binary=build/default/cleanlogs
base=${TMPDIR:-/tmp}
contenders=(cleanlogs find floor1 floor64)
peer=""
shared=0
while [ $# -gt 0 ]; do
  case $1 in
    --million) sizes+=(1000000) ;;
    --sizes) read -r -a sizes <<<"$2"; shift ;;
    --rounds) rounds=$2; shift ;;
    --cold) cold=1 ;;
    --binary) binary=$2; shift ;;
    --dir) base=$2; shift ;;
    --fast-mount) fastMount=1 ;;
    --contenders) read -r -a contenders <<<"$2"; shift ;;
    --peer) peer=$2; shift ;;
    --shared) shared=1 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

[ -x "$binary" ] || { echo "no program at $binary: build it first" \
  "(cmake --preset default && cmake --build --preset default)" >&2; exit 2; }
binary=$(realpath "$binary")
if [ -n "$peer" ]; then
  [ -x "$peer" ] || { echo "no program at $peer" >&2; exit 2; }
  peer=$(realpath "$peer")
  contenders+=(peer)
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }
if [ "$cold" = 1 ] && ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
  echo "--cold needs to write /proc/sys/vm/drop_caches (root)" >&2; exit 2
fi

work=$(mktemp -d "$base/sweep-bench.XXXXXX")
cleanup() {
  if [ "$fastMount" = 1 ]; then umount "$work/fixtures" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The floors, built from their one source file.
${CXX:-g++} -O2 -std=c++20 -pthread -o "$work/sweep_floor" bench/sweep_floor.cpp

fixtures=$work/fixtures
mkdir -p "$fixtures"
if [ "$fastMount" = 1 ]; then
  largest=$(printf '%s\n' "${sizes[@]}" | sort -n | tail -n 1)
  inodes=$(( (largest + 200) * ${#contenders[@]} + 10000 ))
  truncate -s $(( inodes / 1024 + 512 ))M "$work/ext4.img"
  mkfs.ext4 -q -F -N "$inodes" -E nodiscard "$work/ext4.img" >/dev/null
  mount -o loop,nodiscard "$work/ext4.img" "$fixtures" ||
    { echo "--fast-mount needs root and a loop device" >&2; exit 2; }
fi

readonly days=7
# The limit cleanlogs computes for 7 days: the high half of the file time
# (units of 2^32 ticks of 100 ns) moves back by ceil(7 x 200.6) = 1405 units;
# the low half stays. Printed as Unix seconds with seven decimals.
readonly limitUnits=$(( (days * 2006 + 9) / 10 ))
readonly epochTicks=116444736000000000
limitNow() {
  local now=$EPOCHREALTIME
  local ticks=$(( ${now%.*} * 10000000 + 10#${now#*.} * 10 + epochTicks ))
  local limit=$(( (((ticks >> 32) - limitUnits) << 32) | (ticks & 0xFFFFFFFF) ))
  local unix=$(( limit - epochTicks ))
  printf '@%d.%07d' $(( unix / 10000000 )) $(( unix % 10000000 ))
}

# The names of a fixture of n entries, in the order they are created:
# app<k>.log and its rotated app<k>.log.1, where every other pair is 30 days
# old, then a hundred names that do not match (half of them old too). Also
# lists the names every contender must leave.
writeNames() {  # n, directory for the lists
  local n=$1 dir=$2
  awk -v n="$n" -v dir="$dir" 'BEGIN {
    for (i = 0; i < n; i++) {
      k = int(i / 2)
      name = sprintf("app%07d.log%s", k, i % 2 ? ".1" : "")
      print name > (dir "/all")
      if (k % 2) print name > (dir "/kept"); else print name > (dir "/old")
    }
    for (i = 0; i < 100; i++) {
      name = sprintf("app%07d.txt", i)
      print name > (dir "/all")
      if (!(i % 2)) print name > (dir "/old")
      print name > (dir "/kept")
    }
  }'
  sort "$dir/kept" >"$dir/expected"
}

# Lays out an installation at $1: bin/ and log/ with the named entries,
# created in list order, the old ones then dated back 30 days.
layOut() {  # root, lists
  mkdir -p "$1/bin" "$1/log"
  (cd "$1/log" && xargs -a "$2/all" touch && xargs -a "$2/old" touch -d "@$old")
  if [ "$shared" = 1 ]; then
    if [ "$(id -u)" = 0 ]; then chown 33:33 "$1/log"; else chmod 0777 "$1/log"; fi
  fi
}

# Runs one contender on installation $2 and records its wall time, CPU time
# (seconds) and peak resident memory (KiB) in REPLY_TIME, REPLY_CPU and
# REPLY_RSS.
timeRun() {  # contender, root
  local start end status=0 command limit
  cd "$2/bin"
  # Each contender starts with nothing left to write back from the layout
  # or from another contender's run.
  sync
  if [ "$cold" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
  limit=$(limitNow)
  case $1 in
    cleanlogs) command=("$binary" $days) ;;
    peer) command=("$peer" $days) ;;
    find) command=(find ../log -maxdepth 1 -name '*.log*' ! -newermt "$limit" -delete) ;;
    floor1) command=("$work/sweep_floor" ../log "$limit" 1) ;;
    floor64) command=("$work/sweep_floor" ../log "$limit" 64) ;;
  esac
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S %M' -o "$work/usage" "${command[@]}" >/dev/null 2>"$work/err" || status=$?
  end=$EPOCHREALTIME
  cd "$OLDPWD"
  # cleanlogs exits with the number of entries it tried to delete.
  case $1 in
    cleanlogs|peer)
      if [ -s "$work/err" ]; then echo "$1 said: $(cat "$work/err")" >&2; exit 1; fi ;;
    *)
      if [ $status -ne 0 ]; then echo "$1 failed ($status): $(cat "$work/err")" >&2; exit 1; fi ;;
  esac
  REPLY_TIME=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  read -r user system REPLY_RSS < <(tail -n 1 "$work/usage")
  REPLY_CPU=$(awk -v a="$user" -v b="$system" 'BEGIN { printf "%.2f", a + b }')
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'; }

leftOver() { ls -U "$1/log" | grep -v 'Tarnwick\.log$' | sort; }

old=$(( $(date +%s) - 30 * 86400 ))
echo "cleanlogs: $binary"
[ -z "$peer" ] || echo "peer: $peer"
echo "fixtures: $fixtures"
echo "mount: $(findmnt -no SOURCE,FSTYPE,OPTIONS -T "$fixtures")"
echo "cpus: $(nproc); cache: $([ "$cold" = 1 ] && echo 'dropped before each run' ||
  echo 'warm (fixtures freshly written and flushed)')"
echo
printf '%9s %-10s %6s %10s %8s %8s %10s\n' entries contender rounds wall_s /find cpu_s rss_KiB
declare -A medianTime
for n in "${sizes[@]}"; do
  r=${rounds:-$([ "$n" -ge 1000000 ] && echo 3 || echo 5)}
  lists="$work/names-$n"
  mkdir -p "$lists"
  writeNames "$n" "$lists"
  expectedDeleted=$(wc -l <"$lists/old")
  expectedDeleted=$(( expectedDeleted - 50 ))  # the old names that do not match stay
  for tool in "${contenders[@]}"; do : >"$work/time-$tool"; : >"$work/cpu-$tool"; : >"$work/rss-$tool"; done
  : >"$work/report-sizes"; : >"$work/to-find"; : >"$work/to-floor64"
  for (( round = 0; round < r; round++ )); do
    for tool in "${contenders[@]}"; do layOut "$fixtures/$tool" "$lists"; done
    sync
    # The order turns by one each round.
    order=("${contenders[@]:round % ${#contenders[@]}}" "${contenders[@]:0:round % ${#contenders[@]}}")
    declare -A t=()
    for tool in "${order[@]}"; do
      timeRun "$tool" "$fixtures/$tool"
      t[$tool]=$REPLY_TIME
      echo "$REPLY_TIME" >>"$work/time-$tool"; echo "$REPLY_CPU" >>"$work/cpu-$tool"
      echo "$REPLY_RSS" >>"$work/rss-$tool"
    done
    if [ -n "${t[cleanlogs]:-}" ]; then
      reports=("$fixtures/cleanlogs"/log/*Tarnwick.log)
      [ ${#reports[@]} -eq 1 ] && [ -f "${reports[0]}" ] ||
        { echo "cleanlogs wrote no single report" >&2; exit 1; }
      grep -qx "Delete \[$expectedDeleted\] files" "${reports[0]}" ||
        { echo "cleanlogs did not delete $expectedDeleted entries: $(tail -n 2 "${reports[0]}")" >&2; exit 1; }
      stat -c %s "${reports[0]}" >>"$work/report-sizes"
      [ -n "${t[find]:-}" ] && ratio "${t[cleanlogs]}" "${t[find]}" >>"$work/to-find"
      [ -n "${t[floor64]:-}" ] && ratio "${t[cleanlogs]}" "${t[floor64]}" >>"$work/to-floor64"
    fi
    for tool in "${contenders[@]}"; do
      if ! cmp -s <(leftOver "$fixtures/$tool") "$lists/expected"; then
        echo "$tool left other entries than expected ($n entries, round $round):" >&2
        diff <(leftOver "$fixtures/$tool") "$lists/expected" | head -n 10 >&2; exit 1
      fi
      if [ -n "${t[find]:-}" ] && [ "$tool" != cleanlogs ]; then
        ratio "${t[$tool]}" "${t[find]}" >>"$work/to-find-$tool"
      fi
      rm -rf "${fixtures:?}/$tool"
    done
  done
  for tool in "${contenders[@]}"; do
    mt=$(median <"$work/time-$tool")
    medianTime[$n,$tool]=$mt
    if [ "$tool" = cleanlogs ]; then rf="$work/to-find"; else rf="$work/to-find-$tool"; fi
    if [ -s "$rf" ]; then mr=$(printf '%.3f' "$(median <"$rf")"); else mr=-; fi
    rm -f "$work/to-find-$tool"
    printf '%9d %-10s %6d %10.4f %8s %8.2f %10d\n' "$n" "$tool" "$r" "$mt" "$mr" \
      "$(median <"$work/cpu-$tool")" "$(sort -n "$work/rss-$tool" | tail -n 1)"
  done
  if [ -s "$work/report-sizes" ]; then
    reportKiB=$(( $(sort -n "$work/report-sizes" | tail -n 1) / 1024 ))
    line="          cleanlogs: memory $(sort -n "$work/rss-cleanlogs" | tail -n 1) KiB of $(( 8192 + 2 * reportKiB )) KiB budget"
    [ -s "$work/to-floor64" ] &&
      line+="; $(printf '%.3f' "$(median <"$work/to-floor64")") x the parallel floor"
    [ -s "$work/cpu-floor1" ] && line+="; CPU $(ratio "$(median <"$work/cpu-cleanlogs")" \
      "$(median <"$work/cpu-floor1")") x the one-thread floor's"
    echo "$line"
  fi
  rm -rf "$lists"
done
if [ -n "${medianTime[100000,${contenders[0]}]:-}" ] && [ -n "${medianTime[1000000,${contenders[0]}]:-}" ]; then
  echo
  for tool in "${contenders[@]}"; do
    echo "$tool: 1000000 / 100000 entries: $(ratio "${medianTime[1000000,$tool]}" \
      "${medianTime[100000,$tool]}") x the time (linear would be 10)"
  done
fi
