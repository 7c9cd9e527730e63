#!/usr/bin/env bash
# Unpacks the Debian source packages of cmake/deps/versions.txt (those "for
# tests" only with --dev), with Debian's patches, into build/deps/src/<folder>
# at the upstream version that file pins, for the development checkout's
# builds (scripts/setup-system.sh runs it after the Debian packages).
#
#   scripts/fetch-sources.sh [--dev] [--check]
#
#   --check  fetches nothing: exit 0 when every source is in place, else 1
#
# A source already unpacked stays when it is the pinned upstream version at
# the pinned Debian revision or a newer one; any other is fetched afresh.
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
check=0
for arg in "$@"; do
  case $arg in
  --dev) dev=1 ;;
  --check) check=1 ;;
  *) die "fetch-sources.sh: unknown argument '$arg' (expected --dev or --check)" ;;
  esac
done

# The source packages, from cmake/deps/versions.txt: folder, upstream version,
# Debian source package and Debian version, by folder.
declare -A upstream_of package_of debian_of part_of
sources=()
while read -r folder upstream package debian for _ part _; do
  [[ -z $folder || $folder == \#* ]] && continue
  [[ -n $for ]] || die "$POLICY: the line of $folder has too few fields"
  [[ $for == module || ($for == tests && dev -eq 1) ]] || continue
  sources+=("$folder")
  upstream_of[$folder]=$upstream
  package_of[$folder]=$package
  debian_of[$folder]=$debian
  part_of[$folder]=${part:-}
done <"$REPO_ROOT/$POLICY"

# shellcheck source=run-logged.sh
source "$(dirname "${BASH_SOURCE[0]}")/run-logged.sh"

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

# unpack_part FOLDER VERSION DIR: unpacks the folder's part (a folder of the
# original tarball of that version of its source package) into DIR/part.
# apt-get source --print-uris names the tarball with the size and SHA-256 of
# the archive's Sources index; apt's own download helper fetches it through
# the machine's apt configuration and refuses a file whose hash differs; the
# size and hash are checked once more.
unpack_part() {
  local folder=$1 v=$2 dir=$3 pkg=${package_of[$1]} part=${part_of[$1]} line uri name size hash
  line=$(apt-get source --only-source --print-uris "$pkg=$v" 2>/dev/null |
    grep -E "^'[^']*' ${pkg}_[^ ]*\.orig\.tar\.[a-z0-9]+ " | head -n 1) || return 1
  read -r uri name size hash <<<"$line"
  uri=${uri//\'/}
  hash=${hash#SHA256:}
  [[ $size =~ ^[0-9]+$ && $hash =~ ^[0-9a-f]{64}$ ]] || return 1
  run_logged "$LOG_DIR/apt-helper-$pkg.log" /usr/lib/apt/apt-helper download-file "$uri" "$dir/$name" "SHA256:$hash" || return 1
  [[ $(stat -c %s "$dir/$name") == "$size" ]] && echo "$hash  $dir/$name" | sha256sum --check --status || return 1
  run_logged "$LOG_DIR/tar-$pkg.log" tar -xf "$dir/$name" -C "$dir" --wildcards "*/$part/*" || return 1
  mv "$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)/$part" "$dir/part"
}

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
    local found newest
    found=$(printf '%s, ' "${known[@]}")
    newest=$(upstream_version "${known[0]}")
    [[ $newest == "${upstream_of[$folder]}" ]] &&
      die "apt offers $pkg ${found%, }, older than the Debian ${debian_of[$folder]} that $POLICY pins: run \`sudo apt-get update\`, or change the line of $folder there"
    die "apt offers $pkg ${found%, } (upstream $newest), not the upstream ${upstream_of[$folder]} that $POLICY pins: to build $newest, change the line of $folder there"
  fi
  mkdir -p "$SRC_ROOT"
  tmp=$(mktemp -d "$SRC_ROOT/.fetch-$folder-XXXXXX")
  for v in "${versions[@]}"; do
    if [[ -n ${part_of[$folder]} ]]; then
      dir=
      unpack_part "$folder" "$v" "$tmp" 2>/dev/null && dir=$tmp/part
    elif (cd "$tmp" && run_logged "$LOG_DIR/apt-source-$pkg.log" apt-get source --only-source "$pkg=$v") 2>/dev/null; then
      dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    else
      dir=
    fi
    if [[ -n $dir ]]; then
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

if ((check)); then
  sources_missing && exit 1
  exit 0
fi
for s in "${sources[@]}"; do fetch_source "$s"; done
