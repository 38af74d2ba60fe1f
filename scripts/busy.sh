#!/usr/bin/env bash
# Runs a command while LOOPS busy loops keep the cores occupied, as on a machine
# that does other work meanwhile, then ends the loops by their pids (also when
# interrupted) and answers the command's exit status.
#   scripts/busy.sh LOOPS COMMAND [ARGS...]
# LOOPS is a count, or Kx for K times the number of cores (2x on 8 cores: 16).
# For example, the tests with 3 x nproc jobs beside 2 x nproc loops:
#   scripts/busy.sh 2x ctest --test-dir build/asan -j "$(( 3 * $(nproc) ))" -LE slow
set -u

usage() {
  echo "usage: scripts/busy.sh LOOPS COMMAND [ARGS...]  (LOOPS: a count, or Kx for K x nproc)" >&2
  exit 2
}
[ $# -ge 2 ] || usage
case $1 in
  *x) factor=${1%x}; [[ $factor =~ ^[0-9]+$ ]] || usage; loops=$(( factor * $(nproc) )) ;;
  *) [[ $1 =~ ^[0-9]+$ ]] || usage; loops=$1 ;;
esac
shift

# Each loop and the command get a process group of their own: an interruption
# reaches this script alone, which passes it on to the command's whole group.
set -m
busy=()
command_pid=

stop_loops() {
  [ ${#busy[@]} -gt 0 ] || return 0
  kill "${busy[@]}" 2>/dev/null
  wait "${busy[@]}" 2>/dev/null
  busy=()
}

on_signal() {  # signal name, exit status
  trap - "$1"
  if [ -n "$command_pid" ]; then
    kill -s "$1" -- "-$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  stop_loops
  exit "$2"
}

trap stop_loops EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP

for (( i = 0; i < loops; i++ )); do
  ( while :; do :; done ) &
  busy+=($!)
done

start=$SECONDS
echo "busy: $loops loops on $(nproc) cores beside: $*" >&2
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
stop_loops
echo "busy: status $status after $(( SECONDS - start )) s" >&2
exit "$status"
