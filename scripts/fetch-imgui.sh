#!/usr/bin/env bash
# Fetches Dear ImGui's Debian source package and unpacks it into a cache folder. Prints the
# unpacked source folder on its last line.
#
# The pinned version is taken from unstable, or else from testing, and its upstream tarball is
# checked against a fixed sha256. When neither suite carries it any more, the newest 1.92.x version
# either suite offers is taken instead, with a warning: apt checks its files against the archive's
# signed Sources index, and the folder is named after that version.
#
# The apt mirror is taken from this machine's own apt configuration; apt-get works on a private
# source list, list folder and cache (scripts/private-apt.sh), so the system's apt state is never
# touched.
#
# usage: fetch-imgui.sh CACHE_DIR
#   QM_IMGUI_APT_SOURCE   deb-src lines to use instead of the mirror's unstable and testing
#   QM_IMGUI_PIN_VERSION  another pinned Debian version, with QM_IMGUI_PIN_SHA256 its tarball's sha256
set -euo pipefail

pin_version=${QM_IMGUI_PIN_VERSION:-1.92.2b+ds-1}
pin_sha256=${QM_IMGUI_PIN_SHA256:-e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48}
series=1.92
preferred_suites=(unstable testing)

# 1:1.92.4+ds-2 -> 1.92.4+ds
upstream_of() {
  local v=${1#*:}
  echo "${v%-*}"
}

cache=$(mkdir -p "$1" && cd "$1" && pwd)
marker=.quillmere-verified
# The pinned version unpacks to imgui-<upstream version>, any other to imgui-<Debian version>, so
# that the two never share a folder. The marker's first line names the version and its check.
pin_upstream=$(upstream_of "$pin_version")
pin_src="$cache/imgui-${pin_upstream%%+*}"
pin_record="$pin_version sha256 $pin_sha256"

pinned_tarball_matches() {
  local f
  for f in "$cache/download/imgui_$pin_upstream.orig.tar."*; do
    case $f in *.asc) continue ;; esac
    [ -f "$f" ] && [ "$(sha256sum "$f" | cut -d' ' -f1)" = "$pin_sha256" ] && return 0
  done
  return 1
}

if [ -f "$pin_src/imgui.h" ] && [ -f "$pin_src/$marker" ]; then
  recorded=$(head -n 1 "$pin_src/$marker")
  # An empty marker predates fallback versions: it was only ever written after the pinned
  # tarball's check, which still holds when that tarball is unchanged.
  if [ -z "$recorded" ] && pinned_tarball_matches; then
    echo "$pin_record" > "$pin_src/$marker"
    recorded=$pin_record
  fi
  if [ "$recorded" = "$pin_record" ]; then
    echo "$pin_src"
    exit 0
  fi
fi

fail() {
  cat >&2 <<MSG
error: could not fetch Dear ImGui $series.x: $1
  Check that this machine reaches its Debian mirror (apt-get update works), then build again.
  Or unpack a Dear ImGui $series.x source yourself and name its folder:
    make IMGUI_DIR=/path/to/imgui   (or cmake -DQM_IMGUI_DIR=/path/to/imgui)
MSG
  exit 1
}

# The first plain Debian archive entry of the apt configuration (deb822 or one-line form).
mirror_entry() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; FS="\n" }
      {
        types=""; uris=""; suites=""; signed=""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/)     { types = substr($i, 7) }
          if ($i ~ /^URIs:/)      { uris = substr($i, 6) }
          if ($i ~ /^Suites:/)    { suites = substr($i, 8) }
          if ($i ~ /^Signed-By:/) { signed = substr($i, 11) }
        }
        gsub(/^ +| +$/, "", uris); gsub(/^ +| +$/, "", signed)
        split(uris, u, " ")
        if (types ~ /deb/ && suites !~ /security/ && u[1] ~ /\/debian\/?$/) { print u[1] "|" signed; exit }
      }' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" && $0 !~ /security/ {
           signed = ""; uri = ""
           for (i = 2; i <= NF; i++) {
             if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
             else if ($i ~ /:\/\//) { uri = $i; break }
           }
           if (uri ~ /\/debian\/?$/) { print uri "|" signed; exit }
         }' /etc/apt/sources.list
  fi
}

apt_dir="$cache/apt"
# shellcheck source=scripts/private-apt.sh
. "$(dirname "$0")/private-apt.sh"
private_apt_options "$apt_dir"
mkdir -p "$cache/download"
if [ -n "${QM_IMGUI_APT_SOURCE:-}" ]; then
  printf '%s\n' "$QM_IMGUI_APT_SOURCE" > "$apt_dir/sources.list"
else
  entry=$(mirror_entry | head -n 1)
  [ -n "$entry" ] || fail "no Debian archive entry found in /etc/apt/sources.list or /etc/apt/sources.list.d"
  uri=${entry%%|*}
  signed=${entry#*|}
  [ -n "$signed" ] || signed=/usr/share/keyrings/debian-archive-keyring.gpg
  for suite in "${preferred_suites[@]}"; do
    echo "deb-src [signed-by=$signed] $uri $suite main"
  done > "$apt_dir/sources.list"
fi

echo "Looking for Dear ImGui $pin_version in: $(awk '$1 == "deb-src"' "$apt_dir/sources.list" |
  sed 's/\[[^]]*\] //; s/^deb-src //' | paste -sd ';' | sed 's/;/; /g')" >&2
apt-get "${apt_opts[@]}" -qq update >&2 || fail "apt-get update of the private source list failed"

# "VERSION SUITE" for each imgui source record the suites carry.
records=$( (apt-cache "${apt_opts[@]}" madison imgui 2>/dev/null || true) | awk -F'|' '
  { gsub(/ /, "", $1); gsub(/ /, "", $2); split($3, where, " ") }
  $1 == "imgui" && where[3] == "Sources" { suite = where[2]; sub(/\/.*/, "", suite); print $2, suite }')

suite_of() {
  local suite
  for suite in "${preferred_suites[@]}"; do
    if grep -qxF "$1 $suite" <<<"$records"; then echo "$suite"; return; fi
  done
  awk -v v="$1" '$1 == v { print $2; exit }' <<<"$records"
}

version=
if awk -v v="$pin_version" '$1 == v { found = 1 } END { exit !found }' <<<"$records"; then
  version=$pin_version
else
  # The newest version of the same series, in Debian's own version order.
  while read -r candidate _; do
    [[ ${candidate#*:} =~ ^${series//./\\.}([^0-9]|$) ]] || continue
    if [ -z "$version" ] || dpkg --compare-versions "$candidate" gt "$version"; then
      version=$candidate
    fi
  done <<<"$records"
  offered=$(cut -d' ' -f1 <<<"$records" | sort -u | paste -sd ' ')
  [ -n "$version" ] ||
    fail "neither $pin_version nor any other $series.x version is offered (found: ${offered:-none})"
  cat >&2 <<MSG
warning: Dear ImGui $pin_version is no longer offered; using $version from $(suite_of "$version") instead.
  Its files are checked against the archive's signed index only, and the build may meet changes
  in the toolkit's internal API.
MSG
fi
suite=$(suite_of "$version")
upstream=$(upstream_of "$version")
if [ "$version" = "$pin_version" ]; then
  src=$pin_src
  record=$pin_record
else
  src="$cache/imgui-${version#*:}"
  record="$version apt-index"
  if [ -f "$src/imgui.h" ] && [ "$(head -n 1 "$src/$marker" 2>/dev/null)" = "$record" ]; then
    echo "$src"
    exit 0
  fi
fi

echo "Fetching Dear ImGui $version source ($suite)" >&2
(cd "$cache/download" && apt-get "${apt_opts[@]}" -qq source --download-only "imgui=$version" >&2) ||
  fail "apt-get source --download-only imgui=$version failed"

origs=()
for f in "$cache/download/imgui_$upstream.orig.tar."*; do
  case $f in *.asc) ;; *) [ -f "$f" ] && origs+=("$f") ;; esac
done
[ ${#origs[@]} -eq 1 ] || fail "expected one upstream tarball imgui_$upstream.orig.tar.*, found ${#origs[@]}"
orig=${origs[0]}
if [ "$version" = "$pin_version" ]; then
  actual=$(sha256sum "$orig" | cut -d' ' -f1)
  if [ "$actual" != "$pin_sha256" ]; then
    rm -f "$orig"
    fail "checksum mismatch for ${orig##*/} (got $actual, expected $pin_sha256); the file was removed, nothing was unpacked"
  fi
fi

rm -rf "$src" "$cache/unpack"
mkdir -p "$cache/unpack"
tar -xf "$orig" -C "$cache/unpack" || fail "could not unpack ${orig##*/}"
top=$(find "$cache/unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$top" ] && [ -f "$top/imgui.h" ] || fail "${orig##*/} does not hold imgui.h at its top"
mv "$top" "$src"
rm -rf "$cache/unpack"
echo "$record" > "$src/$marker"
echo "$src"
