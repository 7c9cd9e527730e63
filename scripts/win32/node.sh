#!/usr/bin/env bash
# Runs the 32-bit Windows node.exe (from scripts/win32/setup.sh) under Wine.
#
#   scripts/win32/node.sh [--host electron] [--stdin FILE|-] [--] <node args...>
#   scripts/win32/node.sh --start     keep a Wine server running until --stop
#   scripts/win32/node.sh --stop      stop the Wine server of our prefix
#
# --host electron  run a copy of node.exe named electron.exe, in a folder with
#                  no node.exe, to check that addons bind to a renamed host
# --stdin FILE     node's standard input ("-": this script's own, read to EOF
#                  first). By default a regular file on standard input is
#                  passed on and anything else (terminal, pipe) becomes
#                  /dev/null.
#
# node.exe under Wine cannot use a Unix pipe or terminal as stdin, stdout or
# stderr (it fails with "open EBADF"), so its output goes to temporary files
# that are copied to this script's stdout and stderr when it exits; output
# therefore arrives only at the end. The exit code is node.exe's.
#
# Paths: Wine maps the Unix root to drive Z:, and the working directory is
# passed on, so Unix absolute paths (/x/y.js), relative paths and Z:\x\y.js
# all work for the script, require() and --test while the working directory
# is outside the Wine prefix's drive_c.
#
# Wine's start-up (server plus its service processes) costs about a second.
# When no server runs, one is started that lingers WIN32_WINE_LINGER seconds
# (default 10) after the last program ends, so back-to-back runs skip most of
# it. For a longer batch of runs, --start keeps a server (and the services)
# alive until --stop; --stop ends whatever server our prefix has.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

host=node
stdin_src=
while (($#)); do
  case $1 in
  --host)
    (($# >= 2)) || die "--host needs a value (electron)"
    host=$2
    shift 2
    ;;
  --host=*)
    host=${1#--host=}
    shift
    ;;
  --stdin)
    (($# >= 2)) || die "--stdin needs a file or -"
    stdin_src=$2
    shift 2
    ;;
  --start)
    ensure_wineprefix
    # A running server cannot be made persistent. Unless it is the one an
    # earlier --start left (marked below), wait for it to end (after its
    # programs and linger time) and start a new one.
    if ! wineserver -p </dev/null >/dev/null 2>&1; then
      [[ -f $WINEPREFIX/.persistent-server ]] && exit 0
      wineserver -w
      wineserver -p </dev/null >/dev/null 2>&1 || die "could not start wineserver"
    fi
    touch "$WINEPREFIX/.persistent-server"
    exit 0
    ;;
  --stop)
    wine_env
    rm -f "$WINEPREFIX/.persistent-server"
    if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
    exit 0
    ;;
  --)
    shift
    break
    ;;
  *) break ;;
  esac
done

[[ -f $NODE_EXE ]] || die "node.exe not found at $NODE_EXE; run scripts/win32/setup.sh"
command -v wine >/dev/null || die "wine is not installed; run scripts/win32/setup.sh"

case $host in
node) exe=$NODE_EXE ;;
electron)
  exe=$ELECTRON_HOST_DIR/electron.exe
  if [[ ! -f $exe || $NODE_EXE -nt $exe ]]; then
    mkdir -p "$ELECTRON_HOST_DIR"
    cp "$NODE_EXE" "$exe.tmp"
    mv "$exe.tmp" "$exe"
  fi
  [[ ! -e $ELECTRON_HOST_DIR/node.exe ]] || die "$ELECTRON_HOST_DIR must not contain node.exe"
  ;;
*) die "unknown host '$host' (expected node or electron)" ;;
esac

ensure_wineprefix

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [[ $stdin_src == - ]]; then
  cat >"$tmp/stdin"
  stdin_file=$tmp/stdin
elif [[ -n $stdin_src ]]; then
  [[ -r $stdin_src ]] || die "cannot read $stdin_src"
  stdin_file=$stdin_src
elif [[ -f /dev/stdin ]]; then
  stdin_file=/dev/stdin
else
  stdin_file=/dev/null
fi

# Fails harmlessly (status 2) when a server already runs.
wineserver "-p${WIN32_WINE_LINGER:-10}" </dev/null >/dev/null 2>&1 || true

rc=0
wine "$exe" "$@" <"$stdin_file" >"$tmp/stdout" 2>"$tmp/stderr" || rc=$?
cat "$tmp/stdout"
cat "$tmp/stderr" >&2
exit "$rc"
