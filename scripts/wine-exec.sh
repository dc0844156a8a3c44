#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator through which ctest starts the Windows build's
# test executables (CMAKE_CROSSCOMPILING_EMULATOR in cmake/toolchains/mingw-w64-x86_64.cmake).
# It wants the prefix of a run in WINEPREFIX, as scripts/wine-prefix.sh sets it, so that no test
# ever makes or changes a prefix in the home folder.
#
# usage: wine-exec.sh PROGRAM.exe [ARGUMENTS...]
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/drive_c" ]; then
  echo "error: no Wine prefix for this run (WINEPREFIX=${WINEPREFIX:-unset}); run the Windows tests" \
       "through scripts/wine-prefix.sh, e.g. scripts/wine-prefix.sh ctest --test-dir build-win" >&2
  exit 125
fi
# Wine's own diagnostics (and its hint about the missing 32-bit loader) stay out of the tests'
# output unless asked for.
export WINEDEBUG="${WINEDEBUG:--all}"
# The C runtime ends the lines it writes with CR LF; ctest, and GoogleTest's discovery of the
# test names in particular, read them as this system's lines.
wine "$@" | sed -u 's/\r$//'
exit "${PIPESTATUS[0]}"
