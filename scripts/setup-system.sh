#!/usr/bin/env bash
# Prepares this machine for a from-source build of the module.
#
#   scripts/setup-system.sh [--dev] TARGET...        TARGET: linux, win32-ia32
#
# 1. Debian packages: compilers, cmake, make, static zlib and (Linux) libdeflate, dpkg-dev (to unpack
#    source packages) and, with --dev (the project's own tests), googletest,
#    Wine and its 32-bit part. As root with apt-get the missing ones are
#    installed (with a deb-src entry mirroring the machine's deb entries when
#    there is none); otherwise one line says what to run.
# 2. Debian source packages of the dependencies that CMake builds itself
#    (cmake/deps/): unpacked, with Debian's patches, into build/deps/src/<name>,
#    by the user who runs the build. Root run through sudo installs the
#    packages only and leaves build/ to that user.
#
# Quiet when everything is in place.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC_ROOT=$REPO_ROOT/build/deps/src
LOG_DIR=$REPO_ROOT/build/deps/logs

die() {
  echo "addon: $*" >&2
  exit 1
}

dev=0
targets=()
for arg in "$@"; do
  case $arg in
  --dev) dev=1 ;;
  linux | win32-ia32) targets+=("$arg") ;;
  *) die "setup-system.sh: unknown argument '$arg' (expected --dev, linux or win32-ia32)" ;;
  esac
done
((${#targets[@]})) || targets=(linux)

# ------------------------------------------------------------ what is needed

packages=(cmake make dpkg-dev)
# Source packages, as `apt-get source` names them, and the folder under
# build/deps/src each one is unpacked into.
declare -A source_folder=([zlib]=zlib [libjsoncpp]=jsoncpp [libdeflate]=libdeflate [googletest]=googletest [mbedtls]=mbedtls)
sources=(zlib libjsoncpp mbedtls)
need_i386=0
for target in "${targets[@]}"; do
  case $target in
  linux)
    packages+=(g++ zlib1g-dev libdeflate-dev)
    # The tests also read packages made by the common zip tools.
    ((dev)) && packages+=(googletest libgtest-dev zip unzip libarchive-tools 7zip)
    ;;
  win32-ia32)
    packages+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev)
    sources+=(libdeflate)
    if ((dev)); then
      packages+=(wine wine32:i386)
      sources+=(googletest)
      need_i386=1
    fi
    ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | awk '!seen[$0]++')

# ------------------------------------------------------------------ packages

have_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*[[:space:]]deb-src([[:space:]]|$)' /etc/apt/sources.list.d/*.sources ||
    grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

# deb-src entries that mirror the machine's Debian deb entries: each
# "Types: deb" stanza of debian.sources repeated as deb-src, or else the
# one-line "deb" entries of sources.list.
add_deb_src() {
  local deb822=/etc/apt/sources.list.d/debian.sources out
  if [[ -f $deb822 ]]; then
    out=/etc/apt/sources.list.d/debian-src.sources
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {
           sub(/(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/, "\nTypes: deb-src\n"); sub(/^\n/, ""); print
         }' "$deb822" >"$out"
  elif [[ -f /etc/apt/sources.list ]]; then
    out=/etc/apt/sources.list.d/debian-src.list
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$out"
  fi
  [[ -n ${out:-} && -s $out ]] || die "found no Debian deb entries to mirror as deb-src; add a deb-src entry for the machine's Debian release by hand"
}

# run_logged LOG CMD...: CMD's output goes to LOG; on failure its end is shown.
run_logged() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    return 1
  fi
}

sources_missing() {
  local s
  for s in "${sources[@]}"; do
    [[ -f $SRC_ROOT/${source_folder[$s]}/.debian-version ]] || return 0
  done
  return 1
}

as_root=0
[[ $(id -u) == 0 ]] && as_root=1
# Run as root through sudo by another user: packages only, build/ is theirs.
packages_only=0
((as_root)) && [[ -n ${SUDO_UID:-} && ${SUDO_UID} != 0 ]] && packages_only=1

system_packages() {
  command -v dpkg-query >/dev/null || {
    # Not Debian: the tools must simply be there.
    command -v cmake >/dev/null || die "cmake not found: install cmake (3.23 or later), then run the build again"
    return 0
  }
  local missing=() add_arch=0 add_src=0 p
  for p in "${packages[@]}"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || missing+=("$p")
  done
  ((need_i386)) && ! dpkg --print-foreign-architectures | grep -qx i386 && add_arch=1
  if sources_missing && ! have_deb_src; then add_src=1; fi
  ((add_arch || add_src || ${#missing[@]})) || return 0

  if ((!as_root)) || ! command -v apt-get >/dev/null; then
    local what=()
    ((${#missing[@]})) && what+=("Debian packages ${missing[*]}")
    ((add_arch)) && what+=("the i386 architecture")
    ((add_src)) && what+=("a deb-src entry")
    local setup=scripts/setup-system.sh
    ((dev)) && setup+=" --dev"
    setup+=" ${targets[*]}"
    [[ " ${targets[*]} " == *" win32-ia32 "* ]] && ((dev)) && setup=scripts/win32/setup.sh
    local list
    list=$(printf '%s, ' "${what[@]}")
    die "missing ${list%, }: run \`sudo $setup\` (it installs Debian packages only), then the build again"
  fi

  if ((add_arch)); then dpkg --add-architecture i386; fi
  if ((add_src)); then add_deb_src; fi
  export DEBIAN_FRONTEND=noninteractive
  # apt's logs go to a folder of root's own: build/ belongs to the user who builds.
  local LOG_DIR
  LOG_DIR=$(mktemp -d -t addon-apt-XXXXXX)
  # Wait for another apt run holding the lock instead of failing at once.
  local wait_lock=(-o DPkg::Lock::Timeout=300)
  echo "addon: installing Debian packages: ${missing[*]:-(package lists only)}" >&2
  run_logged "$LOG_DIR/apt-update.log" apt-get "${wait_lock[@]}" update || die "apt-get update failed (log: $LOG_DIR/apt-update.log)"
  if ((${#missing[@]})); then
    run_logged "$LOG_DIR/apt-install.log" apt-get "${wait_lock[@]}" install -y --no-install-recommends "${missing[@]}" ||
      die "apt-get install ${missing[*]} failed (log: $LOG_DIR/apt-install.log)"
  fi
  rm -rf "$LOG_DIR"
}

# ------------------------------------------------------------------- sources

# fetch_source PACKAGE: unpacks the Debian source package into
# build/deps/src/<folder> and records its version in .debian-version there.
# The candidate version comes first; when the archive no longer serves it
# (a superseded security update, say), the other versions apt knows follow.
fetch_source() {
  local pkg=$1 dest=$SRC_ROOT/${source_folder[$1]} tmp versions v dir
  [[ -f $dest/.debian-version ]] && return 0
  mkdir -p "$SRC_ROOT"
  tmp=$(mktemp -d "$SRC_ROOT/.fetch-$pkg-XXXXXX")
  mapfile -t versions < <(apt-cache showsrc --only-source "$pkg" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u | sort -r -V)
  ((${#versions[@]})) || {
    rm -rf "$tmp"
    die "apt knows no source package $pkg: run \`sudo apt-get update\` (a deb-src entry is needed), then the build again"
  }
  for v in '' "${versions[@]}"; do
    if (cd "$tmp" && run_logged "$LOG_DIR/apt-source-$pkg.log" apt-get source "$pkg${v:+=$v}") 2>/dev/null; then
      dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      [[ -n $dir ]] || break
      v=$(sed -n 's/^Version: //p' "$tmp"/*.dsc | head -n 1)
      rm -rf "$dest"
      mv "$dir" "$dest"
      echo "$pkg $v" >"$dest/.debian-version"
      rm -rf "$tmp"
      return 0
    fi
  done
  rm -rf "$tmp"
  die "apt-get source $pkg failed (log: $LOG_DIR/apt-source-$pkg.log)"
}

system_packages
if ((packages_only)); then
  sources_missing && echo "addon: Debian packages are in place; the build fetches the sources into build/ when run as $(id -nu "$SUDO_UID" 2>/dev/null || echo "uid $SUDO_UID")" >&2
  exit 0
fi
for s in "${sources[@]}"; do fetch_source "$s"; done
