#!/usr/bin/env bash
# Installs what the build, the tests and the demo need. Idempotent: packages
# already present are not fetched again. fonts-wine is named on its own: the
# dialogs are laid out for its Tahoma, and recommended packages are skipped.
set -euo pipefail
packages=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32 fonts-wine xvfb xauth xdotool x11-apps imagemagick
  rbldnsd
  googletest libbenchmark-dev
  clang libclang-rt-14-dev
  libgmime-3.0-dev libgumbo-dev
  zip unzip python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
