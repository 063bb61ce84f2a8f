#!/bin/sh
# The IR passes of the target in the order its pass configuration runs them, on the OpenCL kernels of Debian's
# darktable package (CORPUS/kernels, built by vesk-clcc at OpenCL C 2.0 as the middle end leaves them) and on
# the lit fixtures of the IR passes (FIXTURES/*.ll), for a core without shader resource tables (tQAx) and one
# with them (tXEx). Every output must verify. Fixtures are taken whole: a file that opt cannot read on its
# own (one that a RUN line edits first) is read after the same edit is skipped, not failed. The kernel files
# are dealt into SHARDS shards by their sorted position; this run takes shard SHARD (0 to SHARDS-1), and
# shard 0 also takes the fixtures.
#
#   pipeline-order.sh VESK_CLCC OPT PLUGIN CORPUS FIXTURES SHARD SHARDS
#
# VESK_LIT_PRELOAD names the sanitizer runtime opt-14 needs to load a sanitized plugin (empty otherwise).
set -eu
clcc=$1 opt=$2 plugin=$3 corpus=$4 fixtures=$5 shard=$6 shards=$7
preload=${VESK_LIT_PRELOAD:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Code generation preparation at level 2, then instruction-selection preparation.
passes="-SarvothLDVarTranslator -SarvothMemDeps -gvn -SarvothOptimizeNode -instcombine -gvn -simplifycfg
    -mem2reg -sink -sarvoth-sink-epilogue -postdomtree -SarvothTextureSkip -SarvothScalarizer
    -SarvothVectElemConstProp -sarvoth-fuse-fma -adce -SarvothIndexAllocation -SarvothSRTOpt
    -SarvothHWIssues -SarvothScalarizer -adce -SarvothAddrSpaceNormalize -sarvoth-epxand-lib-calls
    -SarvothFeaturePresence -SarvothVectorTransform -SarvothLegalizeV3 -SarvothAllocaChecker"

failed=0 checked=0
# run NAME FILE: the pipeline on FILE for both cores.
run() {
    for cpu in tQAx.r0p0 tXEx.r0p0; do
        # shellcheck disable=SC2086
        if ! LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$opt" -load="$plugin" -enable-new-pm=0 \
                 -sarvoth-test-target -sarvoth-test-cpu=$cpu $passes -verify -disable-output "$2" \
                 2> "$work/passes.log"; then
            echo "$1: not valid after the pipeline on $cpu"
            head -40 "$work/passes.log"
            failed=$((failed + 1))
            return
        fi
    done
    checked=$((checked + 1))
}

position=0
for file in "$corpus"/kernels/*.cl; do
    position=$((position + 1))
    [ $((position % shards)) -eq "$shard" ] || continue
    name=$(basename "$file" .cl)
    (cd "$work" && "$clcc" -b sarvoth32 -emit=opts -cl-std=CL2.0 -I "$corpus/kernels" "$file" -o "$name.clcc") \
        > "$work/$name.opts" 2> /dev/null || true
    if ! grep -q '^define ' "$work/$name.opts"; then
        echo "$name: no module from the middle end"
        failed=$((failed + 1))
        continue
    fi
    # opt-14 refuses a module whose triple names our GPU.
    sed '/^target triple/d' "$work/$name.opts" > "$work/$name.ll"
    run "$name" "$work/$name.ll"
done
if [ "$shard" -eq 0 ]; then
    for file in "$fixtures"/*.ll; do
        LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$opt" -load="$plugin" -disable-output "$file" \
            2> /dev/null || continue
        run "$(basename "$file")" "$file"
    done
fi
echo "$checked modules valid after the pipeline on both cores, $failed failed"
[ "$failed" -eq 0 ] && [ "$checked" -gt 0 ]
