# shellcheck shell=bash disable=SC2034
# Shared settings for the scripts in scripts/win32/. Source it, don't run it.
#
# Everything is located relative to this file, so the repository can live
# anywhere. WIN32_DEPS_DIR overrides the cache folder (default build/win32-deps).

WIN32_SCRIPTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$WIN32_SCRIPTS_DIR/../.." && pwd)
DEPS_DIR=${WIN32_DEPS_DIR:-$REPO_ROOT/build/win32-deps}
NODE_EXE=$DEPS_DIR/node/node.exe
ELECTRON_HOST_DIR=$DEPS_DIR/electron-host
WIN32_WINEPREFIX=$DEPS_DIR/wineprefix

MINGW_TRIPLE=i686-w64-mingw32
MINGW_CC=$MINGW_TRIPLE-gcc-posix
MINGW_CXX=$MINGW_TRIPLE-g++-posix

die() {
  echo "win32: $*" >&2
  exit 1
}

# run_logged LOG CMD...: run CMD with its output in LOG; on failure show the
# end of LOG and fail.
run_logged() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    echo "win32: command failed: $*" >&2
    echo "win32: last lines of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# Wine environment for running node.exe: own prefix, no debug chatter, and
# no Mono/Gecko install prompts when the prefix is created.
wine_env() {
  export WINEPREFIX=$WIN32_WINEPREFIX
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
}

# Create the Wine prefix once and make it report Windows 10: a new prefix
# reports Windows 7, which node.exe 22 refuses to start on.
ensure_wineprefix() {
  wine_env
  local stamp=$WINEPREFIX/.win10
  [[ -f $stamp ]] && return 0
  command -v wine >/dev/null || die "wine is not installed; run scripts/win32/setup.sh"
  mkdir -p "$DEPS_DIR/logs"
  run_logged "$DEPS_DIR/logs/wineboot.log" wineboot -i || die "could not create the Wine prefix" \
    "$WINEPREFIX"
  run_logged "$DEPS_DIR/logs/winecfg.log" wine winecfg -v win10 || die "could not set the Wine" \
    "prefix to Windows 10"
  wineserver -w
  touch "$stamp"
}
