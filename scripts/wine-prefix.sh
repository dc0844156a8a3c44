#!/usr/bin/env bash
# Runs a command with a fresh 64-bit Wine prefix of its own in WINEPREFIX (scripts/wine-prefix-lib.sh),
# removed with its Wine server when the command ends.
#
# usage: wine-prefix.sh COMMAND [ARGUMENTS...]
#   e.g. scripts/wine-prefix.sh ctest --test-dir build-win
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
# shellcheck source=scripts/wine-prefix-lib.sh
. "$(dirname "$0")/wine-prefix-lib.sh"
trap remove_wine_prefix EXIT
make_wine_prefix
"$@"
