#!/usr/bin/env bash
# Installs the Debian packages that building Quillmere for Windows and testing it under Wine
# need, when they are missing: the MinGW-w64 cross compiler (posix threads, for std::thread and
# <mutex>), Wine to run the Windows tests, and what the dependencies' builds use. Runs apt-get
# directly as root and through sudo otherwise. Prints nothing when all is there.
#
# Another apt or dpkg run on the machine (an unattended upgrade, `scripts/install-deps.sh` in a
# second tree) holds the package locks for a while: apt waits for them, and the whole step is
# tried again a few times when it still finds them held.
set -euo pipefail

packages=(
  # the cross compiler and the native one that builds ICU's own tools
  g++-mingw-w64-x86-64-posix build-essential cmake make
  # running the Windows tests, with the fonts that stand in for Windows' own Japanese fonts
  wine wine64 fonts-noto-cjk fonts-ipafont-gothic fonts-ipafont-mincho
  # fetching, checking and unpacking the dependencies' Debian source packages (and the toolkit's)
  apt xz-utils dpkg-dev
  # nlohmann-json is header-only: the Windows build takes this machine's headers
  nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Seconds apt waits for a held lock before giving up, and how often the step is tried.
lock_wait=300
tries=5
apt_lock=(-o "DPkg::Lock::Timeout=$lock_wait")

echo "Installing missing packages: ${missing[*]}"
for ((try = 1; ; try++)); do
  if "${sudo[@]}" apt-get "${apt_lock[@]}" update -qq &&
     "${sudo[@]}" apt-get "${apt_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    exit 0
  fi
  if [ "$try" -ge "$tries" ]; then
    echo "error: could not install ${missing[*]} after $tries tries" >&2
    exit 1
  fi
  echo "apt-get failed (try $try of $tries; another package run may hold its lock), trying again in 20 s" >&2
  sleep 20
done
