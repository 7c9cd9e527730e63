#!/usr/bin/env bash
# Builds the throwaway proof addon for Windows (toolchain file + delay-import
# library) and for Linux, checks the Windows binary's exports and imports, and
# runs its tests under Wine in node.exe and in a renamed host (electron.exe),
# and natively with the local node; also runs wine-env.test.js under Wine. Broken variants (no start-up hook, no
# host-binding hook, dllimport declarations) must fail the same checks.
#
#   scripts/win32/proof/run.sh [-v]
#
# Quiet on success; -v reports each step. Builds go to build/win32-proof/.
set -euo pipefail

PROOF_DIR=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$PROOF_DIR/../common.sh"

verbose=0
[[ ${1:-} == -v ]] && verbose=1
say() { ((verbose)) && echo "proof: $*" >&2 || true; }
fail() {
  echo "proof: FAILED: $*" >&2
  exit 1
}

"$WIN32_SCRIPTS_DIR/setup.sh"

if [[ -f $REPO_ROOT/node_modules/node-addon-api/napi.h ]]; then
  addon_api=$REPO_ROOT/node_modules/node-addon-api
else
  addon_api=$DEPS_DIR/npm/node-addon-api
fi
out=$REPO_ROOT/build/win32-proof
node_sh=$WIN32_SCRIPTS_DIR/node.sh
pe_check=(node "$WIN32_SCRIPTS_DIR/pe-check.js")
test_file=$PROOF_DIR/addon.test.js
log=$out/logs
mkdir -p "$log"

# build NAME windows|linux [EXTRA_CXX_FLAGS]: prints the built addon's path.
build() {
  local name=$1 target=$2 flags=${3:-} dir=$out/$1 args=()
  args=(-S "$PROOF_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=Release "-DNODE_ADDON_API_DIR=$addon_api"
    "-DCMAKE_CXX_FLAGS=$flags")
  if [[ $target == windows ]]; then
    args+=("-DCMAKE_TOOLCHAIN_FILE=$REPO_ROOT/cmake/mingw-i686.cmake")
  else
    args+=("-DNODE_API_HEADERS_DIR=$DEPS_PREFIX/include/node")
  fi
  run_logged "$log/$name-configure.log" cmake "${args[@]}" || fail "configure $name"
  run_logged "$log/$name-build.log" cmake --build "$dir" || fail "build $name"
  echo "$dir/addon.node"
}

# expect_fail WHAT PATTERN CMD...: CMD must fail and print PATTERN.
expect_fail() {
  local what=$1 pattern=$2 output rc=0
  shift 2
  output=$("$@" 2>&1) || rc=$?
  ((rc != 0)) || fail "$what: expected a failure, but it succeeded"
  grep -qE -- "$pattern" <<<"$output" || {
    echo "$output" | tail -n 20 >&2
    fail "$what: failed without the expected message /$pattern/"
  }
  say "ok (fails as it should): $what"
}

# run_tests WHAT CMD...: CMD must pass every test of addon.test.js.
run_tests() {
  local what=$1 output rc=0
  shift
  output=$("$@" 2>&1) || rc=$?
  if ((rc != 0)) || ! grep -q '^# fail 0' <<<"$output" || grep -q '^# pass 0' <<<"$output"; then
    echo "$output" | tail -n 40 >&2
    fail "$what: tests failed (exit $rc)"
  fi
  say "ok: $what ($(grep -E '^# pass' <<<"$output"))"
}

pe_ok=(--exports _register_addon_ --dlls "KERNEL32.dll,msvcrt.dll" --delay-dlls node.exe
  --export-section _register_addon_=.CRT)

say "building the Windows and Linux addons"
win=$(build win32 windows)
linux=$(build linux linux)
no_start_hook=$(build win32-no-start-up-hook windows -DPROOF_BREAK_START_UP_HOOK)
no_host_hook=$(build win32-no-host-hook windows -DPROOF_BREAK_HOST_HOOK)
dllimport=$(build win32-dllimport windows -DBUILDING_NODE_EXTENSION)
linux_no_hook=$(build linux-no-start-up-hook linux -DPROOF_BREAK_START_UP_HOOK)

"${pe_check[@]}" "$win" "${pe_ok[@]}" || fail "exports/imports of $win"
say "ok: $win exports only _register_addon_ (in .CRT), imports KERNEL32/msvcrt, delay-imports node.exe"
# Second opinion from objdump on the export and import DLL lists (objdump
# cannot show the delay imports: ld leaves their data directory empty).
objdump_view=$("$MINGW_OBJDUMP" -p "$win" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^\t\[/ { print "export", $NF; next }
       { t = 0 } /DLL Name:/ { print "import", $3 }' | sort)
pe_view=$("${pe_check[@]}" "$win" | awk '$1 == "export" || $1 == "import" { sub(/:$/, "", $2); print $1, $2 }' | sort)
[[ $objdump_view == "$pe_view" ]] || fail "objdump and pe-check disagree: <$objdump_view> vs <$pe_view>"
[[ $objdump_view == $'export _register_addon_\nimport KERNEL32.dll\nimport msvcrt.dll' ]] ||
  fail "objdump -p shows unexpected exports/imports: $objdump_view"
expect_fail "pe-check without the start-up hook" 'exports are \[\]' "${pe_check[@]}" "$no_start_hook" "${pe_ok[@]}"
expect_fail "pe-check of dllimport declarations" 'slots not pointing at their stubs' \
  "${pe_check[@]}" "$dllimport" "${pe_ok[@]}"

run_tests "Wine environment" "$node_sh" --test "$WIN32_SCRIPTS_DIR/wine-env.test.js"
run_tests "Wine node.exe" env PROOF_ADDON="$win" PROOF_WITH_DEPS=1 PROOF_HOST=node.exe \
  "$node_sh" --test "$test_file"
run_tests "Wine electron.exe" env PROOF_ADDON="$win" PROOF_WITH_DEPS=1 PROOF_HOST=electron.exe \
  "$node_sh" --host electron --test "$test_file"
linux_deps=0
grep -q PROOF_WITH_DEPS "$out/linux/CMakeFiles/addon.dir/flags.make" && linux_deps=1
run_tests "Linux node $(node --version)" env PROOF_ADDON="$linux" PROOF_WITH_DEPS=$linux_deps \
  node --test "$test_file"

load='try { console.log(require(process.argv[1]).hello()) } catch (e) {
  console.error(`${e.code}: ${e.message.split("\n")[0]}`); process.exit(1) }'
expect_fail "Wine: addon without the start-up hook" 'did not self-register' \
  "$node_sh" -e "$load" "$no_start_hook"
# The delay-load helper's exception aborts LoadLibrary; Wine has no message
# text for it, hence "Message 0x%1 not found".
expect_fail "Wine electron.exe: addon without the host hook" '^ERR_DLOPEN_FAILED: Message 0x' \
  "$node_sh" --host electron -e "$load" "$no_host_hook"
expect_fail "Wine: addon with dllimport declarations" '^ERR_DLOPEN_FAILED: No access to memory location' \
  "$node_sh" -e "$load" "$dllimport"
expect_fail "Linux: addon without the start-up hook" 'did not self-register' \
  node -e "$load" "$linux_no_hook"

# The host hook is what makes electron.exe work: the same build loads in
# node.exe, where LoadLibrary("node.exe") finds the host itself.
[[ $("$node_sh" -e "$load" "$no_host_hook") == "hello from addon" ]] ||
  fail "addon without the host hook should still load in node.exe"
say "ok: addon without the host hook loads in node.exe only"
