#!/bin/sh
# Builds kernels with vesk-clcc as the README shows it and looks into the program binaries with llvm-dis-14.
#   check_vesk_clcc.sh <vesk-clcc> <dump_llvm_chunk> <llvm-dis> <README.md> <work directory>
set -eu
tool=$1 dump=$2 dis=$3 readme=$4 dir=$5
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"

# The README's command, with its options left out: "vesk-clcc [build options] file.cl -o file.clcc".
grep -q 'vesk-clcc \[build options\] file\.cl -o file\.clcc' "$readme" || { echo "the README shows no vesk-clcc command"; exit 1; }
check_module() { # <binary> <what>
  "$dump" "$1" "$1.bc"
  "$dis" "$1.bc" -o "$1.ll"
  grep -q '^target triple = "sarvoth32"$' "$1.ll" || { echo "$2: no sarvoth32 triple"; exit 1; }
  grep -q '^!opencl.kernels = ' "$1.ll" || { echo "$2: no kernel list"; exit 1; }
}
printf 'kernel void k(global float *p){p[0]=p[1]*2.0f;}\n' > file.cl
"$tool" file.cl -o file.clcc
check_module file.clcc "the README's command"
printf 'kernel void k(global float *p){p[get_global_id(0)]*=2.0f;}\n' > id.cl
"$tool" id.cl -o id.clcc
check_module id.clcc "a get_global_id kernel"

# 64-bit pointers have no built-in library: refused, naming the option.
status=0
"$tool" -b sarvoth file.cl -o k64.clcc 2> k64.log || status=$?
[ "$status" -eq 32 ] || { echo "64-bit build gave $status"; exit 1; }
grep -q "^error: '-b sarvoth' (64-bit pointers) cannot build a program" k64.log || { cat k64.log; exit 1; }
[ ! -e k64.clcc ] || { echo "a refused build wrote a binary"; exit 1; }

# Quoted includes beside the source are found from any directory.
mkdir -p src
printf '#include "inc.h"\nkernel void k(global int *p){p[0]=VALUE;}\n' > src/inc.cl
printf '#define VALUE 42\n' > src/inc.h
"$tool" src/inc.cl -o inc.clcc
check_module inc.clcc "a kernel with an include beside it"

# A file that does not exist.
status=0
"$tool" missing.cl 2> missing.log || status=$?
[ "$status" -eq 32 ] || { echo "missing file gave $status"; exit 1; }
grep -q "^error: cannot open source file 'missing.cl'$" missing.log || { cat missing.log; exit 1; }

# A program with an error: the diagnostics and a non-zero exit.
printf 'kernel void k( {\n' > bad.cl
status=0
"$tool" bad.cl 2> bad.log || status=$?
[ "$status" -eq 14 ] || { echo "bad program gave $status"; exit 1; }
grep -q 'error: Compiler frontend failed (error code 60)' bad.log || { cat bad.log; exit 1; }
echo "vesk-clcc: ok"
