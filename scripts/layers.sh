#!/usr/bin/env bash
# Lists every #include of the program's sources that points up the layers:
# from a folder to a higher one, or across from one phase to another.
# Folders not in the table below are not looked at (tests, fuzz targets).
# Prints one line per such include, "FILE:LINE: FROM -> TO (up|across)",
# and exits 1 when there is any; prints nothing and exits 0 otherwise.
#   scripts/layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, lowest first; the folders of one layer are peers, which do
# not include each other.
layers=(platform core "rotate sweep compress" clean)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# Prints the includes that point up or across.
pointingUp() {
  for folder in "${!rank[@]}"; do
    [ -d "$folder" ] || continue
    while IFS=: read -r file line target; do
      [ -n "${rank[$target]+set}" ] || continue
      [ "$target" != "$folder" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
        direction=up
      elif [ "${rank[$target]}" -eq "${rank[$folder]}" ]; then
        direction=across
      else
        continue
      fi
      echo "$file:$line: $folder -> $target ($direction)"
    done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.in' \
               '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$folder" |
             sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1:\2:\3/' |
             sort -t: -k1,1 -k2,2n)
  done
}

found=$(pointingUp | sort)
[ -z "$found" ] || { echo "$found"; exit 1; }
