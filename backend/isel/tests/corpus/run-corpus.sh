#!/bin/sh
# Instruction selection's corpus: every input goes through llc-14 with the GPU target,
# -verify-machineinstrs -stop-after=finalize-isel, on each core named. An input fails on a non-zero exit,
# "Cannot select", "LLVM ERROR", a signal or a sanitizer report.
#
#   run-corpus.sh LLC PLUGIN VESK_CLCC SOURCE_DIR WORK_DIR [CORES]
#
# Inputs: the selection lit files meant to compile; reference.cl and the frontend_ext test kernels that build,
# through vesk-clcc -emit=opts at both pointer widths; with VESK_ISEL_CORPUS_DARKTABLE=1, the darktable kernels
# the fetching fixture puts in WORK_DIR/../darktable (their compilation takes many minutes under the sanitizers).
# CORES defaults to "tQAx tWOx"; VESK_ISEL_CORPUS_ALL_CORES=1 runs all six.
# expected-failures.txt names the entries ("input core") that wait for another issue; one that passes must
# leave the list, and every other entry must pass. VESK_LIT_PRELOAD names the sanitizer runtime for llc.
set -u
llc=$1 plugin=$2 clcc=$3 src=$4 work=$5
cores=${6:-"tQAx tWOx"}
[ "${VESK_ISEL_CORPUS_ALL_CORES:-0}" = 1 ] && cores="tWOx tQAx tXEx tJUx tLUx tWOx.r1p0"
preload=${VESK_LIT_PRELOAD:-}
expected=$src/backend/isel/tests/corpus/expected-failures.txt
rm -rf "$work" && mkdir -p "$work/inputs" || exit 1

# The lit files whose every run is meant to succeed.
for file in "$src"/backend/isel/tests/lit/*.ll; do
    grep -q 'RUN: not' "$file" || cp "$file" "$work/inputs/"
done
# OpenCL C sources, at both pointer widths.
darktable=/nonexistent
[ "${VESK_ISEL_CORPUS_DARKTABLE:-0}" = 1 ] && darktable=$(dirname "$work")/darktable/kernels
for file in "$src"/backend/bench/kernels/reference.cl "$src"/frontend_ext/test/*.cl "$darktable"/*.cl; do
    [ -f "$file" ] || continue
    for arch in sarvoth sarvoth32; do
        name=$(basename "$file" .cl)-$arch
        (cd "$work" && "$clcc" -b $arch -emit=opts -I "$(dirname "$file")" "$file" -o "$name.clcc") \
            > "$work/inputs/$name.ll" 2> "$work/$name.clcc.log" || true
        grep -q '^define ' "$work/inputs/$name.ll" || rm -f "$work/inputs/$name.ll"
    done
done

passed=0 failed=0 unexpected=0
for file in "$work"/inputs/*.ll; do
    name=$(basename "$file" .ll)
    arch=-march=sarvoth
    case $name in *-sarvoth32) arch=-march=sarvoth32 ;; esac
    for core in $cores; do
        log="$work/$name-$core.log"
        LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0:allow_user_poisoning=0 "$llc" -load="$plugin" $arch -mcpu="$core" \
            -verify-machineinstrs -stop-after=finalize-isel "$file" -o /dev/null > "$log" 2>&1
        status=$?
        if [ $status -eq 0 ] && ! grep -q 'Cannot select\|LLVM ERROR\|Sanitizer' "$log"; then
            passed=$((passed + 1))
            if grep -q "^$name $core " "$expected"; then
                echo "PASSED, still listed: $name $core"
                unexpected=$((unexpected + 1))
            fi
            continue
        fi
        failed=$((failed + 1))
        if ! grep -q "^$name $core " "$expected"; then
            echo "FAILED: $name $core (exit $status)"
            head -5 "$log"
            unexpected=$((unexpected + 1))
        fi
    done
done
echo "$passed passed, $failed failed"
[ "$unexpected" -eq 0 ] && [ "$passed" -gt 0 ]
