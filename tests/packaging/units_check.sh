#!/bin/sh
# Checks the systemd units as the package installs them: systemd-analyze
# verify has nothing to say about the templates, alone, with each example
# drop-in and with the service's metrics lines taken in, and the service's
# exposure (systemd-analyze security) is at most 4.0.
# Usage: units_check.sh SOURCE_DIR PROGRAM. Exits 77 (skipped) without
# systemd-analyze.
set -eu
source=$1
program=$2
threshold=40   # tenths: an exposure of 4.0
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "skipped: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
if [ ! -d /usr/lib/systemd/system ]; then
  echo "skipped: no /usr/lib/systemd/system to check the units' targets against"
  exit 77
fi

# A root for systemd-analyze holding the system's own units (the targets
# the templates are ordered against), the program and the templates.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc/systemd/system"
cp -r /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp "$program" "$root/usr/bin/cleanlogs"
cp "$source/packaging/systemd/cleanlogs@.service" "$source/packaging/systemd/cleanlogs@.timer" \
  "$root/etc/systemd/system/"
units="cleanlogs@srv-app.service cleanlogs@srv-app.timer"
failed=0

for dropin in "" nginx.conf apache2.conf; do
  dropins="$root/etc/systemd/system/cleanlogs@srv-app.service.d"
  rm -rf "$dropins"
  if [ -n "$dropin" ]; then
    mkdir "$dropins"
    cp "$source/packaging/systemd/$dropin" "$dropins/"
  fi
  # shellcheck disable=SC2086 # the unit names are separate words
  if ! said=$(systemd-analyze verify --man=no --root="$root" $units 2>&1) || [ -n "$said" ]; then
    printf 'systemd-analyze verify %s%s:\n%s\n' "$units" "${dropin:+ with $dropin}" "$said"
    failed=1
  fi
done

# The service with its metrics lines (commented out as shipped) taken in:
# the collector's directory among the paths it may write.
service="$root/etc/systemd/system/cleanlogs@.service"
rm -rf "$root/etc/systemd/system/cleanlogs@srv-app.service.d"
sed 's/^#\(Environment=CLEANLOGS_METRICS=\|ReadWritePaths=\)/\1/' \
  "$source/packaging/systemd/cleanlogs@.service" >"$service"
if ! grep -q '^ReadWritePaths=/var/lib/prometheus/node-exporter$' "$service" ||
    ! grep -q '^Environment=CLEANLOGS_METRICS=--metrics=/var/lib/prometheus/node-exporter/' "$service"; then
  echo "cleanlogs@.service: no commented-out metrics lines to take in"
  failed=1
fi
# shellcheck disable=SC2086 # the unit names are separate words
if ! said=$(systemd-analyze verify --man=no --root="$root" $units 2>&1) || [ -n "$said" ]; then
  printf 'systemd-analyze verify %s with the metrics lines:\n%s\n' "$units" "$said"
  failed=1
fi

if ! said=$(systemd-analyze security --offline=true --root="$root" --threshold=$threshold \
    cleanlogs@srv-app.service 2>&1); then
  printf '%s\n' "$said"
  echo "the exposure of cleanlogs@.service is above $threshold tenths"
  failed=1
fi
printf '%s\n' "$said" | tail -n 1
exit $failed
