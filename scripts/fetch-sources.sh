#!/usr/bin/env bash
# Unpacks the Debian source packages of cmake/deps/versions.txt (those "for
# tests" only with --dev), with Debian's patches, into build/deps/src/<folder>
# at the exact Debian version that file pins, from files whose SHA-256 it
# pins, for the development checkout's builds (scripts/setup-system.sh runs it
# after the Debian packages).
#
#   scripts/fetch-sources.sh [--dev] [--check]
#   scripts/fetch-sources.sh --update FOLDER...
#
#   --check   fetches nothing: exit 0 when every source is in place, else 1
#   --update  pins each FOLDER at the newest Debian revision of its upstream
#             version that apt offers: rewrites its version and its files'
#             SHA-256 in cmake/deps/versions.txt (the archive's signed index
#             gives them), then fetches as usual
#
# A source already unpacked at the pinned version stays, and apt is not
# asked. Any other is fetched afresh: every file of the pinned version must
# have its pinned SHA-256 before anything is unpacked, and when apt offers a
# newer revision of the pinned upstream version the fetch stops with one
# line naming it and the command that pins it. Quiet when everything is in
# place.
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
update=()
for arg in "$@"; do
  case $arg in
  --dev) dev=1 ;;
  --check) check=1 ;;
  --update) update=(--update) ;;
  -*) die "fetch-sources.sh: unknown argument '$arg' (expected --dev, --check or --update" \
    "FOLDER...)" ;;
  *)
    ((${#update[@]})) || die "fetch-sources.sh: unknown argument '$arg' (expected --dev, --check" \
      "or --update FOLDER...)"
    update+=("$arg")
    ;;
  esac
done
[[ ${update[*]:-} != --update ]] || die "fetch-sources.sh: --update needs the folders to pin (the" \
  "first column of $POLICY)"

# The source packages, from cmake/deps/versions.txt: folder, upstream version,
# Debian source package and Debian version, by folder; and the pinned files'
# SHA-256, as "FOLDER FILE" keys.
declare -A upstream_of package_of debian_of part_of pinned_hash
sources=()
listed=()
read_policy() {
  sources=()
  listed=()
  pinned_hash=()
  local folder upstream package debian for part
  while read -r folder upstream package debian for _ _ part _; do
    [[ -z $folder || $folder == \#* ]] && continue
    if [[ $folder == sha256 ]]; then
      # sha256 FOLDER FILE HASH
      [[ $debian =~ ^[0-9a-f]{64}$ ]] || die "$POLICY: the sha256 line of $upstream $package has" \
        "no SHA-256"
      pinned_hash["$upstream $package"]=$debian
      continue
    fi
    [[ -n $for ]] || die "$POLICY: the line of $folder has too few fields"
    listed+=("$folder")
    upstream_of[$folder]=$upstream
    package_of[$folder]=$package
    debian_of[$folder]=$debian
    part_of[$folder]=${part:-}
    [[ $for == module || ($for == tests && dev -eq 1) ]] || continue
    sources+=("$folder")
  done <"$REPO_ROOT/$POLICY"
}
read_policy

# shellcheck source=run-logged.sh
source "$(dirname "${BASH_SOURCE[0]}")/run-logged.sh"

# upstream_version DEBIAN_VERSION: the upstream part of a Debian version,
# without the epoch, the Debian revision and a repack suffix (.dfsg, +ds).
# The one place that tells; the build compares exact Debian versions.
upstream_version() {
  local v=${1#*:}
  [[ $1 == *:* ]] || v=$1
  [[ $v == *-* ]] && v=${v%-*}
  sed -E 's/[.+~](dfsg|ds)[0-9]*$//' <<<"$v"
}

# The Debian version unpacked in the folder, or nothing.
unpacked_version() {
  local file=$SRC_ROOT/$1/.debian-version
  [[ -f $file ]] && awk -v p="${package_of[$1]}" '$1 == p { print $2 }' "$file"
}

source_ok() {
  [[ $(unpacked_version "$1") == "${debian_of[$1]}" ]]
}

sources_missing() {
  local s
  for s in "${sources[@]}"; do
    source_ok "$s" || return 0
  done
  return 1
}

# The files a folder's build takes from its source package: all of them (the
# .dsc, the original and the Debian tarballs), or for a part the original
# tarball alone. Printed as lines "NAME SHA256", from apt-get source
# --print-uris, which reads them from the archive's signed Sources index;
# each followed by its URI.
package_files() {
  local folder=$1 v=$2 pkg=${package_of[$1]} uri name hash
  apt-get source --only-source --print-uris "$pkg=$v" 2>/dev/null |
    while read -r uri name _ hash; do
      [[ $uri == \'*\' && $hash == SHA256:* ]] || continue
      if [[ -n ${part_of[$folder]} ]]; then
        [[ $name == "${pkg}_"*.orig.tar.* && $name != *.orig-* ]] || continue
      fi
      echo "$name ${hash#SHA256:} ${uri//\'/}"
    done
}

# The versions of the folder's source package that apt knows, newest first.
known_versions() {
  apt-cache showsrc --only-source "${package_of[$1]}" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u | sort -r -V
}

# newer_revision FOLDER: the newest version apt offers of the pinned upstream
# version that is newer than the pin, or nothing.
newer_revision() {
  local v
  while read -r v; do
    if [[ $(upstream_version "$v") == "${upstream_of[$1]}" ]] &&
      dpkg --compare-versions "$v" gt "${debian_of[$1]}"; then
      echo "$v"
      break
    fi
  done < <(known_versions "$1")
}

# pin FOLDER: rewrites the folder's line and its sha256 lines in the pin file
# for the newest revision of its upstream version that apt offers.
pin() {
  local folder=$1 v lines file tmp
  [[ -n ${package_of[$folder]:-} ]] || die "$POLICY has no line for $folder (its folders:" \
    "${listed[*]})"
  v=$(newer_revision "$folder")
  [[ -n $v ]] || v=${debian_of[$folder]}
  lines=$(package_files "$folder" "$v")
  [[ -n $lines ]] || die "apt-get source --print-uris ${package_of[$folder]}=$v lists no files:" \
    "run \`sudo apt-get update\` (a deb-src entry is needed), then again"
  file=$REPO_ROOT/$POLICY
  tmp=$(mktemp "$file.XXXXXX")
  # The folder's line with the new version in its fourth field, followed by
  # its sha256 lines in place of the old ones.
  awk -v folder="$folder" -v version="$v" -v lines="$lines" '
    $1 == "sha256" && $2 == folder { next }
    $1 == folder {
      # The columns after it keep their place where the gap allows.
      at = index($0, " " $4 " ")
      rest = substr($0, at + length($4) + 1)
      match(rest, /^ +/)
      gap = RLENGTH - (length(version) - length($4))
      if (gap < 2) gap = 2
      printf "%s%s%*s%s\n", substr($0, 1, at), version, gap, "", substr(rest, RLENGTH + 1)
      n = split(lines, f, "\n")
      for (i = 1; i <= n; i++) {
        split(f[i], w, " ")
        printf "sha256  %-13s %s  %s\n", folder, w[1], w[2]
      }
      next
    }
    { print }
  ' "$file" >"$tmp"
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  [[ $v == "${debian_of[$folder]}" ]] &&
    echo "addon: $folder: $POLICY pins ${package_of[$folder]} $v with the SHA-256 of its files" >&2
  [[ $v == "${debian_of[$folder]}" ]] ||
    echo "addon: $folder: $POLICY now pins ${package_of[$folder]} $v (was ${debian_of[$folder]});" \
      "\`git diff $POLICY\` shows the change" >&2
}

# check_files FOLDER DIR NAME...: every named file in DIR has the SHA-256
# that the pin file gives it, and every file the folder pins is among them.
check_files() {
  local folder=$1 dir=$2 name want got key
  shift 2
  for name in "$@"; do
    want=${pinned_hash["$folder $name"]:-}
    [[ -n $want ]] || die "$folder: ${package_of[$folder]} ${debian_of[$folder]} has the file" \
      "$name, which $POLICY does not pin: run \`scripts/fetch-sources.sh --update $folder\` to" \
      "pin its files"
    got=$(sha256sum "$dir/$name" | cut -d' ' -f1)
    [[ $got == "$want" ]] || die "$folder: $name has SHA-256 $got, not the $want that $POLICY" \
      "pins: nothing was unpacked"
  done
  for key in "${!pinned_hash[@]}"; do
    [[ $key == "$folder "* ]] || continue
    name=${key#"$folder "}
    printf '%s\n' "$@" | grep -qxF -- "$name" || die "$folder: apt served no $name, which $POLICY" \
      "pins for ${package_of[$folder]} ${debian_of[$folder]}"
  done
}

# unpack_part FOLDER DIR: unpacks the folder's part (a folder of the original
# tarball of its pinned version) into DIR/part, after apt's download helper
# fetched the tarball (refusing a file whose hash differs from the archive's
# index) and its SHA-256 was found to be the pinned one.
unpack_part() {
  local folder=$1 dir=$2 pkg=${package_of[$1]} part=${part_of[$1]} name hash uri
  read -r name hash uri < <(package_files "$folder" "${debian_of[$folder]}") || return 1
  run_logged "$LOG_DIR/apt-helper-$pkg.log" \
    /usr/lib/apt/apt-helper download-file "$uri" "$dir/$name" "SHA256:$hash" || return 1
  check_files "$folder" "$dir" "$name"
  run_logged "$LOG_DIR/tar-$pkg.log" \
    tar -xf "$dir/$name" -C "$dir" --wildcards "*/$part/*" || return 1
  mv "$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)/$part" "$dir/part"
}

# unpack_package FOLDER DIR: downloads the folder's source package at its
# pinned version into DIR (apt checks each file against the archive's
# index), checks the files against the pins, then unpacks it with Debian's
# patches into DIR/package.
unpack_package() {
  local folder=$1 dir=$2 pkg=${package_of[$1]} names=()
  (cd "$dir" && run_logged "$LOG_DIR/apt-source-$pkg.log" \
    apt-get source --only-source --download-only "$pkg=${debian_of[$folder]}") ||
    return 1
  mapfile -t names < <(find "$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | sort)
  check_files "$folder" "$dir" "${names[@]}"
  local dsc
  dsc=$(printf '%s\n' "${names[@]}" | grep '\.dsc$')
  (cd "$dir" && run_logged "$LOG_DIR/dpkg-source-$pkg.log" dpkg-source --no-check -x "$dsc" package)
}

# fetch_source FOLDER: unpacks the folder's Debian source package, at the
# pinned version, into build/deps/src/<folder> and records its version in
# .debian-version there.
fetch_source() {
  local folder=$1 pkg=${package_of[$1]} pinned=${debian_of[$1]} dest=$SRC_ROOT/$1
  local tmp known=() newer dir
  source_ok "$folder" && return 0
  mapfile -t known < <(known_versions "$folder")
  newer=$(newer_revision "$folder")
  [[ -z $newer ]] ||
    die "apt offers $pkg $newer, a newer revision than the $pinned that $POLICY pins for $folder:" \
      "run \`scripts/fetch-sources.sh --update $folder\` to pin it, then the build again"
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$pinned"; then
    ((${#known[@]})) || die "apt knows no source package $pkg (pinned at $pinned in $POLICY): run" \
      "\`sudo apt-get update\` (a deb-src entry is needed), then the build again"
    local found newest
    found=$(printf '%s, ' "${known[@]}")
    newest=$(upstream_version "${known[0]}")
    [[ $newest == "${upstream_of[$folder]}" ]] &&
      die "apt offers $pkg ${found%, }, not the $pinned that $POLICY pins: run \`sudo apt-get" \
        "update\`, or change the line of $folder there"
    die "apt offers $pkg ${found%, } (upstream $newest), not the upstream ${upstream_of[$folder]}" \
      "that $POLICY pins: to build $newest, change the line of $folder there"
  fi
  mkdir -p "$SRC_ROOT"
  tmp=$(mktemp -d "$SRC_ROOT/.fetch-$folder-XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  if [[ -n ${part_of[$folder]} ]]; then
    unpack_part "$folder" "$tmp" || die "fetching the $pkg $pinned tarball failed (logs: $LOG_DIR)"
    dir=$tmp/part
  else
    unpack_package "$folder" "$tmp" || die "apt-get source $pkg=$pinned failed (log:" \
      "$LOG_DIR/apt-source-$pkg.log)"
    dir=$tmp/package
  fi
  rm -rf "$dest"
  mv "$dir" "$dest"
  echo "$pkg $pinned" >"$dest/.debian-version"
  rm -rf "$tmp"
  trap - EXIT
}

if ((check)); then
  sources_missing && exit 1
  exit 0
fi
if ((${#update[@]})); then
  for s in "${update[@]:1}"; do pin "$s"; done
  read_policy
  sources=("${update[@]:1}")
fi
for s in "${sources[@]}"; do fetch_source "$s"; done
