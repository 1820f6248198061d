#!/usr/bin/env bash
# Times the sweep of a huge log directory against the command an
# administrator would otherwise run, and against the floors of the work:
#
#   find      find ../log -maxdepth 1 -name '*.log*' ! -newermt @LIMIT -delete
#   floor1    a plain status-read and removal loop on one thread
#             (bench/sweep_floor.cpp), nothing reported, nothing checked
#   floor64   the same loop with 64 status reads and removals in flight
#             (the parallel floor)
#   calls     one thread making the system calls cleanlogs makes for each
#             entry (status read; for an expired file open, status, lease,
#             lease check, identity re-read, removal, close), the whole
#             directory in inode order (the same-calls floor)
#
# all with the same limit that `cleanlogs 7` computes. For every mount,
# cache and size, each round lays out one identical fresh installation per
# contender in the same way on the same file system, flushes them to disk,
# and times each contender on its own, in an order that turns from round to
# round. Afterwards every contender must have left exactly the expected
# entries (the report file aside).
#
# Prints the file system the fixtures lie on with its mount options (a
# `discard` mount makes every removal wait on the device), then per size and
# contender the median wall time, the median per-round ratios to find, to
# the parallel floor and to the same-calls floor, the median CPU time (user
# + system), its ratio to the one-thread and same-calls floors' CPU time,
# the peak resident memory and, for cleanlogs (and the peer), the threads
# it ran on in each round (the depth it chose) and its memory beside its
# budget (8 MiB plus twice the size of the report it wrote). With 200,000
# and 1,000,000 entries both run, the growth of each contender's time
# between the two.
#
#   bench/sweep_bench.sh [--million] [--sizes "N ..."] [--rounds R]
#                        [--mounts "root fast"] [--caches "warm cold"]
#                        [--binary PATH] [--dir DIR]
#                        [--contenders "cleanlogs find floor1 floor64 calls"]
#                        [--peer PATH] [--shared]
#
#   --million     also run 1,000,000 entries (with fewer rounds)
#   --sizes       the sizes to run instead of 200000
#   --rounds      rounds per size (default 3; 1 for a million or more)
#   --mounts      where the fixtures lie, one run after the other: "root",
#                 the file system of --dir as it is; "fast", an ext4 image
#                 mounted without `discard` (loop device, needs root) inside
#                 --dir, a second kind of disk on a machine that has one
#                 (default both; --fast-mount is "fast" alone)
#   --caches      "warm": the fixtures freshly written and flushed; "cold":
#                 the kernel's caches dropped before each timed run (needs
#                 root), so that each contender reads the directory and its
#                 inodes from disk (default both; --cold is "cold" alone)
#   --binary      the cleanlogs program (default build/default/cleanlogs)
#   --dir         where the fixtures are laid out (default $TMPDIR or /tmp);
#                 it must have room for one fixture per contender
#   --contenders  which of them to run (default all five)
#   --peer        also run another build of cleanlogs (an earlier commit's),
#                 as the contender "peer", in the same rounds
#   --shared      a log directory that another account can change, as the
#                 web server's: owned by uid 33 when run as root, else open
#                 to every user (cleanlogs then removes each entry through
#                 a directory of its own)
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(200000)
rounds=""
mounts=(root fast)
caches=(warm cold)
binary=build/default/cleanlogs
base=${TMPDIR:-/tmp}
contenders=(cleanlogs find floor1 floor64 calls)
peer=""
arguments=("$@")
shared=0
while [ $# -gt 0 ]; do
  case $1 in
    --million) sizes+=(1000000) ;;
    --sizes) read -r -a sizes <<<"$2"; shift ;;
    --rounds) rounds=$2; shift ;;
    --mounts) read -r -a mounts <<<"$2"; shift ;;
    --caches) read -r -a caches <<<"$2"; shift ;;
    --cold) caches=(cold) ;;
    --binary) binary=$2; shift ;;
    --dir) base=$2; shift ;;
    --fast-mount) mounts=(fast) ;;
    --contenders) read -r -a contenders <<<"$2"; shift ;;
    --peer) peer=$2; shift ;;
    --shared) shared=1 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

# One mount and one cache per run of the rest of this script: with more,
# it runs itself for each of them in turn.
if [ ${#mounts[@]} -ne 1 ] || [ ${#caches[@]} -ne 1 ]; then
  for mount in "${mounts[@]}"; do
    for cache in "${caches[@]}"; do
      echo "=== mount: $mount, cache: $cache"
      "$0" "${arguments[@]}" --mounts "$mount" --caches "$cache"
      echo
    done
  done
  exit 0
fi
case ${mounts[0]} in root) fastMount=0 ;; fast) fastMount=1 ;;
  *) echo "unknown mount: ${mounts[0]} (root or fast)" >&2; exit 2 ;; esac
case ${caches[0]} in warm) cold=0 ;; cold) cold=1 ;;
  *) echo "unknown cache: ${caches[0]} (warm or cold)" >&2; exit 2 ;; esac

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

# A descriptor that never has anything to read: a pause without a process.
mkfifo "$work/pause"
exec {pause}<>"$work/pause"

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
# REPLY_RSS; for cleanlogs and the peer also the most threads it ran on at
# once (looked at every few milliseconds) in REPLY_THREADS.
timeRun() {  # contender, root
  local status=0 command limit timer child tasks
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
    calls) command=("$work/sweep_floor" ../log "$limit" calls) ;;
  esac
  # The times are taken beside the command, so that looking at its threads
  # adds nothing to them.
  {
    start=$EPOCHREALTIME
    status=0
    /usr/bin/time -f '%U %S %M' -o "$work/usage" "${command[@]}" >/dev/null 2>"$work/err" ||
      status=$?
    echo "$start $EPOCHREALTIME $status" >"$work/times"
  } &
  timer=$!
  REPLY_THREADS=0
  if [ "$1" = cleanlogs ] || [ "$1" = peer ]; then
    while kill -0 "$timer" 2>/dev/null; do
      for child in $(cat /proc/"$timer"/task/*/children 2>/dev/null); do
        for time in $(cat /proc/"$child"/task/*/children 2>/dev/null); do
          tasks=(/proc/"$time"/task/*)
          [ -e "${tasks[0]}" ] && [ ${#tasks[@]} -gt "$REPLY_THREADS" ] && REPLY_THREADS=${#tasks[@]}
        done
      done
      read -r -t 0.005 -u "$pause" _ || true
    done
  fi
  wait "$timer"
  cd "$OLDPWD"
  read -r start end status <"$work/times"
  # cleanlogs exits with the number of entries it tried to delete.
  case $1 in
    cleanlogs|peer)
      if [ -s "$work/err" ]; then echo "$1 said: $(cat "$work/err")" >&2; exit 1; fi ;;
    *)
      if [ "$status" -ne 0 ]; then echo "$1 failed ($status): $(cat "$work/err")" >&2; exit 1; fi ;;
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
printf '%9s %-9s %3s %8s %6s %6s %6s %6s %6s %6s %8s %s\n' entries contender rds wall_s /find \
  /fl64 /calls cpu_s /fl1 /calls rss_KiB threads
declare -A medianTime
isSweep() { [ "$1" = cleanlogs ] || [ "$1" = peer ]; }
for n in "${sizes[@]}"; do
  r=${rounds:-$([ "$n" -ge 1000000 ] && echo 1 || echo 3)}
  lists="$work/names-$n"
  mkdir -p "$lists"
  writeNames "$n" "$lists"
  expectedDeleted=$(wc -l <"$lists/old")
  expectedDeleted=$(( expectedDeleted - 50 ))  # the old names that do not match stay
  for tool in "${contenders[@]}"; do
    for file in time cpu rss threads reports to-find to-floor64 to-calls; do : >"$work/$file-$tool"; done
  done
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
      echo "$REPLY_RSS" >>"$work/rss-$tool"; echo "$REPLY_THREADS" >>"$work/threads-$tool"
    done
    for tool in "${contenders[@]}"; do
      if isSweep "$tool"; then
        reports=("$fixtures/$tool"/log/*Tarnwick.log)
        [ ${#reports[@]} -eq 1 ] && [ -f "${reports[0]}" ] ||
          { echo "$tool wrote no single report" >&2; exit 1; }
        grep -qx "Delete \[$expectedDeleted\] files" "${reports[0]}" ||
          { echo "$tool did not delete $expectedDeleted entries: $(tail -n 2 "${reports[0]}")" >&2; exit 1; }
        stat -c %s "${reports[0]}" >>"$work/reports-$tool"
      fi
      if ! cmp -s <(leftOver "$fixtures/$tool") "$lists/expected"; then
        echo "$tool left other entries than expected ($n entries, round $round):" >&2
        diff <(leftOver "$fixtures/$tool") "$lists/expected" | head -n 10 >&2; exit 1
      fi
      [ -n "${t[find]:-}" ] && ratio "${t[$tool]}" "${t[find]}" >>"$work/to-find-$tool"
      [ -n "${t[floor64]:-}" ] && ratio "${t[$tool]}" "${t[floor64]}" >>"$work/to-floor64-$tool"
      [ -n "${t[calls]:-}" ] && ratio "${t[$tool]}" "${t[calls]}" >>"$work/to-calls-$tool"
      rm -rf "${fixtures:?}/$tool"
    done
  done
  medianOf() { if [ -s "$1" ]; then printf '%.2f' "$(median <"$1")"; else echo -; fi; }
  cpuTo() {  # contender, floor
    if [ -s "$work/cpu-$2" ]; then ratio "$(median <"$work/cpu-$1")" "$(median <"$work/cpu-$2")"; else echo -; fi
  }
  for tool in "${contenders[@]}"; do
    mt=$(median <"$work/time-$tool")
    medianTime[$n,$tool]=$mt
    threads=-
    isSweep "$tool" && threads=$(paste -sd, "$work/threads-$tool")
    printf '%9d %-9s %3d %8.3f %6s %6s %6s %6.2f %6s %6s %8d %s\n' "$n" "$tool" "$r" "$mt" \
      "$(medianOf "$work/to-find-$tool")" "$(medianOf "$work/to-floor64-$tool")" \
      "$(medianOf "$work/to-calls-$tool")" "$(median <"$work/cpu-$tool")" \
      "$(cpuTo "$tool" floor1)" "$(cpuTo "$tool" calls)" \
      "$(sort -n "$work/rss-$tool" | tail -n 1)" "$threads"
  done
  for tool in "${contenders[@]}"; do
    if isSweep "$tool"; then
      reportKiB=$(( $(sort -n "$work/reports-$tool" | tail -n 1) / 1024 ))
      echo "          $tool: memory $(sort -n "$work/rss-$tool" | tail -n 1) KiB of" \
        "$(( 8192 + 2 * reportKiB )) KiB budget; per round: time $(paste -sd, "$work/time-$tool")," \
        "x find $(paste -sd, "$work/to-find-$tool")"
    fi
  done
  rm -rf "$lists"
done
if [ -n "${medianTime[200000,${contenders[0]}]:-}" ] && [ -n "${medianTime[1000000,${contenders[0]}]:-}" ]; then
  echo
  for tool in "${contenders[@]}"; do
    growth=$(ratio "${medianTime[1000000,$tool]}" "${medianTime[200000,$tool]}")
    line="$tool: 1000000 / 200000 entries: $growth x the time (linear would be 5)"
    [ -n "${medianTime[1000000,find]:-}" ] && line+=", $(ratio "$growth" "$(ratio \
      "${medianTime[1000000,find]}" "${medianTime[200000,find]}")") x find's growth"
    echo "$line"
  done
fi
