#!/usr/bin/env bash
# The Debian package on this machine: built, installed with the packages it
# names, its application started and handed a folder, then purged, leaving
# nothing of it behind. It changes the system, so it runs only in CI as root,
# where the machine is thrown away.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: this test installs and purges the tarnwick package system-wide; it runs only with CI=true as root (a throwaway machine)"
  exit 77
fi
cd "$here/../.."
deb=$(scripts/package | tail -n 1)
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "install ok installed"; then
  echo "tarnwick was installed before this test; purging it first"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarnwick >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$(realpath "$deb")"
files=$(dpkg -L tarnwick)
status=0
"$here/run_installed.sh" /usr || status=$?
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarnwick
left=()
while IFS= read -r path; do
  [ -n "$path" ] || continue
  # Folders the package shares with others (/usr, /usr/share/...) stay.
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    case "$path" in */tarnwick|*/tarnwick/*) [ -e "$path" ] && left+=("$path") ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <<<"$files"
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "installed"; then left+=("the package's record in dpkg"); fi
if ((${#left[@]})); then
  printf 'left behind after the purge: %s\n' "${left[@]}" >&2
  exit 1
fi
exit "$status"
