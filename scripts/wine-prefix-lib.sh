# shellcheck shell=bash
# A fresh 64-bit Wine prefix for one run of the Windows tests. Source from bash.
#
#   make_wine_prefix     makes the prefix in a temporary folder (never in the clone: a prefix
#                        takes some 700 MB), exports WINEPREFIX and starts its Wine server, which
#                        stays up until remove_wine_prefix, so that each Windows program started
#                        under Wine is up in a fraction of a second rather than in one or two
#   remove_wine_prefix   stops the server and removes the prefix
#
# The prefix has the Japanese fonts that the Windows program looks for in C:\Windows\Fonts, by
# those file names: the fonts that the Linux build finds for the same choices stand in for them,
# so that the tests lay text out with the same glyphs on both systems, and Wine's own dialogs
# draw Japanese with them.
#
# Windows that programs open under Wine belong to the prefix's desktop process, which
# make_wine_prefix starts: a run that opens windows makes the prefix with DISPLAY already set to
# its X server.

make_wine_prefix() {
  command -v wine >/dev/null ||
    { echo "error: wine is missing; scripts/install-windows-deps.sh installs it" >&2; return 1; }
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-wine.XXXXXX") || return 1
  export WINEPREFIX WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"

  local started=$SECONDS stand_in font
  # The server first: one that wineboot started would exit a few seconds after it.
  wineserver --persistent
  # Without Mono and Gecko: nothing here needs .NET or the HTML engine, and their installers would
  # ask at the prefix's creation.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init > /dev/null 2>&1 ||
    { echo "error: wineboot could not make a Wine prefix in $WINEPREFIX" >&2; return 1; }
  local stand_ins=(
    YuGothM.ttc=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    meiryo.ttc=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
    msgothic.ttc=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
    msmincho.ttc=/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf
  )
  for stand_in in "${stand_ins[@]}"; do
    font=${stand_in#*=}
    [ -f "$font" ] ||
      { echo "error: $font is missing; scripts/install-windows-deps.sh installs it" >&2; return 1; }
    cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/${stand_in%%=*}" || return 1
  done
  echo "Wine prefix ready in $((SECONDS - started)) s: $WINEPREFIX" >&2
}

remove_wine_prefix() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
