#!/bin/sh
# Builds a kernel with vesk-clcc and shows the program binary's module with llvm-dis-14.
#   check_vesk_clcc.sh <vesk-clcc> <dump_llvm_chunk> <llvm-dis> <work directory>
set -eu
tool=$1 dump=$2 dis=$3 dir=$4
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
printf 'kernel void k(global int *p) { p[0] = 42; }\n' > k.cl

"$tool" -b sarvoth32 k.cl -o k.clcc
"$dump" k.clcc k.bc
"$dis" k.bc -o k.ll
grep -q '^target triple = "sarvoth32"$' k.ll || { echo "no sarvoth32 triple"; exit 1; }
grep -q '^!opencl.kernels = ' k.ll || { echo "no kernel list"; exit 1; }

# The 64-bit configuration has no built-in library: the build fails with 14.
status=0
"$tool" k.cl -o k64.clcc 2> k64.log || status=$?
[ "$status" -eq 14 ] || { echo "64-bit build gave $status"; exit 1; }
grep -q '^error: Internal compiler error$' k64.log || { echo "no internal error message"; cat k64.log; exit 1; }
[ ! -e k64.clcc ] || { echo "a failed build wrote a binary"; exit 1; }

# A file that does not exist.
status=0
"$tool" -b sarvoth32 missing.cl 2> missing.log || status=$?
[ "$status" -eq 32 ] || { echo "missing file gave $status"; exit 1; }
grep -q "^error: cannot open source file 'missing.cl'$" missing.log || { cat missing.log; exit 1; }

# A program with an error: the diagnostics and a non-zero exit.
printf 'kernel void k( {\n' > bad.cl
status=0
"$tool" -b sarvoth32 bad.cl 2> bad.log || status=$?
[ "$status" -eq 14 ] || { echo "bad program gave $status"; exit 1; }
grep -q 'error: Compiler frontend failed (error code 60)' bad.log || { cat bad.log; exit 1; }
echo "vesk-clcc: ok"
