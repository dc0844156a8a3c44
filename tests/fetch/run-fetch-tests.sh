#!/usr/bin/env bash
# Checks scripts/fetch-imgui.sh against fake Debian archives on the local disk, without the
# network: the pinned version from either suite, the newest 1.92.x when the pin is gone, the
# refusals, and what a cache folder remembers between runs.
#
# usage: run-fetch-tests.sh    (QM_KEEP=1 keeps its temporary folder for a look afterwards)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fetch=$here/../../scripts/fetch-imgui.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-fetch.XXXXXX")
trap '[ -n "${QM_KEEP:-}" ] || rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# --- fake source packages -------------------------------------------------------------------
# The files of source package imgui VERSION, once, in $tmp/blobs/VERSION: an upstream tarball
# holding a folder with imgui.h (IMGUI_VERSION is the upstream version without its repack suffix)
# and the SDL2 backend, a packaging tarball and an unsigned .dsc naming both.
blobs=$tmp/blobs
make_source_package() {
    local version=$1 out=$blobs/$1
    [ -d "$out" ] && return
    local upstream=${version%-*}
    local release=${upstream%%+*}
    local tree=$tmp/tree/$version
    mkdir -p "$tree/imgui-$release/backends" "$tree/debian" "$out"
    printf '#pragma once\n#define IMGUI_VERSION "%s"\n' "$release" >"$tree/imgui-$release/imgui.h"
    echo '// SDL2 backend' >"$tree/imgui-$release/backends/imgui_impl_sdl2.cpp"
    echo "imgui ($version) unstable; urgency=medium" >"$tree/debian/changelog"
    local tar_opts=(--sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner)
    tar "${tar_opts[@]}" -C "$tree" -cJf "$out/imgui_$upstream.orig.tar.xz" "imgui-$release"
    tar "${tar_opts[@]}" -C "$tree" -cJf "$out/imgui_$version.debian.tar.xz" debian
    local files=("imgui_$upstream.orig.tar.xz" "imgui_$version.debian.tar.xz") f
    {
        printf 'Format: 3.0 (quilt)\nSource: imgui\nBinary: libimgui-dev\nArchitecture: any\n'
        printf 'Version: %s\nMaintainer: Nobody <nobody@example.org>\n' "$version"
        echo 'Checksums-Sha256:'
        for f in "${files[@]}"; do echo " $(sha256sum <"$out/$f" | cut -d' ' -f1) $(stat -c %s "$out/$f") $f"; done
        echo 'Files:'
        for f in "${files[@]}"; do echo " $(md5sum <"$out/$f" | cut -d' ' -f1) $(stat -c %s "$out/$f") $f"; done
    } >"$out/imgui_$version.dsc"
}

# A file: archive in DIR whose suites unstable and testing carry the given versions (space
# separated), indexed by dpkg-scansources, with unsigned Release files. Prints its deb-src lines.
make_archive() {
    local dir=$1 unstable=$2 testing=$3 suite versions v
    local pool=pool/main/i/imgui
    mkdir -p "$dir/$pool"
    for v in $unstable $testing; do
        make_source_package "$v"
        cp -n "$blobs/$v"/* "$dir/$pool/"
    done
    (cd "$dir" && dpkg-scansources "$pool" 2>/dev/null) >"$dir/all-sources"
    for suite in unstable testing; do
        [ "$suite" = unstable ] && versions=$unstable || versions=$testing
        mkdir -p "$dir/dists/$suite/main/source"
        awk -v keep=" $versions " 'BEGIN { RS = ""; ORS = "\n\n" }
            match($0, /\nVersion: [^\n]+/) && index(keep, " " substr($0, RSTART + 10, RLENGTH - 10) " ")' \
            "$dir/all-sources" >"$dir/dists/$suite/main/source/Sources"
        local index=$dir/dists/$suite/main/source/Sources
        cat >"$dir/dists/$suite/Release" <<RELEASE
Origin: Fake
Suite: $suite
Codename: $suite
Date: Wed, 01 Jan 2020 00:00:00 UTC
Architectures: amd64
Components: main
SHA256:
 $(sha256sum <"$index" | cut -d' ' -f1) $(stat -c %s "$index") main/source/Sources
RELEASE
        echo "deb-src [trusted=yes] file:$dir $suite main"
    done
}

pin=1.92.2+ds-1
make_source_package "$pin"
pin_sha256=$(sha256sum <"$blobs/$pin/imgui_${pin%-*}.orig.tar.xz" | cut -d' ' -f1)

# The folders under CACHE a build could be pointed at, half-unpacked ones included.
unpacked_folders() {
    { find "$1" -mindepth 1 -maxdepth 1 \( -name 'imgui-*' -o -name unpack \) 2>/dev/null || true; } | sort
}

# Runs the fetch for one row against CACHE and checks its outcome.
#   UNSTABLE, TESTING  the versions each suite carries; UNSTABLE "offline" for no archive at all
#   PIN_SHA            "ok" for the pinned tarball's real sha256, "wrong" for another
#   ALTER              before the run: "tarball:VERSION" changes that version's upstream tarball
#                      after the archive was indexed, "old-marker" empties the pinned folder's
#                      marker as the fetch did before it knew other versions; or -
#   FOLDER             the folder expected under CACHE, or - for a failure
#   VERSION            its IMGUI_VERSION; a version other than the pinned one must come with a
#                      warning naming DEBIAN_VERSION
#   MESSAGE            what the errors must say (extended regex), or -
check_case() {
    local cache=$1 name unstable testing pin_sha alter folder imgui_version debian_version message
    IFS='|' read -r name unstable testing pin_sha alter folder imgui_version debian_version message <<<"$2"
    local work=$tmp/run-$((++run)) sources status=0
    mkdir -p "$work"
    if [ "$unstable" = offline ]; then
        sources="deb-src [trusted=yes] file:$work/no-archive unstable main"
    else
        sources=$(make_archive "$work/archive" "$unstable" "$testing")
    fi
    case $alter in
    tarball:*)
        local orig=$work/archive/pool/main/i/imgui/imgui_${alter#tarball:}
        orig=${orig%-*}.orig.tar.xz
        cp "$orig" "$orig.new" && echo >>"$orig.new" && mv "$orig.new" "$orig"
        ;;
    old-marker) : >"$cache/imgui-1.92.2/.quillmere-verified" ;;
    esac
    local sha=$pin_sha256
    [ "$pin_sha" = wrong ] && sha=$(sha256sum <<<"something else" | cut -d' ' -f1)
    local folders_before orig=$cache/download/imgui_${pin%-*}.orig.tar.xz orig_before
    folders_before=$(unpacked_folders "$cache")
    orig_before=$({ sha256sum <"$orig"; } 2>/dev/null || true)
    QM_IMGUI_APT_SOURCE=$sources QM_IMGUI_PIN_VERSION=$pin QM_IMGUI_PIN_SHA256=$sha \
        timeout 60 bash "$fetch" "$cache" >"$work/out" 2>"$work/err" || status=$?
    local errors
    errors=$(cat "$work/err")
    new_folders() { comm -13 <(echo "$folders_before") <(unpacked_folders "$cache") | grep -vxF "$cache/$folder" || true; }
    if [ "$message" != - ] && ! grep -qE "$message" <<<"$errors"; then
        fail "$name: the errors do not say /$message/: $errors"
    fi
    if [ "$folder" = - ]; then
        [ "$status" -ne 0 ] || fail "$name: succeeded with $(tail -n 1 "$work/out")"
        [ ! -s "$work/out" ] || fail "$name: printed $(cat "$work/out")"
        # Nothing of a failed run is left to build from, nor a fetched pinned tarball that failed
        # its check.
        [ -z "$(new_folders)" ] || fail "$name: left $(new_folders)"
        local orig_after
        orig_after=$({ sha256sum <"$orig"; } 2>/dev/null || true)
        if [ -n "$orig_after" ] && [ "$orig_after" != "$orig_before" ] && [ "${orig_after%% *}" != "$sha" ]; then
            fail "$name: kept the fetched ${orig##*/}, which does not match its checksum"
        fi
        return
    fi
    if [ "$status" -ne 0 ]; then
        fail "$name: status $status: $errors"
        return
    fi
    local src=$cache/$folder
    [ -z "$(new_folders)" ] || fail "$name: left $(new_folders) beside $folder"
    [ "$(tail -n 1 "$work/out")" = "$src" ] || fail "$name: last line '$(tail -n 1 "$work/out")', not $src"
    grep -qx "#define IMGUI_VERSION \"$imgui_version\"" "$src/imgui.h" 2>/dev/null ||
        fail "$name: $src/imgui.h is not $imgui_version: $(cat "$src/imgui.h" 2>&1)"
    [ -f "$src/backends/imgui_impl_sdl2.cpp" ] || fail "$name: no SDL2 backend in $src"
    if [ "$debian_version" = "$pin" ]; then
        if grep -qi warning <<<"$errors"; then fail "$name: a warning for the pinned version: $errors"; fi
    else
        grep -q "^warning: .*using $debian_version from" <<<"$errors" ||
            fail "$name: no warning naming $debian_version: $errors"
        grep -q "internal API" <<<"$errors" || fail "$name: the warning does not mention the internal API"
    fi
    return 0
}

# name|unstable|testing|pin sha|alter|folder|IMGUI_VERSION|Debian version|message
fresh_cases=(
    "pinned in unstable, a newer 1.92.x beside it|$pin 1.92.3+ds-1|1.92.1+ds-1|ok|-|imgui-1.92.2|1.92.2|$pin|-"
    "pinned only in testing|1.92.3+ds-1|$pin|ok|-|imgui-1.92.2|1.92.2|$pin|source \(testing\)"
    "pinned in both suites, taken from unstable|$pin|$pin|ok|-|imgui-1.92.2|1.92.2|$pin|source \(unstable\)"
    "pinned gone: the newest 1.92.x of both suites|1.92.3+ds-1 1.93.0+ds-1|1.92.4+ds-1|ok|-|imgui-1.92.4+ds-1|1.92.4|1.92.4+ds-1|from testing"
    "pinned gone: Debian's version order, not the text's|1.92.10+ds-1|1.92.9+ds-3|ok|-|imgui-1.92.10+ds-1|1.92.10|1.92.10+ds-1|from unstable"
    "pinned gone: a new Debian revision of the same release|1.92.2+ds-2|1.92.1+ds-1|ok|-|imgui-1.92.2+ds-2|1.92.2|1.92.2+ds-2|-"
    "pinned gone, only 1.93.0|1.93.0+ds-1|1.93.0+ds-1|ok|-|-|-|-|neither 1\.92\.2\+ds-1 nor any other 1\.92\.x version is offered \(found: 1\.93\.0\+ds-1\)"
    "pinned gone, only 1.91.x|1.91.9b+ds-1||ok|-|-|-|-|no.* 1\.92\.x version is offered"
    "pinned tarball with the wrong checksum, a 1.92.x beside it|$pin|1.92.3+ds-1|wrong|-|-|-|-|checksum mismatch for imgui_1\.92\.2\+ds\.orig\.tar\.xz.*nothing was unpacked"
    "pinned gone, the newest tarball changed after indexing|1.92.3+ds-1|1.92.4+ds-1|ok|tarball:1.92.4+ds-1|-|-|-|apt-get source --download-only imgui=1\.92\.4\+ds-1 failed"
    "no archive reachable|offline||ok|-|-|-|-|apt-get update of the private source list failed"
)
run=0
for row in "${fresh_cases[@]}"; do
    cache=$tmp/cache-$((run + 1))
    before=$failures
    check_case "$cache" "$row"
    [ "$failures" -eq "$before" ] && echo "ok: ${row%%|*}"
done

# One cache through a sequence of runs: a fallback is never taken for the pinned version, and the
# verified pinned folder serves later runs without any archive.
cache_steps=(
    "pin gone: a new revision of the pinned release|1.92.2+ds-2||ok|-|imgui-1.92.2+ds-2|1.92.2|1.92.2+ds-2|-"
    "offline with only that fallback cached|offline||ok|-|-|-|-|apt-get update"
    "the pinned version offered again|$pin|1.92.2+ds-2|ok|-|imgui-1.92.2|1.92.2|$pin|-"
    "offline with the pinned version cached|offline||ok|-|imgui-1.92.2|1.92.2|$pin|-"
    "offline, the pin's checksum changed|offline||wrong|-|-|-|-|apt-get update"
    "offline, an old marker, the pinned tarball unchanged|offline||ok|old-marker|imgui-1.92.2|1.92.2|$pin|-"
    "offline, an old marker, the pin's checksum changed|offline||wrong|old-marker|-|-|-|apt-get update"
)
cache=$tmp/cache-shared
for row in "${cache_steps[@]}"; do
    before=$failures
    check_case "$cache" "$row"
    [ "$failures" -eq "$before" ] && echo "ok: cache: ${row%%|*}"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures fetch check(s) failed" >&2
    exit 1
fi
echo "all fetch checks passed"
