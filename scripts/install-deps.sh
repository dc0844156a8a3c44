#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillmere need, when they are
# missing. Runs apt-get directly as root and through sudo otherwise. Prints nothing when all is there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config clang-16 libclang-rt-16-dev
  # libraries
  libsdl2-dev libsdl2-image-dev libgl-dev libgl1-mesa-dri libegl1 libegl-mesa0 nlohmann-json3-dev
  libgtk-3-dev libfontconfig-dev libx11-dev libicu-dev
  # fetching the toolkit's source package
  apt xz-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils xclip
  locales
  # checking the installed tree and the Debian package
  desktop-file-utils appstream shared-mime-info python3 dpkg-dev lintian man-db
  # what the running program uses
  xdg-utils fonts-noto-cjk fonts-ipafont-gothic fonts-ipafont-mincho fonts-ipaexfont-gothic
  fonts-ipaexfont-mincho
)

# The locales the tests run under: Japanese for the file dialogs' labels, German for a decimal
# comma that must not reach the files the program writes.
test_locales=(ja_JP.UTF-8 de_DE.UTF-8)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

# `locale -a` spells UTF-8 as utf8.
ungenerated=()
for l in "${test_locales[@]}"; do
  locale -a 2>/dev/null | grep -qx "${l%.UTF-8}.utf8" || ungenerated+=("$l")
done

[ ${#missing[@]} -eq 0 ] && [ ${#ungenerated[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#ungenerated[@]} -gt 0 ]; then
  echo "Generating locales: ${ungenerated[*]}"
  for l in "${ungenerated[@]}"; do
    "${sudo[@]}" sed -i "s/^# *\(${l} UTF-8\)$/\1/" /etc/locale.gen
    grep -qx "${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen >/dev/null
fi
