#!/bin/sh
# Runs a program through the ICD loader twice, as a user would, with no device node and no configuration
# key choosing the device model: by default the library must write nothing on standard error and must not
# announce the model that stands in; with BASE's INFO debug permission the announcement appears once.
#   check_quiet.sh <run_with_icd.sh> <library> <program> [arguments...]
set -eu
run=$1
shift
notice='No GPU device at /dev/vesk0: the in-process device model stands in for it'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0

if [ -e /dev/vesk0 ]; then
    echo "a GPU device node exists; the device model does not stand in"
    exit 0
fi
unset VESK_DEVICE_MODEL

env -u VESK_CDBG_PERMISSIONS "$run" "$@" >"$out" 2>"$err" || { echo "the program failed"; status=1; }
if [ -s "$err" ]; then
    echo "standard error is not empty by default:"
    cat "$err"
    status=1
fi
if grep -qF "$notice" "$out"; then
    echo "the device model is announced by default"
    status=1
fi

VESK_CDBG_PERMISSIONS=BASE_INFO,ALL_WARN,ALL_ERROR "$run" "$@" >"$out" 2>"$err" || { echo "the program failed"; status=1; }
if [ "$(cat "$out" "$err" | grep -cF "$notice")" != 1 ]; then
    echo "with BASE_INFO the announcement appears once; the output was:"
    cat "$out" "$err"
    status=1
fi
[ $status -eq 0 ] && echo "quiet by default, announced when asked"
exit $status
