#!/usr/bin/env bash
# Prepares this development checkout for a build from source. An application
# never runs it (the package does not carry it): a package builds from the
# sources it carries in deps/.
#
#   scripts/setup-system.sh [--dev] TARGET...        TARGET: linux, win32-ia32
#
# 1. Debian packages: compilers, cmake, make, dpkg-dev (to unpack source
#    packages) and, with --dev (the project's own tests), the zip tools, Wine
#    and its 32-bit part. As root with apt-get the missing ones are installed
#    (with a deb-src entry mirroring the machine's deb entries when there is
#    none); otherwise one line says what to run.
# 2. The Debian source packages of cmake/deps/versions.txt (those "for tests"
#    only with --dev): unpacked, with Debian's patches, into
#    build/deps/src/<folder>, by the user who runs the build, at the upstream
#    version that file pins. Root run through sudo installs the packages only
#    and leaves build/ to that user.
#
# Quiet when everything is in place.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC_ROOT=$REPO_ROOT/build/deps/src
LOG_DIR=$REPO_ROOT/build/deps/logs
POLICY=cmake/deps/versions.txt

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
need_i386=0
for target in "${targets[@]}"; do
  case $target in
  linux)
    packages+=(g++)
    # The tests also read packages made by the common zip tools.
    ((dev)) && packages+=(zip unzip libarchive-tools 7zip)
    ;;
  win32-ia32)
    packages+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686)
    if ((dev)); then
      packages+=(wine wine32:i386)
      need_i386=1
    fi
    ;;
  esac
done

# The source packages, from cmake/deps/versions.txt: folder, upstream version,
# Debian source package and Debian version, by folder.
declare -A upstream_of package_of debian_of
sources=()
while read -r folder upstream package debian for _; do
  [[ -z $folder || $folder == \#* ]] && continue
  [[ -n $for ]] || die "$POLICY: the line of $folder has too few fields"
  [[ $for == module || ($for == tests && dev -eq 1) ]] || continue
  sources+=("$folder")
  upstream_of[$folder]=$upstream
  package_of[$folder]=$package
  debian_of[$folder]=$debian
done <"$REPO_ROOT/$POLICY"
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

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

# upstream_version DEBIAN_VERSION: the upstream part of a Debian version,
# without the epoch, the Debian revision and a repack suffix (.dfsg, +ds).
upstream_version() {
  local v=${1#*:}
  [[ $1 == *:* ]] || v=$1
  [[ $v == *-* ]] && v=${v%-*}
  sed -E 's/[.+~](dfsg|ds)[0-9]*$//' <<<"$v"
}

# takes FOLDER DEBIAN_VERSION: true when that Debian version of the folder's
# source package is one the build may use: the pinned upstream version, at
# the pinned Debian revision or a newer one.
takes() {
  [[ $(upstream_version "$2") == "${upstream_of[$1]}" ]] &&
    dpkg --compare-versions "$2" ge "${debian_of[$1]}"
}

# The Debian version unpacked in the folder, or nothing.
unpacked_version() {
  local file=$SRC_ROOT/$1/.debian-version
  [[ -f $file ]] && awk -v p="${package_of[$1]}" '$1 == p { print $2 }' "$file"
}

source_ok() {
  local v
  v=$(unpacked_version "$1")
  [[ -n $v ]] && takes "$1" "$v"
}

sources_missing() {
  local s
  for s in "${sources[@]}"; do
    source_ok "$s" || return 0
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

# fetch_source FOLDER: unpacks the folder's Debian source package into
# build/deps/src/<folder> and records its version in .debian-version there.
# Of the versions apt knows, those of the pinned upstream version at the
# pinned Debian revision or newer are tried, newest first: when the archive
# no longer serves the newest (a superseded security update, say), the next
# one follows.
fetch_source() {
  local folder=$1 pkg=${package_of[$1]} dest=$SRC_ROOT/$1 tmp known=() versions=() v dir
  source_ok "$folder" && return 0
  mapfile -t known < <(apt-cache showsrc --only-source "$pkg" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u | sort -r -V)
  for v in "${known[@]}"; do
    takes "$folder" "$v" && versions+=("$v")
  done
  if ((!${#versions[@]})); then
    ((${#known[@]})) || die "apt knows no source package $pkg (upstream ${upstream_of[$folder]}, pinned in $POLICY): run \`sudo apt-get update\` (a deb-src entry is needed), then the build again"
    local found
    found=$(printf '%s, ' "${known[@]}")
    die "apt offers $pkg ${found%, } (upstream $(upstream_version "${known[0]}")), not upstream ${upstream_of[$folder]} at Debian ${debian_of[$folder]} or newer as $POLICY pins: to build upstream $(upstream_version "${known[0]}"), change the line of $folder there"
  fi
  mkdir -p "$SRC_ROOT"
  tmp=$(mktemp -d "$SRC_ROOT/.fetch-$folder-XXXXXX")
  for v in "${versions[@]}"; do
    if (cd "$tmp" && run_logged "$LOG_DIR/apt-source-$pkg.log" apt-get source --only-source "$pkg=$v") 2>/dev/null; then
      dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      [[ -n $dir ]] || break
      rm -rf "$dest"
      mv "$dir" "$dest"
      echo "$pkg $v" >"$dest/.debian-version"
      rm -rf "$tmp"
      [[ $v == "${debian_of[$folder]}" ]] ||
        echo "addon: $folder: taking Debian's $pkg $v, a newer revision of upstream ${upstream_of[$folder]} than the ${debian_of[$folder]} in $POLICY" >&2
      return 0
    fi
    rm -rf "${tmp:?}"/*
  done
  rm -rf "$tmp"
  die "apt-get source $pkg=${versions[0]} failed (log: $LOG_DIR/apt-source-$pkg.log)"
}

system_packages
if ((packages_only)); then
  sources_missing && echo "addon: Debian packages are in place; the build fetches the sources into build/ when run as $(id -nu "$SUDO_UID" 2>/dev/null || echo "uid $SUDO_UID")" >&2
  exit 0
fi
for s in "${sources[@]}"; do fetch_source "$s"; done
