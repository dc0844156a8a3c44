#!/usr/bin/env bash
# Builds the libraries that the Windows build links, statically, for x86_64-w64-mingw32 with the
# project's MinGW-w64 toolchain file, from Debian's source packages in bookworm:
#
#   SDL2 2.26.5 (libsdl2): video, events, text input, clipboard, OpenGL and timers; no audio,
#     joystick, haptic, sensors, power or renderer;
#   ICU 72.1 (icu): the common and i18n libraries, cross-built with a build of ICU for this machine
#     that provides its tools, and its data cut down to what the break iterators need;
#   GoogleTest 1.12.1 (googletest), with GoogleMock.
#
# Each source package is fetched with apt-get from the Debian mirror of this machine's apt
# configuration, its upstream tarball checked against a pinned sha256, and unpacked with Debian's
# patches applied. Each library is installed into a prefix of its own,
#   ${XDG_CACHE_HOME:-~/.cache}/quillmere/windows/<name>-<Debian version>-<key>/
# where <key> is a hash of everything its build depends on (the pinned source, the options, the
# compilers' versions), so that a later run, from this clone or another one, reuses it. A run
# with everything cached touches no network and takes well under a second.
#
# Prints the prefixes on its last line, separated by ';' (a CMake list).
#
# usage: build-windows-deps.sh
#   QM_WINDOWS_DEPS_CACHE       another cache folder
#   QM_WINDOWS_DEPS_APT_SOURCE  deb-src lines to use instead of the mirror's bookworm
#   JOBS                        parallel build jobs (nproc by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
toolchain=$(cd "$here/../cmake/toolchains" && pwd)/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
cache=${QM_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmere/windows}
suites=(bookworm)

# The pinned Debian source packages: name, version and the sha256 of the upstream tarball.
sdl2_package=libsdl2 sdl2_version=2.26.5+dfsg-1
sdl2_sha256=b3f2c822151804125d08db94c65852f711c2e5df2145a59da120748dc32eb9c3
icu_package=icu icu_version=72.1-3+deb12u1
icu_sha256=a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68
gtest_package=googletest gtest_version=1.12.1-0.2
gtest_sha256=81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2

sdl2_options=(
  -DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HIDAPI=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF
  -DSDL_POWER=OFF -DSDL_RENDER=OFF -DSDL_RENDER_D3D=OFF -DSDL_DIRECTX=OFF -DSDL_XINPUT=OFF
  -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_CCACHE=OFF
)
gtest_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  # Windows' own threading primitives: with winpthreads found, the library would be built with
  # GTEST_HAS_PTHREAD and the tests without it.
  -Dgtest_disable_pthreads=ON
)
icu_common_options=(
  --enable-static --disable-shared --disable-tests --disable-samples --disable-extras
  --disable-icuio --disable-layoutex
)
# The build for this machine only runs ICU's tools (icupkg, pkgdata, genccode) for the cross build.
# It is made with GCC, which ICU's configure would prefer clang to.
icu_host_options=("${icu_common_options[@]}" --with-data-packaging=archive CC=gcc CXX=g++)
icu_cross_options=("${icu_common_options[@]}" --host=$triple --disable-tools --with-data-packaging=static)
icu_flags=(CFLAGS=-O2 CXXFLAGS=-O2)
# The program uses ICU's break iterators only: the code for formatting, collation,
# transliteration, regular expressions, legacy charsets and service registration is left out of
# the Windows libraries (most of their build time), and out of the headers they install.
icu_trims=(
  UCONFIG_NO_FORMATTING UCONFIG_NO_COLLATION UCONFIG_NO_TRANSLITERATION
  UCONFIG_NO_REGULAR_EXPRESSIONS UCONFIG_NO_LEGACY_CONVERSION UCONFIG_NO_SERVICE
)
# What stays of ICU's 30 MB of data (icupkg item names, shell patterns): the break iterators'
# rules (grapheme clusters, words, sentences, titles and every style of line break, the CJ ones
# included), their dictionaries (the Chinese-Japanese one that the word and line iterators
# segment Japanese with, and the four that their root bundle names beside it, which ICU's data
# build insists on), their root and ja bundles, the root and ja locale data, and the normalization
# and property data the dictionary engine reads. About 3.6 MB.
icu_data_items=(
  'brkitr/res_index.res' 'brkitr/root.res' 'brkitr/ja.res'
  'brkitr/char.brk' 'brkitr/word.brk' 'brkitr/line*.brk' 'brkitr/sent.brk' 'brkitr/title.brk'
  'brkitr/*.dict'
  'res_index.res' 'root.res' 'ja.res' 'pool.res' 'likelySubtags.res' 'icuver.res'
  'nfkc.nrm' 'uemoji.icu' 'ulayout.icu'
)

fail() {
  printf 'error: could not build the Windows libraries: %s\n' "$1" >&2
  exit 1
}

package_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none
}

for tool in $triple-gcc-posix $triple-g++-posix cmake make gcc g++ dpkg-source apt-get; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing; scripts/install-windows-deps.sh installs what the Windows build needs"
done

toolchain_id="mingw: $(package_version g++-mingw-w64-x86-64-posix) $(package_version mingw-w64-x86-64-dev) $(package_version binutils-mingw-w64-x86-64)"
host_id="host: $(gcc --version | head -n 1) $(g++ --version | head -n 1)"

# key LINES...: the cache key of one build, a hash of everything it depends on.
key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-16
}

sdl2_prefix="$cache/sdl2-$sdl2_version-$(key "$sdl2_version" "$sdl2_sha256" "$toolchain_id" "${sdl2_options[@]}")"
gtest_prefix="$cache/googletest-$gtest_version-$(key "$gtest_version" "$gtest_sha256" "$toolchain_id" "${gtest_options[@]}")"
icu_host_build="$cache/icu-host-$icu_version-$(key "$icu_version" "$icu_sha256" "$host_id" "${icu_host_options[@]}" "${icu_flags[@]}")"
icu_prefix="$cache/icu-$icu_version-$(key "$icu_version" "$icu_sha256" "$toolchain_id" "$host_id" \
  "${icu_cross_options[@]}" "${icu_flags[@]}" "${icu_trims[@]}" "${icu_data_items[@]}")"
prefixes=("$sdl2_prefix" "$icu_prefix" "$gtest_prefix")
marker=.quillmere-complete

all_built() {
  local p
  for p in "${prefixes[@]}"; do [ -f "$p/$marker" ] || return 1; done
}

if all_built; then
  (IFS=';'; echo "${prefixes[*]}")
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "Waiting for another build of the Windows libraries to finish" >&2
  flock 9
fi

sources="$cache/sources"
work="$cache/work"
apt_dir="$sources/apt"
mkdir -p "$sources/download" "$work"

# upstream_of 1:72.1-3+deb12u1 -> 72.1
upstream_of() {
  local v=${1#*:}
  echo "${v%-*}"
}

# shellcheck source=scripts/private-apt.sh
. "$here/private-apt.sh"
apt_opts=()
apt_ready=
prepare_apt() {
  [ -n "$apt_ready" ] && return
  private_apt_options "$apt_dir"
  if [ -n "${QM_WINDOWS_DEPS_APT_SOURCE:-}" ]; then
    printf '%s\n' "$QM_WINDOWS_DEPS_APT_SOURCE" > "$apt_dir/sources.list"
  else
    local suite_pattern
    suite_pattern=$(IFS='|'; echo "${suites[*]}")
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' 'Identifier: Packages' |
      awk -v suites="^($suite_pattern)\$" '$4 == "Debian" && $2 ~ suites && $3 == "main" {
          print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $1 " " $2 " main" }' |
      sort -u > "$apt_dir/sources.list"
    [ -s "$apt_dir/sources.list" ] ||
      fail "this machine's apt configuration names no Debian mirror for ${suites[*]}"
  fi
  echo "Looking for the Windows libraries' sources in: $(sed 's/\[[^]]*\] //; s/^deb-src //' "$apt_dir/sources.list" | paste -sd ';' | sed 's/;/; /g')" >&2
  apt-get "${apt_opts[@]}" -qq update >&2 ||
    fail "apt-get update of the private source list failed; check that this machine reaches its Debian mirror"
  apt_ready=1
}

# fetch PACKAGE VERSION SHA256 DEST: unpacks the source package, Debian's patches applied, into
# DEST. The pinned version is taken when the mirror offers it, else another Debian revision of
# the same upstream version; either way the upstream tarball must match the pinned sha256.
fetch() {
  local package=$1 version=$2 sha256=$3 dest=$4
  local upstream orig dsc
  upstream=$(upstream_of "$version")
  dsc="$sources/download/${package}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    prepare_apt
    local offered
    offered=$(apt-cache "${apt_opts[@]}" madison "$package" 2>/dev/null |
      awk -F'|' '{ gsub(/ /, "", $1); gsub(/ /, "", $2) } $1 == "'"$package"'" && $3 ~ / Sources$/ { print $2 }' | sort -u)
    if ! grep -qxF "$version" <<<"$offered"; then
      local candidate newest=
      while read -r candidate; do
        [ -n "$candidate" ] && [ "$(upstream_of "$candidate")" = "$upstream" ] || continue
        if [ -z "$newest" ] || dpkg --compare-versions "$candidate" gt "$newest"; then newest=$candidate; fi
      done <<<"$offered"
      [ -n "$newest" ] || fail "$package $version is not offered by the mirror (found: $(echo $offered)); \
pin another version of $upstream in scripts/build-windows-deps.sh"
      echo "warning: $package $version is no longer offered; using $newest, of the same upstream source" >&2
      version=$newest
      dsc="$sources/download/${package}_${version#*:}.dsc"
    fi
    echo "Fetching $package $version" >&2
    (cd "$sources/download" && apt-get "${apt_opts[@]}" -qq source --download-only "$package=$version" >&2) ||
      fail "apt-get source --download-only $package=$version failed"
  fi
  orig=$(find "$sources/download" -maxdepth 1 -name "${package}_${upstream}.orig.tar.*" ! -name '*.asc' | head -n 1)
  [ -n "$orig" ] || fail "the upstream tarball of $package $version is missing from $sources/download"
  local actual
  actual=$(sha256sum "$orig" | cut -d' ' -f1)
  if [ "$actual" != "$sha256" ]; then
    rm -f "$orig" "$dsc"
    fail "checksum mismatch for ${orig##*/} (got $actual, expected $sha256); the file was removed, nothing was built"
  fi
  rm -rf "$dest"
  dpkg-source -x "$dsc" "$dest" > "$work/dpkg-source.log" 2>&1 ||
    { cat "$work/dpkg-source.log" >&2; fail "dpkg-source could not unpack ${dsc##*/}"; }
}

# run LOG COMMAND...: runs a build step with its output in LOG, shown in part when it fails.
run() {
  local log=$1
  shift
  if ! "$@" >> "$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "'$*' failed; the whole output is in $log"
  fi
}

# started NAME PREFIX: clears what an interrupted build left and tells what is being built.
started() {
  rm -rf "$2" "$work/$1"
  mkdir -p "$work/$1"
  echo "Building $1 for Windows into $2" >&2
}

finished() {
  local name=$1 prefix=$2 since=$3
  rm -rf "${work:?}/$name"
  date -u +%FT%TZ > "$prefix/$marker"
  echo "Built $name in $((SECONDS - since)) s" >&2
}

build_cmake_package() {
  local name=$1 package=$2 version=$3 sha256=$4 prefix=$5
  shift 5
  local since=$SECONDS log="$work/$name.log"
  started "$name" "$prefix"
  : > "$log"
  fetch "$package" "$version" "$sha256" "$work/$name/src"
  run "$log" cmake -S "$work/$name/src" -B "$work/$name/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  run "$log" cmake --build "$work/$name/build" -j "$jobs"
  run "$log" cmake --install "$work/$name/build"
  finished "$name" "$prefix" "$since"
}

build_icu() {
  local since=$SECONDS name=icu log="$work/icu.log"
  started "$name" "$icu_prefix"
  : > "$log"
  fetch "$icu_package" "$icu_version" "$icu_sha256" "$work/icu/src"
  local source="$work/icu/src/source"

  if [ ! -f "$icu_host_build/$marker" ]; then
    echo "Building ICU's tools for this machine into $icu_host_build" >&2
    rm -rf "$icu_host_build"
    mkdir -p "$icu_host_build"
    (cd "$icu_host_build" && run "$log" "$source/configure" "${icu_host_options[@]}" "${icu_flags[@]}")
    run "$log" make -C "$icu_host_build" -j "$jobs"
    date -u +%FT%TZ > "$icu_host_build/$marker"
    echo "Built ICU's tools in $((SECONDS - since)) s" >&2
  fi

  # The data library is packaged from the archive in data/in: the cut-down one replaces it.
  local archive
  archive=$(find "$source/data/in" -maxdepth 1 -name 'icudt*l.dat' | head -n 1)
  [ -n "$archive" ] || fail "no prebuilt data archive in $source/data/in"
  local icupkg="$icu_host_build/bin/icupkg" item pattern keep
  "$icupkg" -l "$archive" > "$work/icu/items-all"
  : > "$work/icu/items-removed.txt"
  while read -r item; do
    keep=
    for pattern in "${icu_data_items[@]}"; do
      # shellcheck disable=SC2053  # the pattern is meant to match
      if [[ $item == $pattern ]]; then keep=1; break; fi
    done
    [ -n "$keep" ] || echo "$item" >> "$work/icu/items-removed.txt"
  done < "$work/icu/items-all"
  # The package's file name is the prefix of its items' names: the cut-down one keeps it.
  mkdir -p "$work/icu/filtered"
  run "$log" "$icupkg" -r "$work/icu/items-removed.txt" "$archive" "$work/icu/filtered/${archive##*/}"
  mv "$work/icu/filtered/${archive##*/}" "$archive"
  echo "ICU data: kept $(($(wc -l < "$work/icu/items-all") - $(wc -l < "$work/icu/items-removed.txt"))) of $(wc -l < "$work/icu/items-all") items, $(($(stat -c %s "$archive") / 1024)) KiB" >&2

  # After the build for this machine, whose tools need all of ICU.
  local trim defines=
  for trim in "${icu_trims[@]}"; do defines+="\\n#define $trim 1"; done
  sed -i "s|^#define __UCONFIG_H__\$|&$defines|" "$source/common/unicode/uconfig.h"
  grep -q "^#define ${icu_trims[0]} 1" "$source/common/unicode/uconfig.h" ||
    fail "could not set ICU's configuration in $source/common/unicode/uconfig.h"

  mkdir -p "$work/icu/cross"
  (cd "$work/icu/cross" && run "$log" "$source/configure" "${icu_cross_options[@]}" \
    --with-cross-build="$icu_host_build" --prefix="$icu_prefix" \
    CC=$triple-gcc-posix CXX=$triple-g++-posix "${icu_flags[@]}")
  run "$log" make -C "$work/icu/cross" -j "$jobs"
  # On Windows, ICU installs its data library beside the DLLs, in bin/, which it makes only for the
  # tools.
  mkdir -p "$icu_prefix/bin"
  run "$log" make -C "$work/icu/cross" install
  # ... and names its static libraries libsicuuc.a, libsicuin.a and sicudt.a, which CMake's FindICU
  # does not look for: they go to lib/ as libicuuc.a, libicuin.a and libicudt.a.
  local lib
  for lib in "$icu_prefix"/lib/libsicu*.a "$icu_prefix"/bin/sicu*.a; do
    [ -f "$lib" ] && mv "$lib" "$icu_prefix/lib/libicu${lib##*/*sicu}"
  done
  finished "$name" "$icu_prefix" "$since"
}

total_since=$SECONDS
[ -f "$sdl2_prefix/$marker" ] ||
  build_cmake_package sdl2 "$sdl2_package" "$sdl2_version" "$sdl2_sha256" "$sdl2_prefix" "${sdl2_options[@]}"
[ -f "$gtest_prefix/$marker" ] ||
  build_cmake_package googletest "$gtest_package" "$gtest_version" "$gtest_sha256" "$gtest_prefix" "${gtest_options[@]}"
[ -f "$icu_prefix/$marker" ] || build_icu
echo "The Windows libraries are built ($((SECONDS - total_since)) s)" >&2
(IFS=';'; echo "${prefixes[*]}")
