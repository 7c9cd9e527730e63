#!/usr/bin/env bash
# Sourced by the setup scripts.
#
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
