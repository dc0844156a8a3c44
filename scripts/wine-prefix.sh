#!/usr/bin/env bash
# Runs a command with a fresh 64-bit Wine prefix of its own in WINEPREFIX, made in a temporary
# folder (never in the clone: a prefix takes some 700 MB) and removed with its Wine server when
# the command ends. The server stays up for the whole command, so that each Windows program the
# command starts under Wine is up in a fraction of a second rather than in one or two.
#
# The prefix has the Japanese fonts that the Windows program looks for in C:\Windows\Fonts, by
# those file names: the fonts that the Linux build finds for the same choices stand in for them,
# so that the tests lay text out with the same glyphs on both systems.
#
# usage: wine-prefix.sh COMMAND [ARGUMENTS...]
#   e.g. scripts/wine-prefix.sh ctest --test-dir build-win
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
command -v wine >/dev/null ||
  { echo "error: wine is missing; scripts/install-windows-deps.sh installs it" >&2; exit 1; }

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-wine.XXXXXX")
export WINEPREFIX WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"

cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$SECONDS
# The server first: one that wineboot started would exit a few seconds after it.
wineserver --persistent
# Without Mono and Gecko: nothing here needs .NET or the HTML engine, and their installers would
# ask at the prefix's creation.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init > /dev/null 2>&1 ||
  { echo "error: wineboot could not make a Wine prefix in $WINEPREFIX" >&2; exit 1; }
stand_ins=(
  YuGothM.ttc=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
  meiryo.ttc=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
  msgothic.ttc=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
  msmincho.ttc=/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf
)
for stand_in in "${stand_ins[@]}"; do
  font=${stand_in#*=}
  [ -f "$font" ] ||
    { echo "error: $font is missing; scripts/install-windows-deps.sh installs it" >&2; exit 1; }
  cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/${stand_in%%=*}"
done
echo "Wine prefix ready in $((SECONDS - started)) s: $WINEPREFIX" >&2

"$@"
