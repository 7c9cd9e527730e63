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
# 2. The Debian source packages of cmake/deps/versions.txt, by
#    scripts/fetch-sources.sh, as the user who runs the build. Root run
#    through sudo installs the packages only and leaves build/ to that user.
#
# Quiet when everything is in place.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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
dev_flag=()
((dev)) && dev_flag=(--dev)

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

mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

# ------------------------------------------------------------------ packages

have_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*[[:space:]]deb-src([[:space:]]|$)' \
    /etc/apt/sources.list.d/*.sources ||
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
  [[ -n ${out:-} && -s $out ]] || die "found no Debian deb entries to mirror as deb-src; add a" \
    "deb-src entry for the machine's Debian release by hand"
}

# shellcheck source=run-logged.sh
source "$(dirname "${BASH_SOURCE[0]}")/run-logged.sh"

# One setup at a time: the test suites run side by side and each build runs
# this first; apt and the unpacking into build/deps/src would trip over each
# other. The lock is on this script itself, which creates no file.
exec {setup_lock}<"${BASH_SOURCE[0]}"
flock "$setup_lock"

sources_missing() {
  ! bash "$REPO_ROOT/scripts/fetch-sources.sh" --check "${dev_flag[@]}"
}

as_root=0
[[ $(id -u) == 0 ]] && as_root=1
# Run as root through sudo by another user: packages only, build/ is theirs.
packages_only=0
((as_root)) && [[ -n ${SUDO_UID:-} && ${SUDO_UID} != 0 ]] && packages_only=1

system_packages() {
  command -v dpkg-query >/dev/null || {
    # Not Debian: the tools must simply be there.
    command -v cmake >/dev/null || die "cmake not found: install cmake (3.23 or later), then run" \
      "the build again"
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
    die "missing ${list%, }: run \`sudo $setup\` (it installs Debian packages only), then the" \
      "build again"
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
  run_logged "$LOG_DIR/apt-update.log" apt-get "${wait_lock[@]}" update ||
    die "apt-get update failed (log: $LOG_DIR/apt-update.log)"
  if ((${#missing[@]})); then
    run_logged "$LOG_DIR/apt-install.log" \
      apt-get "${wait_lock[@]}" install -y --no-install-recommends "${missing[@]}" ||
      die "apt-get install ${missing[*]} failed (log: $LOG_DIR/apt-install.log)"
  fi
  rm -rf "$LOG_DIR"
}

# ------------------------------------------------------------------- sources

system_packages
if ((packages_only)); then
  if sources_missing; then
    user=$(id -nu "$SUDO_UID" 2>/dev/null || echo "uid $SUDO_UID")
    echo "addon: Debian packages are in place;" \
      "the build fetches the sources into build/ when run as $user" >&2
  fi
  exit 0
fi
bash "$REPO_ROOT/scripts/fetch-sources.sh" "${dev_flag[@]}"
