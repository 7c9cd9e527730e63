#!/usr/bin/env bash
# Runs a Windows program of the build under Wine in the project's prefix:
# CMake's CROSSCOMPILING_EMULATOR for the win32-ia32 build, so ctest runs the
# C++ tests with it.
#
#   scripts/win32/wine-exec.sh PROGRAM.exe [ARGS...]
#
# The program's output goes through files and is copied out when it ends:
# Wine services that the run starts (and that outlive it) would otherwise hold
# the caller's pipes open, and ctest would wait for them forever.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[[ -f $WIN32_WINEPREFIX/.win10 ]] || die "no Wine prefix at $WIN32_WINEPREFIX: run" \
  "scripts/win32/setup.sh"
wine_env

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Fails harmlessly (status 2) when a server already runs.
wineserver "-p${WIN32_WINE_LINGER:-10}" </dev/null >/dev/null 2>&1 || true
rc=0
wine "$@" </dev/null >"$tmp/stdout" 2>"$tmp/stderr" || rc=$?
tr -d '\r' <"$tmp/stdout"
cat "$tmp/stderr" >&2
exit "$rc"
