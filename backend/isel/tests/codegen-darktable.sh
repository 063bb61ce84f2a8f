#!/bin/sh
# The OpenCL kernels of Debian's darktable package (in CORPUS/kernels) through the whole of code generation:
# vesk-clcc builds each file for 32-bit pointers at OpenCL C 2.0 on the cores p21 and p11, every kernel with
# its assembly dump as well, so that each kernel goes through the back end twice. A compile either gives a
# binary, or fails with an error in the build log, which vesk-clcc writes to standard error. Each compile is
# a process of its own, so that a crash fails its file and the run goes on: a signal, a sanitizer report or
# an LLVM fatal error is a crash, and so is a failure without an error in the log or any output on standard
# output. The files are dealt into SHARDS shards by their sorted position; this run takes shard SHARD (0 to
# SHARDS-1). Each compile prints one line, "compiled" or the first error of its log, and the run ends with
# "N compiled, M failed with a build error, K crashed".
#
#   codegen-darktable.sh VESK_CLCC CORPUS SHARD SHARDS
set -eu
clcc=$1 corpus=$2 shard=$3 shards=$4
kernels=$corpus/kernels
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compiled=0 failed=0 crashed=0 position=0
for file in "$kernels"/*.cl; do
    position=$((position + 1))
    [ $((position % shards)) -eq "$shard" ] || continue
    for core in p21 p11; do
        name=$(basename "$file" .cl)-$core
        # The assembly dumps are written to the current directory.
        mkdir "$work/$name"
        status=0
        (cd "$work/$name" && "$clcc" -b sarvoth32 -core=$core -cl-std=CL2.0 -emit=asm -I "$kernels" "$file" \
             -o "$work/$name/binary") > "$work/$name/stdout" 2> "$work/$name/log" || status=$?
        crash=
        if grep -q 'Sanitizer\|runtime error:\|LLVM ERROR\|Stack dump\|PLEASE submit' "$work/$name/log"; then
            crash="a sanitizer report or fatal error"
        elif [ "$status" -gt 128 ]; then
            crash="signal $((status - 128))"
        elif [ -s "$work/$name/stdout" ]; then
            crash="output on standard output"
        elif [ "$status" -eq 0 ] && [ ! -s "$work/$name/binary" ]; then
            crash="success without a binary"
        elif [ "$status" -ne 0 ] && ! grep -q 'error: ' "$work/$name/log"; then
            crash="exit status $status without an error in the build log"
        fi
        if [ -n "$crash" ]; then
            echo "$name: CRASHED ($crash)"
            grep -v 'warning:' "$work/$name/log" | head -40
            crashed=$((crashed + 1))
        elif [ "$status" -eq 0 ]; then
            echo "$name: compiled"
            compiled=$((compiled + 1))
        else
            echo "$name: $(grep -m 1 'error: ' "$work/$name/log")"
            failed=$((failed + 1))
        fi
        rm -rf "$work/$name"
    done
done
echo "$compiled compiled, $failed failed with a build error, $crashed crashed"
[ "$crashed" -eq 0 ] && [ $((compiled + failed)) -gt 0 ]
