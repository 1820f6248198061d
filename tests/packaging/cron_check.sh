#!/bin/sh
# Checks the cron example: each job line, the commented-out ones included,
# is a command sh reads without a syntax error and without a "%" (which
# cron turns into a line end), and the options it gives cleanlogs are the
# program's own.
# Usage: cron_check.sh CRON_FILE PROGRAM
set -eu
file=$1
program=$2
failed=0
jobs=0
# A job line: five time fields, the user, the command; "#" before a
# commented-out one.
jobs_of() {
  sed -n 's/^#\{0,1\}\([0-9*][^ ]* \{1,\}\)\{5\}[a-z_][a-z0-9_-]* \{1,\}//p' "$1"
}
tab=$(printf '\t')
if grep -q "$tab" "$file"; then
  echo "$file: a tab where the job lines are read by blanks"
  failed=1
fi
commands=$(jobs_of "$file")
while IFS= read -r command; do
  jobs=$((jobs + 1))
  case $command in
    *%*) echo "a \"%\" in: $command"; failed=1 ;;
  esac
  if ! sh -n -c "$command"; then
    echo "sh -n fails on: $command"
    failed=1
  fi
  # The words after "cleanlogs" up to "||", with --help added: the options
  # are checked before the help is printed, so the run fails for an unknown
  # or invalid one.
  words=$(printf '%s\n' "$command" | sed -n 's/.* cleanlogs \(.*\) ||.*/\1/p')
  # shellcheck disable=SC2086 # the words are meant to be split
  if [ -z "$words" ] || ! "$program" $words --help >/dev/null; then
    echo "cleanlogs does not take the words \"$words\" of: $command"
    failed=1
  fi
done <<END
$commands
END
if [ "$jobs" -lt 1 ] || [ -z "$commands" ]; then
  echo "$file: no job line found"
  failed=1
fi
[ $failed -eq 0 ] && echo "$file: $jobs job lines read by sh -n, their options taken by cleanlogs"
exit $failed
