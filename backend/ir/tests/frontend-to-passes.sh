#!/bin/sh
# An OpenCL C kernel with packed 8- and 16-bit vector arithmetic, three-element loads and stores, a struct copy
# and printf, as the middle end leaves it (-emit=opts), through the kernel IR passes on a core with all four
# hardware workarounds and dead-code elimination. The module must verify, hold no 8- or 16-bit vector
# operation wider than 32 bits and no memory intrinsic call, and still call printf by its mangled name (the
# printf workaround and the kernel's printf bit look for that name).
#
#   frontend-to-passes.sh VESK_CLCC OPT PLUGIN KERNEL
#
# VESK_LIT_PRELOAD names the sanitizer runtime opt-14 needs to load a sanitized plugin (empty otherwise).
set -eu
clcc=$1 opt=$2 plugin=$3 kernel=$4
preload=${VESK_LIT_PRELOAD:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$clcc" -b sarvoth32 -cl-std=CL2.0 -emit=opts "$kernel" -o kernel.clcc) > "$work/opts.ll"
# opt-14 refuses a module whose triple names our GPU.
sed '/^target triple/d' "$work/opts.ll" > "$work/in.ll"
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$opt" -load="$plugin" -enable-new-pm=0 \
    -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -sarvoth-fuse-fma -SarvothHWIssues \
    -SarvothAddrSpaceNormalize -sarvoth-epxand-lib-calls -SarvothVectElemConstProp -SarvothScalarizer \
    -SarvothVectorTransform -SarvothLegalizeV3 -dce -verify -S "$work/in.ll" -o "$work/out.ll"

failed=0
# Operations on 8- or 16-bit element vectors, with the vector's width in bits.
wide=$(grep -E '= (fneg|add|sub|mul|[us]div|[us]rem|shl|[la]shr|and|or|xor|f(add|sub|mul|div|rem)|[if]cmp [a-z]+|select|[us]itofp|fpto[us]i|trunc|[zs]ext|fptrunc|fpext) ' \
    "$work/out.ll" |
    awk 'match($0, /<[0-9]+ x (i8|i16|half)>/) {
             split(substr($0, RSTART + 1, RLENGTH - 2), t, " x ")
             if (t[1] * (t[2] == "i8" ? 8 : 16) > 32) print }')
if [ -n "$wide" ]; then
    echo "8- or 16-bit vector operations wider than 32 bits:"
    echo "$wide" | head -20
    failed=1
fi
if grep -E 'call .*@llvm\.mem(cpy|move|set)\.' "$work/out.ll"; then
    echo "memory intrinsic calls are left"
    failed=1
fi
if ! grep -q 'call .*@_Z6printfPU3AS2Kcz(' "$work/out.ll"; then
    echo "printf is not called by its mangled name"
    failed=1
fi
# The input had all three, so the checks above can fail.
grep -q 'call .*@llvm\.mem' "$work/in.ll" || { echo "the kernel has no memory intrinsic call to expand"; failed=1; }
exit $failed
