#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillmere need, when they are
# missing. Runs apt-get directly as root and through sudo otherwise. Prints nothing when all is there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config clang-16 libclang-rt-16-dev
  # libraries
  libsdl2-dev libsdl2-image-dev libgl-dev libgl1-mesa-dri nlohmann-json3-dev
  libgtk-3-dev libfontconfig-dev libx11-dev libicu-dev
  # fetching the toolkit's source package
  apt xz-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick x11-utils xclip
  # checking the installed tree and the Debian package
  desktop-file-utils appstream shared-mime-info python3 dpkg-dev lintian man-db
  # what the running program uses
  xdg-utils fonts-noto-cjk fonts-ipafont-gothic fonts-ipafont-mincho fonts-ipaexfont-gothic
  fonts-ipaexfont-mincho
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
