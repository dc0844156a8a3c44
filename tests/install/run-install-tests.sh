#!/usr/bin/env bash
# Checks the installed tree: `cmake --install` into a temporary prefix, the data files it lays
# out validated by the desktop's own tools, and the installed program run under a private Xvfb
# with a private HOME.
#
# usage: run-install-tests.sh BUILD_DIR
set -uo pipefail

build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../window/xvfb.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-install.XXXXXX")
qm_at_exit "rm -rf '$tmp'"
prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
app=$prefix/bin/quillmere
# The reverse-DNS id that names the desktop entry, the icon, the document type's file and the
# AppStream entry.
id=io.github.quillmere.Quillmere
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

# --- the layout -----------------------------------------------------------------------------
expected=(
    bin/quillmere
    share/man/man1/quillmere.1.gz
    "share/applications/$id.desktop"
    "share/mime/packages/$id.xml"
    "share/metainfo/$id.metainfo.xml"
    share/quillmere/ReadME.txt
    share/quillmere/LICENSE
    share/doc/quillmere/copyright
    share/doc/quillmere/changelog.gz
)
sizes=(16 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
    comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "unexpected installed files: $unexpected"
[ -x "$app" ] || fail "bin/quillmere is not executable"
cmp -s "$prefix/share/quillmere/ReadME.txt" "$here/../../assets/ReadME.txt" ||
    fail "share/quillmere/ReadME.txt differs from assets/ReadME.txt"
for s in "${sizes[@]}"; do
    got=$(identify -format '%m %wx%h' "$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png" 2>&1)
    [ "$got" = "PNG ${s}x${s}" ] || fail "icon ${s}x${s}: $got"
done
# The 128-pixel theme icon is the window icon's drawing, pixel for pixel.
ico_diff=$(compare -metric AE "ico:$here/../../assets/quillmere.ico" \
    "$prefix/share/icons/hicolor/128x128/apps/$id.png" null: 2>&1)
[ "$ico_diff" = 0 ] || fail "the 128 px icon differs from the window icon in $ico_diff pixels"
[ "$failures" -eq 0 ] && pass "installed layout"

# --- the data files, by the desktop's own validators ----------------------------------------
if out=$(desktop-file-validate "$desktop" 2>&1) &&
    ! grep -qE '(error|warning):' <<<"$out"; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate: $out"
fi
grep -qx 'Exec=quillmere %f' "$desktop" ||
    fail "the desktop entry does not pass the file to the program"
# Software centres and the desktop tie the AppStream entry, the menu entry, its icon and the
# document type together by name only, so a rename missed in one of them breaks the tie silently.
[ "$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$metainfo")" = "$id" ] ||
    fail "the AppStream id is not $id: $(grep '<id>' "$metainfo")"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream entry does not launch $id.desktop"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id: $(grep '^Icon=' "$desktop")"
doc_type=$(sed -n 's|^ *<mime-type type="\(.*\)">$|\1|p' "$prefix/share/mime/packages/$id.xml")
[ "$doc_type" = application/x-quillmere-document ] || fail "the document type is '$doc_type'"
grep -qx "MimeType=$doc_type;" "$desktop" || fail "the desktop entry does not open $doc_type"
grep -qF "<mediatype>$doc_type</mediatype>" "$metainfo" || fail "the AppStream entry does not provide $doc_type"
# Any finding but a pedantic hint fails, a missing reverse-DNS id among them; the tree check also
# looks for the desktop entry the AppStream entry launches.
if ! command -v appstreamcli >/dev/null; then
    fail "appstreamcli is missing (scripts/install-deps.sh installs the package appstream)"
elif out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) &&
    out=$(appstreamcli validate-tree --no-net --strict "$prefix" 2>&1); then
    pass "appstreamcli validate"
else
    fail "appstreamcli validate: $out"
fi
version=$("$app" --version)
grep -q "<release version=\"${version#quillmere }\"" "$metainfo" ||
    fail "the AppStream entry has no release for '$version'"
zcat "$prefix/share/doc/quillmere/changelog.gz" | head -n 1 | grep -q "^quillmere (${version#quillmere })" ||
    fail "the changelog's first entry is not '$version'"

# The document type resolves in a shared-mime-info database built from the installed file,
# beside the system's own types, so that a clash with them would show.
data=$tmp/xdg-data
mkdir -p "$data/mime/packages"
cp "$prefix/share/mime/packages/$id.xml" "$data/mime/packages/"
[ -f /usr/share/mime/packages/freedesktop.org.xml ] &&
    cp /usr/share/mime/packages/freedesktop.org.xml "$data/mime/packages/"
if out=$(XDG_DATA_DIRS="$data" update-mime-database "$data/mime" 2>&1) && [ -z "$out" ]; then
    grep -qx '50:application/x-quillmere-document:\*\.qmdf' "$data/mime/globs2" ||
        fail "globs2 lacks *.qmdf: $(grep -i qmdf "$data/mime/globs2")"
    grep -qx 'application/x-quillmere-document application/json' "$data/mime/subclasses" ||
        fail "the document type is not a subclass of application/json"
    printf '{"plots": [], "composed_text": ""}' >"$tmp/sample.qmdf"
    # Under GNOME's name xdg-mime asks GIO, which reads shared-mime-info; its generic fallback,
    # file(1), knows nothing of the database.
    type=$(XDG_DATA_HOME="$data" XDG_DATA_DIRS="$data" XDG_CURRENT_DESKTOP=GNOME \
        xdg-mime query filetype "$tmp/sample.qmdf" 2>&1)
    [ "$type" = application/x-quillmere-document ] || fail "xdg-mime query filetype: $type"
    [ "$failures" -eq 0 ] && pass "the document type resolves"
else
    fail "update-mime-database: $out"
fi

# --- the command line without a display -----------------------------------------------------
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --help 2>"$tmp/err"); status=$?
[ "$status" -eq 0 ] && [[ $out == "Usage: quillmere "* ]] && [ ! -s "$tmp/err" ] ||
    fail "--help: status $status, output '$out', errors '$(cat "$tmp/err")'"
[ "$version" = "quillmere $(cmake -L -N "$build" 2>/dev/null | sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p')" ] ||
    [[ $version =~ ^quillmere\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: '$version'"
env -u DISPLAY -u WAYLAND_DISPLAY "$app" --no-such-option >"$tmp/out" 2>"$tmp/err"; status=$?
[ "$status" -eq 2 ] && [ ! -s "$tmp/out" ] && grep -q "unknown option '--no-such-option'" "$tmp/err" ||
    fail "unknown option: status $status, errors '$(cat "$tmp/err")'"
pass "command line without a display"

# --- the manual page ------------------------------------------------------------------------
page=$prefix/share/man/man1/quillmere.1.gz
if gzip -t "$page" 2>/dev/null; then
    before=$failures
    out=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings: $out"
    rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>&1)
    # Every option the program's help lists has its entry.
    options=$("$app" --help | awk '/^ +-/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i } }')
    [ -n "$options" ] || fail "no options found in --help"
    for option in $options; do
        grep -qwF -- "$option" <<<"$rendered" || fail "the manual page does not describe $option"
    done
    [ "$failures" -eq "$before" ] && pass "the manual page"
else
    fail "share/man/man1/quillmere.1.gz is not gzip data"
fi

# --- the installed program under Xvfb -------------------------------------------------------
start_xvfb || exit 1
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config
mkdir -p "$HOME"
: >"$tmp/before-runs"
sleep 1  # the prefix's files must be older than anything a run could write

# Starts the installed program with ARGS, waits for its window and a settled frame, saves a
# screenshot to NAME.png, its output to NAME.log, and leaves it running as QM_APP_PID, its window
# as WINDOW.
run_app() {
    local name=$1
    shift
    qm_start_app "$tmp/$name.log" "$app" "$@"
    WINDOW=$(qm_wait_window "$QM_APP_PID" 30) || { fail "$name: no window"; return 1; }
    sleep 1.5
    import -window "$WINDOW" "$tmp/$name.png" || { fail "$name: no screenshot"; return 1; }
}
# The status bar is the window's bottom strip; the plot list is the left column under the tools.
crop_status() {
    local width
    width=$(identify -format %w "$tmp/$1.png")
    convert "$tmp/$1.png" -gravity south -crop "${width}x22+0+0" +repage "$tmp/$1-status.png"
}
crop_plots() { convert "$tmp/$1.png" -crop 560x460+30+80 +repage "$tmp/$1-plots.png"; }
differ() { [ "$(compare -metric AE "$tmp/$1" "$tmp/$2" null: 2>&1)" != 0 ]; }

if run_app fresh; then
    # The desktop matches the running window to its menu entry (and so its icon) by the class.
    wm_class=$(xprop -id "$WINDOW" WM_CLASS 2>&1)
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    [ -n "$startup_class" ] && [[ $wm_class == *", \"$startup_class\"" ]] ||
        fail "the window's class ($wm_class) is not the desktop entry's StartupWMClass '$startup_class'"
    qm_stop_app "$QM_APP_PID"
fi
[ -s "$tmp/fresh.log" ] && fail "started without a document, it wrote: $(cat "$tmp/fresh.log")"

cat >"$tmp/story.qmdf" <<'DOC'
{"plots": [{"id": 4, "text": "第一のプロット"}, {"id": 9, "text": "第二のプロット"}],
 "composed_text": "できあがった文章"}
DOC
# A relative path, made absolute against the working folder the program starts in.
pushd "$tmp" >/dev/null && run_app loaded story.qmdf && qm_stop_app "$QM_APP_PID"
popd >/dev/null
[ -s "$tmp/loaded.log" ] && fail "started with a document, it wrote: $(cat "$tmp/loaded.log")"

run_app failed "$tmp/no-such-folder/story.qmdf" && qm_stop_app "$QM_APP_PID"
lines=$(wc -l <"$tmp/failed.log")
if [ "$lines" -ne 1 ] || ! grep -q '^Load error: ' "$tmp/failed.log"; then
    fail "an unreadable document should give one 'Load error: ' line, got: $(cat "$tmp/failed.log")"
fi

if [ -f "$tmp/fresh.png" ] && [ -f "$tmp/loaded.png" ] && [ -f "$tmp/failed.png" ]; then
    for n in fresh loaded failed; do crop_status $n; crop_plots $n; done
    # The loaded document shows its path (and not the new document's status) and its plots.
    differ fresh-status.png loaded-status.png || fail "the status bar does not show the loaded path"
    differ fresh-plots.png loaded-plots.png || fail "the plot list does not show the loaded plots"
    # A failed load leaves the new document, exactly as a start without a document shows it.
    differ fresh-status.png failed-status.png && fail "after a failed load the status bar is not the new document's"
    differ fresh-plots.png failed-plots.png && fail "after a failed load the plot list is not the new document's"
    [ "$failures" -eq 0 ] && pass "a document on the command line"
fi

# A size change from the toolbar: the drop-down's face sits right of the menus; its list opens
# below it, 24px being the sixth entry.
if run_app settings; then
    xdotool mousemove --window "$WINDOW" 674 20 click 1
    sleep 0.7
    xdotool mousemove --window "$WINDOW" 644 160 click 1
    for _ in $(seq 50); do
        [ -f "$XDG_CONFIG_HOME/quillmere/qm.dat" ] && break
        sleep 0.1
    done
    qm_stop_app "$QM_APP_PID"
    if [ -f "$XDG_CONFIG_HOME/quillmere/qm.dat" ]; then
        grep -q 24 "$XDG_CONFIG_HOME/quillmere/qm.dat" ||
            fail "the settings file does not hold the new size: $(cat "$XDG_CONFIG_HOME/quillmere/qm.dat")"
    else
        fail "no settings file in \$XDG_CONFIG_HOME/quillmere after a size change"
    fi
fi
written=$(find "$prefix" -newer "$tmp/before-runs" 2>/dev/null)
[ -z "$written" ] || fail "the installed program wrote into its prefix: $written"
[ -e "$prefix/bin/qm.dat" ] && fail "a settings file lies beside the installed program"
[ "$failures" -eq 0 ] && pass "settings in the configuration folder, none in the prefix"

if [ "$failures" -ne 0 ]; then
    if [ -n "${QM_ARTIFACTS:-}" ]; then
        mkdir -p "$QM_ARTIFACTS" && cp "$tmp"/*.png "$tmp"/*.log "$QM_ARTIFACTS/" 2>/dev/null
        echo "screenshots and logs in $QM_ARTIFACTS" >&2
    fi
    echo "$failures install check(s) failed" >&2
    exit 1
fi
echo "all install checks passed"
