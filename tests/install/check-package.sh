#!/usr/bin/env bash
# Checks the Debian package a build folder's `cpack -G DEB` made: its control fields, the
# dependencies shlibdeps found and the ones added by hand, the installed layout, and Lintian's
# verdict. Lintian's errors fail; its warnings and notes are printed for the record. As root (or
# with sudo that asks no password) it then installs the package with apt-get, checks the result,
# and purges it again; a quillmere already on the machine is left alone and the step skipped.
#
# usage: check-package.sh BUILD_DIR
set -uo pipefail

build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/quillmere_${version}_amd64.deb
# The reverse-DNS id that names the desktop entry, the icon, the document type's file and the
# AppStream entry.
id=io.github.quillmere.Quillmere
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
# shlibdeps found the libraries the program links; the fonts, the opener and GTK, which the program
# loads when a dialog opens, were added by hand.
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
    ./usr/share/man/man1/quillmere.1.gz
    "./usr/share/applications/$id.desktop"
    "./usr/share/mime/packages/$id.xml"
    "./usr/share/metainfo/$id.metainfo.xml"
    ./usr/share/quillmere/ReadME.txt
    ./usr/share/quillmere/LICENSE
    ./usr/share/doc/quillmere/copyright
    ./usr/share/doc/quillmere/changelog.gz
)
for s in 16 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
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

# Installs the package with apt, as a user would, checks what the installation did, removes it
# with --purge and checks that it left nothing. Any package the installation brought in is
# purged as well, so that the machine ends as it started.
present_packages() {
    dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 != "not-installed" { print $2 }' | sort
}
as_root() { "${root[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }
# What this check installed and has not removed yet; purged on any way out.
added=
purge_added() {
    [ -n "$added" ] && as_root apt-get remove -y -q --purge $added >/dev/null 2>&1
    added=
}

install_and_remove() {
    root=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            root=(sudo -n)
        else
            echo "SKIP: install and remove: needs root or sudo without a password"
            return
        fi
    fi
    if ! command -v apt-get >/dev/null; then
        echo "SKIP: install and remove: no apt-get on this machine"
        return
    fi
    local state
    state=$(dpkg-query -W -f='${db:Status-Status}' quillmere 2>/dev/null)
    if [ -n "$state" ] && [ "$state" != not-installed ]; then
        echo "SKIP: install and remove: quillmere $(dpkg-query -W -f='${Version}' quillmere) is" \
            "already on this machine ($state); it is left as it is"
        return
    fi

    # apt takes a local package for a name unless its path holds a slash.
    local path before
    path=$(realpath "$deb")
    before=$(present_packages)
    trap 'purge_added; rm -rf "$tmp"' EXIT
    trap 'exit 130' INT TERM HUP
    echo "apt-get install $path"
    as_root apt-get install -y -q "$path" >"$tmp/apt-install.log" 2>&1 ||
        fail "apt-get install $path: $(cat "$tmp/apt-install.log")"
    added=$(comm -13 <(echo "$before") <(present_packages) | paste -sd ' ')

    local files=
    if [ "$(dpkg-query -W -f='${db:Status-Status}' quillmere 2>/dev/null)" = installed ]; then
        files=$(dpkg-query -L quillmere | while read -r f; do [ -f "$f" ] && echo "$f"; done)
        local f
        for f in /usr/bin/quillmere "/usr/share/applications/$id.desktop" \
            "/usr/share/mime/packages/$id.xml" /usr/share/man/man1/quillmere.1.gz; do
            grep -qxF "$f" <<<"$files" || fail "installed, but $f is missing"
        done
        local out
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/quillmere --version 2>&1) ||
            fail "/usr/bin/quillmere --version: $out"
        [ "$out" = "quillmere $version" ] || fail "/usr/bin/quillmere --version: '$out'"
        man -w quillmere >/dev/null 2>&1 || fail "man -w quillmere does not find the installed page"
        # The installation's triggers registered the document type and the program opening it.
        grep -qF 'application/x-quillmere-document:*.qmdf' /usr/share/mime/globs2 ||
            fail "the system's MIME database does not know *.qmdf after the installation"
        grep -qF "application/x-quillmere-document=$id.desktop" /usr/share/applications/mimeinfo.cache ||
            fail "the desktop database does not name $id.desktop for the document type"
    else
        fail "quillmere is not installed after apt-get install"
    fi

    echo "apt-get remove --purge quillmere"
    as_root apt-get remove -y -q --purge quillmere >"$tmp/apt-remove.log" 2>&1 ||
        fail "apt-get remove --purge quillmere: $(cat "$tmp/apt-remove.log")"
    state=$(dpkg-query -W -f='${db:Status-Status}' quillmere 2>/dev/null)
    if [ -z "$state" ] || [ "$state" = not-installed ]; then
        added=$(tr ' ' '\n' <<<"$added" | grep -vx quillmere | paste -sd ' ')
    else
        fail "quillmere is still $state after the removal"
    fi
    local left
    left=$(while read -r f; do [ -n "$f" ] && [ -e "$f" ] && echo "$f"; done <<<"$files")
    [ -z "$left" ] || fail "left after the removal: $left"
    grep -qF 'application/x-quillmere-document' /usr/share/mime/globs2 &&
        fail "the MIME database still knows the document type after the removal"
    grep -qF "$id.desktop" /usr/share/applications/mimeinfo.cache &&
        fail "the desktop database still names $id.desktop after the removal"

    [ -z "$added" ] || echo "purging what the installation brought in: $added"
    purge_added
    trap - EXIT INT TERM HUP
    [ "$(present_packages)" = "$before" ] || fail "the installed packages differ from before the check:
$(diff <(echo "$before") <(present_packages))"
    echo "installed with apt-get ($(grep -c . <<<"$files") files) and purged again"
}

echo "== install and remove"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-package.XXXXXX")
install_and_remove
rm -rf "$tmp"

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
