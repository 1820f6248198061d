#!/usr/bin/env bash
# Times the compression of a dated access log against the commands an
# administrator would otherwise run, all on the same file in the same run:
#
#   gzip -6            the standard tool, one thread
#   pigz -6 -p 2       the parallel one, on two threads
#   engine             our compression through bench/compress_driver (the
#                      original read, the copy written, flushed to disk and
#                      read back to check it)
#   cleanlogs          the tool itself, `cleanlogs --compress`, in an
#                      installation that holds the log as a dated log: all
#                      of the above, and the in-use checks, the owner, mode
#                      and time, the rename and the flushes, the removal and
#                      the report
#
# The log is made by bench/make_access_log.py (combined log format, a fixed
# seed, so every run compresses the same bytes). Each round runs every
# contender once, in an order that turns from round to round; each output
# passes `gzip -t` and `zcat | cmp` against the log. Prints the mount and the
# CPUs it ran on, then per contender the median wall time, CPU time (user +
# system), peak resident memory, compressed size and ratio, and the median
# over the rounds of wall / pigz's wall; then the targets, and `uptime`.
#
#   bench/compress_bench.sh [--megabytes N] [--rounds R] [--dir DIR]
#                           [--driver PATH] [--program PATH] [--only "NAME ..."]
#
#   --megabytes  size of the log (default 384)
#   --rounds     rounds (default 5)
#   --dir        where the log and the outputs go (default $TMPDIR or /tmp);
#                it needs room for the log and a few outputs
#   --driver     the driver (default build/default/bench/compress_driver)
#   --program    the program (default build/default/cleanlogs)
#   --only       run only these contenders (gzip pigz engine cleanlogs)
#
# A contender is a function contender_NAME INPUT OUTPUT that writes the
# compressed copy of INPUT to OUTPUT, and optionally prepare_NAME INPUT,
# run before it and not timed (see below); adding one is adding a function
# and its name to `contenders`.
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=384
rounds=5
base=${TMPDIR:-/tmp}
driver=build/default/bench/compress_driver
program=build/default/cleanlogs
contenders=(gzip pigz engine cleanlogs)
while [ $# -gt 0 ]; do
  case $1 in
    --megabytes) megabytes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --dir) base=$2; shift ;;
    --driver) driver=$2; shift ;;
    --program) program=$2; shift ;;
    --only) read -r -a contenders <<<"$2"; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in /usr/bin/time gzip pigz python3 findmnt cmp; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: time, gzip, pigz, python3, util-linux, diffutils)" >&2; exit 2; }
done
[ -x "$driver" ] || { echo "no driver at $driver: build it first" \
  "(cmake --preset default && cmake --build --preset default)" >&2; exit 2; }
[ -x "$program" ] || { echo "no program at $program: build it first" \
  "(cmake --preset default && cmake --build --preset default)" >&2; exit 2; }
driver=$(realpath "$driver")
program=$(realpath "$program")

work=$(mktemp -d "$base/compress-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- Contenders: each writes the compressed copy of $1 to $2 --------------------

contender_gzip() { gzip -6 -c "$1" >"$2"; }
contender_pigz() { pigz -6 -p 2 -c "$1" >"$2"; }
contender_engine() { "$driver" "$1" "$2" >"$work/engine.out"; }
# A fresh installation whose log directory holds the log as a dated log: a
# second link to it, so that nothing is copied and the run removes only
# that name. The report goes to the run's standard output.
prepare_cleanlogs() {
  rm -rf "$work/inst"
  mkdir -p "$work/inst/bin" "$work/inst/log"
  ln "$1" "$work/inst/log/$(basename "$1")"
}
contender_cleanlogs() {
  (cd "$work/inst/bin" && "$program" --compress 3650 >"$work/cleanlogs.out") &&
    mv "$work/inst/log/$(basename "$1").gz" "$2" &&
    grep -q '^Compress \[' "$work"/inst/log/*Tarnwick.log
}

# ---- The log ----------------------------------------------------------------------

log="$work/httpd_access_20261210.log"
echo "making a ${megabytes} MB access log ..."
python3 bench/make_access_log.py "$log" --megabytes "$megabytes"
inputBytes=$(stat -c %s "$log")
sync

echo
echo "file system: $(findmnt -n -o TARGET,SOURCE,FSTYPE,OPTIONS -T "$work")"
echo "CPUs: $(nproc) ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "log: $inputBytes bytes, in the page cache (read once before the rounds)"
cat "$log" >/dev/null

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for name in "${contenders[@]}"; do : >"$work/wall-$name"; : >"$work/cpu-$name"; : >"$work/rss-$name"; done
echo
for (( round = 0; round < rounds; round++ )); do
  # The order turns each round, so that none always runs first or last.
  order=("${contenders[@]:round % ${#contenders[@]}}" "${contenders[@]:0:round % ${#contenders[@]}}")
  line="round $((round + 1)):"
  for name in "${order[@]}"; do
    out="$work/out-$name.gz"
    rm -f "$out"
    if declare -F "prepare_$name" >/dev/null; then "prepare_$name" "$log"; fi
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" bash -c "$(declare -f "contender_$name"); \
      driver='$driver' program='$program' work='$work' contender_$name '$log' '$out'"
    read -r wall user sys rss <"$work/time"
    gzip -t "$out" || { echo "$name: gzip -t failed" >&2; exit 1; }
    gzip -dc "$out" | cmp -s - "$log" || { echo "$name: zcat does not give back the log" >&2; exit 1; }
    echo "$wall" >>"$work/wall-$name"
    awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }' >>"$work/cpu-$name"
    echo "$rss" >>"$work/rss-$name"
    stat -c %s "$out" >"$work/size-$name"
    line+=" $name ${wall}s"
  done
  echo "$line"
done

# Per-round ratios to pigz, where pigz ran.
echo
printf '%-9s %8s %11s %8s %10s %12s %7s %9s\n' contender wall_s min-max cpu_s rss_MiB bytes ratio vs_pigz
for name in "${contenders[@]}"; do
  wall=$(median <"$work/wall-$name")
  range=$(sort -g "$work/wall-$name" | sed -n '1p;$p' | paste -sd- -)
  cpu=$(median <"$work/cpu-$name")
  rss=$(sort -n "$work/rss-$name" | tail -n 1)
  size=$(cat "$work/size-$name")
  vs=-
  if [ -s "$work/wall-pigz" ]; then
    vs=$(paste "$work/wall-$name" "$work/wall-pigz" | awk '{ print $1 / $2 }' | median)
  fi
  printf '%-9s %8.2f %11s %8.2f %10.1f %12d %7.2f %9s\n' "$name" "$wall" "$range" "$cpu" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$size" \
    "$(awk -v a="$inputBytes" -v b="$size" 'BEGIN { print a / b }')" "$vs"
  eval "wall_$name=$wall rss_$name=$rss size_$name=$size vs_$name=$vs"
done
[ -s "$work/engine.out" ] && echo && echo "engine's last run: $(cat "$work/engine.out")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "uptime: $(uptime)"

verdict() { [ "$1" = 1 ] && echo met || echo MISSED; }
for name in cleanlogs engine; do
  eval "vs=\${vs_$name:-} size=\${size_$name:-} rss=\${rss_$name:-}"
  if [ -n "$vs" ] && [ -n "${wall_pigz:-}" ] && [ -n "${wall_gzip:-}" ]; then
    echo
    echo "targets for $name:"
    echo "  wall <= 0.65 x pigz -6 -p 2 (median of per-round ratios): $vs: $(verdict "$(awk -v r="$vs" 'BEGIN { print (r <= 0.65) }')")"
    echo "  bytes <= gzip -6's: $size vs $size_gzip: $(verdict "$(( size <= size_gzip ))")"
    echo "  peak RSS <= 32 MiB: $((rss / 1024)) MiB: $(verdict "$(( rss <= 32 * 1024 ))")"
  fi
done
