#!/bin/sh
# Runs a program with the OpenCL ICD loader pointed at one library: writes an .icd file naming the library
# into a fresh directory and sets OCL_ICD_VENDORS to it.
#   run_with_icd.sh <library> <program> [arguments...]
# A sanitizer build of the library needs its runtime in a program built without it: VESK_PRELOAD names
# that runtime, which is then preloaded.
set -eu
library=$(realpath "$1")
shift
vendors=$(mktemp -d)
trap 'rm -rf "$vendors"' EXIT
printf '%s\n' "$library" > "$vendors/vesk.icd"
export OCL_ICD_VENDORS="$vendors"
if [ -n "${VESK_PRELOAD:-}" ]; then
    export LD_PRELOAD="$VESK_PRELOAD${LD_PRELOAD:+ $LD_PRELOAD}"
fi
"$@"
