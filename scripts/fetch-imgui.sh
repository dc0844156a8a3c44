#!/usr/bin/env bash
# Fetches Dear ImGui's Debian source package from the unstable suite, checks the upstream tarball
# and unpacks it into a cache folder. Prints the unpacked source folder on its last line.
#
# The apt mirror is taken from this machine's own apt configuration; apt-get works on a private
# source list, list folder and cache, so the system's apt state is never touched.
#
# usage: fetch-imgui.sh CACHE_DIR
set -euo pipefail

version=1.92.2b+ds-1
orig=imgui_1.92.2b+ds.orig.tar.xz
sha256=e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48

cache=$(mkdir -p "$1" && cd "$1" && pwd)
src="$cache/imgui-1.92.2b"
if [ -f "$src/imgui.h" ] && [ -f "$src/.quillmere-verified" ]; then
  echo "$src"
  exit 0
fi

fail() {
  cat >&2 <<MSG
error: could not fetch Dear ImGui 1.92.2b: $1
  Check that this machine reaches its Debian mirror (apt-get update works), then build again.
  Or unpack a Dear ImGui 1.92.x source yourself and name its folder:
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

entry=$(mirror_entry | head -n 1)
[ -n "$entry" ] || fail "no Debian archive entry found in /etc/apt/sources.list or /etc/apt/sources.list.d"
uri=${entry%%|*}
signed=${entry#*|}
[ -n "$signed" ] || signed=/usr/share/keyrings/debian-archive-keyring.gpg

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial" "$cache/download"
echo "deb-src [signed-by=$signed] $uri unstable main" > "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")

echo "Fetching Dear ImGui $version source from $uri (unstable)" >&2
apt-get "${apt_opts[@]}" -qq update >&2 || fail "apt-get update of the unstable source list failed"
(cd "$cache/download" && apt-get "${apt_opts[@]}" -qq source --download-only "imgui=$version" >&2) \
  || fail "apt-get source --download-only imgui=$version failed"

actual=$(sha256sum "$cache/download/$orig" | cut -d' ' -f1)
if [ "$actual" != "$sha256" ]; then
  rm -f "$cache/download/$orig"
  fail "checksum mismatch for $orig (got $actual, expected $sha256); the file was removed, nothing was unpacked"
fi

rm -rf "$src" "$cache/unpack"
mkdir -p "$cache/unpack"
tar -xJf "$cache/download/$orig" -C "$cache/unpack" || fail "could not unpack $orig"
top=$(find "$cache/unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -f "$top/imgui.h" ] || fail "$orig does not hold imgui.h at its top"
mv "$top" "$src"
rm -rf "$cache/unpack"
touch "$src/.quillmere-verified"
echo "$src"
