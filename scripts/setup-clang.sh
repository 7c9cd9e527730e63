#!/usr/bin/env bash
# Checks for the Debian packages that the sanitizer build and the fuzz targets
# need on top of the normal build's: clang and its sanitizer and libFuzzer
# runtimes, llvm-symbolizer for readable reports, and zip and Python for the
# seed packages. As root with apt-get it installs the missing ones; otherwise
# it prints the command to run.
set -euo pipefail

packages=(clang libclang-rt-dev llvm zip)
command -v python3 >/dev/null 2>&1 || packages+=(python3)

missing=()
find_missing() {
  missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
}
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  # The sanitizer and fuzz suites run side by side with the others: apt runs
  # under setup-system.sh's lock, one run at a time, and what is missing is
  # looked at again once the lock is held.
  exec {setup_lock}<"$(dirname "${BASH_SOURCE[0]}")/setup-system.sh"
  flock "$setup_lock"
  find_missing
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "Installing sanitizer and fuzzing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt=(apt-get -o DPkg::Lock::Timeout=300)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  exit 0
fi

echo "Missing sanitizer and fuzzing packages: ${missing[*]}" >&2
echo "Install them with:" >&2
echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
exit 1
