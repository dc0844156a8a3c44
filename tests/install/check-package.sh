#!/usr/bin/env bash
# Checks the Debian package a build folder's `cpack -G DEB` made: its control fields, the
# dependencies shlibdeps found and the ones added by hand, the installed layout, and Lintian's
# verdict. Lintian's errors fail; its warnings and notes are printed for the record.
#
# usage: check-package.sh BUILD_DIR
set -uo pipefail

build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/quillmere_${version}_amd64.deb
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [ -z "$version" ] || [ ! -f "$deb" ]; then
    echo "FAIL: no package $deb; run 'make package' first" >&2
    exit 1
fi
echo "== $deb"

info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"
echo "$info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillmere ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = editors ] || fail "Section: $(field Section)"
[[ $(field Maintainer) == "The Quillmere developers"* ]] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
# shlibdeps found the libraries the program links; the fonts and the opener were added by hand.
for dependency in 'libsdl2-2.0-0' 'libsdl2-image-2.0-0' 'libgtk-3-0' 'libfontconfig1' 'libc6' \
    'libstdc++6' 'fonts-noto-cjk | fonts-ipafont-gothic' 'xdg-utils'; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks '$dependency': $depends"
done

echo "== contents"
contents=$(dpkg-deb --contents "$deb") || fail "dpkg-deb --contents"
echo "$contents"
paths=$(awk '{ print $NF }' <<<"$contents")
expected=(
    ./usr/bin/quillmere
    ./usr/share/applications/quillmere.desktop
    ./usr/share/mime/packages/quillmere.xml
    ./usr/share/metainfo/quillmere.metainfo.xml
    ./usr/share/quillmere/ReadME.txt
    ./usr/share/quillmere/LICENSE
    ./usr/share/doc/quillmere/copyright
    ./usr/share/doc/quillmere/changelog.gz
)
for s in 16 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/quillmere.png"); done
for p in "${expected[@]}"; do
    grep -qxF "$p" <<<"$paths" || fail "the package lacks $p"
done
grep -v '^\./usr/' <<<"$paths" | grep -vqx './' && fail "files outside /usr: $(grep -v '^\./usr/' <<<"$paths")"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/quillmere$' <<<"$contents" ||
    fail "/usr/bin/quillmere is not root-owned mode 755"

echo "== lintian"
lintian_out=$(lintian --info --tag-display-limit 0 "$deb" 2>&1)
lintian_status=$?
echo "${lintian_out:-(no findings)}"
if grep -q '^E: ' <<<"$lintian_out" || [ "$lintian_status" -ge 2 ]; then
    fail "lintian reports errors"
fi
warnings=$(grep -c '^W: ' <<<"$lintian_out")
echo "lintian: $(grep -c '^E: ' <<<"$lintian_out") error(s), $warnings warning(s)"

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
