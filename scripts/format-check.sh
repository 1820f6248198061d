#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format
# says, with clang-format 14 (Debian: clang-format-14), and changes nothing.
# Prints the difference for each file that is not, and exits 1 when there
# is any; exits 0 when every file is. To format a file:
# clang-format-14 -i FILE.
#   scripts/format-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "format-check: no clang-format (apt-get install clang-format-14)" >&2; exit 2; }
status=0
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  "$format" --style=file "$file" |
    diff -u --label "$file" --label "$file (formatted)" "$file" - || status=1
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ "$status" -ne 0 ]; then
  echo "format-check: the files above are not formatted ($format -i FILE)" >&2
else
  echo "format-check: $count sources formatted"
fi
exit "$status"
