#!/bin/sh
# The OpenCL kernels of Debian's darktable package (in CORPUS/kernels), built by vesk-clcc for 32-bit pointers
# at OpenCL C 1.2 and 2.0, pass IR validation as the middle end leaves them (-emit=opts), and go through the
# kernel IR passes on a core with all four hardware workarounds (tQAx) and on one with wide warps (tLUx)
# into modules that verify. The files are dealt
# into SHARDS shards by their sorted position; this run takes shard SHARD (0 to SHARDS-1).
#
#   validate-darktable.sh VESK_CLCC OPT PLUGIN CORPUS SHARD SHARDS
#
# VESK_LIT_PRELOAD names the sanitizer runtime opt-14 needs to load a sanitized plugin (empty otherwise).
# opt-14 refuses a module whose triple names our GPU, so the triple line is dropped before validation. Some
# files call functions that other files of the program define: their build fails at linking, after the middle
# end has printed the module, which is what is validated.
set -eu
clcc=$1 opt=$2 plugin=$3 corpus=$4 shard=$5 shards=$6
preload=${VESK_LIT_PRELOAD:-}
kernels=$corpus/kernels
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0 validated=0 position=0
for file in "$kernels"/*.cl; do
    position=$((position + 1))
    [ $((position % shards)) -eq "$shard" ] || continue
    for std in CL1.2 CL2.0; do
        name=$(basename "$file" .cl)-$std
        (cd "$work" && "$clcc" -b sarvoth32 -emit=opts -cl-std=$std -I "$kernels" "$file" -o "$name.clcc") \
            > "$work/$name.ll" 2> "$work/$name.log" || true
        if grep -q 'Compiler frontend failed\|Compiler middle failed' "$work/$name.log" ||
           ! grep -q '^define ' "$work/$name.ll"; then
            echo "$name: no module from the middle end"
            grep -v 'warning:' "$work/$name.log" | head -20
            failed=$((failed + 1))
            continue
        fi
        if ! sed '/^target triple/d' "$work/$name.ll" |
             LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$opt" -load="$plugin" -enable-new-pm=0 -IRValidate \
                 -disable-output 2> "$work/$name.validation" || [ -s "$work/$name.validation" ]; then
            echo "$name: not valid"
            head -40 "$work/$name.validation"
            failed=$((failed + 1))
            continue
        fi
        for cpu in tQAx.r0p0 tLUx.r0p0; do
            if ! sed '/^target triple/d' "$work/$name.ll" |
                 LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$opt" -load="$plugin" -enable-new-pm=0 \
                     -sarvoth-test-target -sarvoth-test-cpu=$cpu -sarvoth-fuse-fma -SarvothHWIssues \
                     -SarvothAddrSpaceNormalize -sarvoth-epxand-lib-calls -SarvothVectElemConstProp \
                     -SarvothScalarizer -SarvothVectorTransform -SarvothLegalizeV3 -verify -disable-output \
                     2> "$work/$name.passes"; then
                echo "$name: not valid after the kernel passes on $cpu"
                head -40 "$work/$name.passes"
                failed=$((failed + 1))
                continue 2
            fi
        done
        validated=$((validated + 1))
    done
done
echo "$validated modules valid, $failed failed"
[ "$failed" -eq 0 ] && [ "$validated" -gt 0 ]
