#!/usr/bin/env bash
# An update unpacked over a used installation keeps the user's lists and
# settings: the release zip of `make dist` is unpacked into a fresh mail
# filter folder, the plug-in starts there once under Wine (and takes the
# shipped IP exceptions as its list), the user edits the lists and the
# settings, and the same zip is unpacked over it again, replacing every file
# it holds, as "replace all" does.
# Usage: dist_update_test.sh SOURCE_DIR WIN32_BUILD_DIR
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A path as the Windows programs under Wine take it (Z: is the root).
dos() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

DIST_WIN32_DIR=$build DIST_DIR=$work/dist bash "$src/scripts/dist.sh" >"$work/dist.log" 2>&1 ||
  { cat "$work/dist.log"; fail "make dist"; }
zip=$(ls "$work"/dist/*.zip)
if unzip -l "$zip" | grep -q ' plugins/Sconce-IP-exclude.txt$'; then
  fail "the zip holds plugins/Sconce-IP-exclude.txt, which would replace the user's list"
fi

torvane=$work/Torvane
mkdir -p "$torvane"
unzip -q -o "$zip" -d "$torvane"
plugins=$torvane/plugins
[ -f "$plugins/Sconce-IP-exclude-default.txt" ] || fail "no default IP exceptions in the zip"

# The first start: the shipped list becomes the plug-in's.
cp "$src/samples/messages/05-personal.eml" "$work/mail.eml"
bash "$src/scripts/wine-run.sh" "$build/ravelin_testhost.exe" "$(dos "$plugins")" "$(dos "$work/mail.eml")" >"$work/first.txt" 2>&1 ||
  { cat "$work/first.txt"; fail "the test host did not run the plug-in"; }
cmp -s "$plugins/Sconce-IP-exclude-default.txt" "$plugins/Sconce-IP-exclude.txt" ||
  fail "the first start did not take the shipped IP exceptions"

# The user's own lists and settings.
printf '10\r\n203.0.113\r\n' >"$plugins/Sconce-IP-exclude.txt"
printf 'mine.example\r\n' >"$plugins/Sconce-include.txt"
printf 'friends.example\r\n' >"$plugins/Sconce-exclude.txt"
printf '[Main]\r\nSpamProb=70\r\n[MailDNS]\r\nMailDNS0=bl.example\r\n' >"$plugins/Sconce.ini"
mkdir -p "$work/before"
cp "$plugins"/Sconce-*.txt "$plugins/Sconce.ini" "$work/before/"

# The update, unpacked over it.
unzip -q -o "$zip" -d "$torvane"
for file in Sconce-IP-exclude.txt Sconce-include.txt Sconce-exclude.txt Sconce.ini; do
  cmp -s "$work/before/$file" "$plugins/$file" || fail "unpacking the update replaced $file"
done
bash "$src/scripts/wine-run.sh" "$build/ravelin_testhost.exe" "$(dos "$plugins")" "$(dos "$work/mail.eml")" >"$work/second.txt" 2>&1 ||
  { cat "$work/second.txt"; fail "the updated plug-in did not run"; }
cmp -s "$work/before/Sconce-IP-exclude.txt" "$plugins/Sconce-IP-exclude.txt" ||
  fail "the updated plug-in replaced the user's IP exceptions"
echo "the update kept every list and the settings"
