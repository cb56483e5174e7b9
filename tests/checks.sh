# Shell functions for the check scripts to source: each check counted and printed, the closing
# line, and the status of a check that cannot run here.
#
#   verdict HOLDS LABEL [DETAIL]   counts one check and prints it; HOLDS is 0 (it holds) or not. A
#                                  failure also prints DETAIL. Returns 0 when it holds, else 1
#   verdict_log HOLDS LABEL LOG    the same, and a failure shows the end of the file LOG
#   checks_summary NAME            the closing line "NAME: N passed, N failed"; returns 1 when a
#                                  check failed
#   without_descriptors COMMAND... COMMAND (a command or a function) with none of this shell's
#                                  descriptors open but its standard input, output and error: for
#                                  a server that outlives what started it, which must hold none of
#                                  the caller's locks
#   skip REASON                    says why this cannot run here and returns the skip status, 77
#                                  (in a script: `skip "..."; exit`). Where the test command runs
#                                  the script as a stage, REASON is what its table shows.
#
# 77 is a status of its own: any other non-zero status is a failure, never a skip.

SKIP_STATUS=77
passed=${passed:-0}
failed=${failed:-0}

verdict() {
  if [ "$1" -eq 0 ]; then
    echo "ok: $2"
    passed=$((passed + 1))
  else
    echo "FAIL: $2${3:+: $3}"
    failed=$((failed + 1))
    return 1
  fi
}

verdict_log() {
  verdict "$1" "$2" && return
  [ ! -f "$3" ] || tail -n 40 "$3"
  return 1
}

checks_summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

skip() {
  echo "skipped: $*"
  # scripts/test names this file for each stage it runs.
  [ -z "${TAMSO_SHA256_SKIP_REASON:-}" ] || echo "$*" >"$TAMSO_SHA256_SKIP_REASON"
  return "$SKIP_STATUS"
}

without_descriptors() (
  local fd
  for fd in /proc/"$BASHPID"/fd/*; do
    fd=${fd##*/}
    [ "$fd" -le 2 ] || eval "exec $fd>&-" 2>/dev/null || true
  done
  "$@"
)
