#!/bin/sh
# Every symbol libvesk.so defines in its dynamic table must be versioned LIBVESK_1.0 and belong to
# one of the exported families; nothing unversioned and no C++ symbol may leak.
set -eu
lib=$1
families='^(cl[A-Z][A-Za-z0-9]*|(osu|osup|cutils|cutilsp|cdbg|cdbgp|cctx|uku|base|basep|cmem|cmemp|cobj|cobjp|gpu_dump|cmar|cmarp|cinstr|cinstrp|clpom|clpomp)_[A-Za-z0-9_]*|gpu_float[A-Za-z0-9_]*|gpu_astc[A-Za-z0-9_]*|opencl_context_init|opencl_context_term|stdlib_abort|cfold_sarvoth_(recip|recip_fast|rsqrt|rsqrt_fast|exp2_fast|log2_fast)_f32|cmpbe_chunk_export_TYPE_local|my_malloc|my_free|my_report_error)$'

table=$(readelf --dyn-syms --wide "$lib")
# Defined symbols: section index is not UND; the version node itself is an ABS symbol named LIBVESK_1.0.
defined=$(printf '%s\n' "$table" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { print $8 }')
[ -n "$defined" ] || { echo "no defined dynamic symbols in $lib"; exit 1; }
status=0
count=0
for sym in $defined; do
  case $sym in
    LIBVESK_1.0) continue ;;
    *@@LIBVESK_1.0) name=${sym%@@LIBVESK_1.0} ;;
    *) echo "unversioned or foreign export: $sym"; status=1; continue ;;
  esac
  if ! printf '%s\n' "$name" | grep -Eq "$families"; then
    echo "export outside the listed families: $name"
    status=1
  fi
  count=$((count + 1))
done
echo "$count exported symbols checked"
[ "$count" -gt 0 ] || status=1
exit $status
