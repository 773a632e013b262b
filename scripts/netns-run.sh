#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is
# its loopback (brought up), so that a test or benchmark can read the socket
# table, hold every port or flood 127.0.0.1 without touching the machine's.
#
#   scripts/netns-run.sh COMMAND [ARG...]
#   scripts/netns-run.sh --wine [PREFIX] COMMAND [ARG...]
#
# Without root it asks for a user namespace as well (unshare -r). Exits 77
# with a message on standard error where no namespace can be made.
#
# PREFIX is a folder (possibly empty: the prefix is made there first).
# --wine: Wine creates every socket in its wineserver, not in the program
# that asks, so a wineserver already running outside would carry the
# program's traffic outside. The command runs with a private copy of the
# prefix PREFIX (default $WINEPREFIX, else build/win32/wineprefix, made first
# with scripts/wine-run.sh when missing) as WINEPREFIX, whose wineserver
# starts inside the namespace; the copy is stopped and removed at the end.
# Several such runs may go at once. COMMAND is then typically
# scripts/wine-run.sh PROGRAM.exe ... or wine PROGRAM.exe ...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: netns-run.sh [--wine [PREFIX]] COMMAND [ARG...]" >&2
  exit 2
}

wine=
if [ "${1:-}" = --wine ]; then
  shift
  wine=${WINEPREFIX:-$here/build/win32/wineprefix}
  if [ $# -gt 1 ] && [ -d "$1" ]; then
    wine=$1
    shift
  fi
fi
[ $# -gt 0 ] || usage

inside='ip link set lo up 2>/dev/null || { echo "netns-run: cannot bring the loopback up" >&2; exit 77; }; exec "$@"'
namespace=(unshare --net)
[ "$(id -u)" = 0 ] || namespace=(unshare --user --map-root-user --net)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "netns-run: cannot make a network namespace here (${namespace[*]} failed)" >&2
  exit 77
fi

if [ -z "$wine" ]; then
  exec "${namespace[@]}" bash -c "$inside" netns-run "$@"
fi

if [ ! -f "$wine/system.reg" ]; then
  WINEPREFIX=$wine bash "$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
  WINEPREFIX=$wine wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$wine wineserver -w >/dev/null 2>&1 || true
fi
copy=$(mktemp -d "${TMPDIR:-/tmp}/netns-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$copy wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$copy wineserver -w >/dev/null 2>&1 || true
  rm -rf "$copy"
}
trap cleanup EXIT
cp -a "$wine/." "$copy/"
status=0
WINEPREFIX=$copy "${namespace[@]}" bash -c "$inside" netns-run "$@" || status=$?
exit $status
