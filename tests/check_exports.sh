#!/bin/sh
# Every symbol libvesk.so defines in its dynamic table must be versioned LIBVESK_1.0 and belong to
# one of the exported families; nothing unversioned and no C++ symbol may leak.
set -eu
lib=$1
families='^(cl[A-Z][A-Za-z0-9]*|(osu|osup|cutils|cutilsp|cdbg|cdbgp|cctx|uku|base|basep|cmem|cmemp|cobj|cobjp|gpu_dump|cmar|cmarp|cinstr|cinstrp|clpom|clpomp)_[A-Za-z0-9_]*|gpu_float[A-Za-z0-9_]*|gpu_astc[A-Za-z0-9_]*|opencl_context_init|opencl_context_term|stdlib_abort|cfold_sarvoth_(recip|recip_fast|rsqrt|rsqrt_fast|exp2_fast|log2_fast)_f32|cmpbe_chunk_export_TYPE_local|my_malloc|my_free|my_report_error)$'

# Defined symbols: section index is not UND; the version node itself is an ABS symbol named LIBVESK_1.0.
defined=$(readelf --dyn-syms --wide "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" && $8 != "LIBVESK_1.0" { print $8 }')
[ -n "$defined" ] || { echo "no defined dynamic symbols in $lib"; exit 1; }

unversioned=$(printf '%s\n' "$defined" | grep -v '@@LIBVESK_1\.0$' || true)
foreign=$(printf '%s\n' "$defined" | grep '@@LIBVESK_1\.0$' | sed 's/@@LIBVESK_1\.0$//' | grep -Ev "$families" || true)
status=0
[ -z "$unversioned" ] || { printf 'unversioned or foreign export: %s\n' $unversioned; status=1; }
[ -z "$foreign" ] || { printf 'export outside the listed families: %s\n' $foreign; status=1; }
echo "$(printf '%s\n' "$defined" | wc -l) exported symbols checked"
exit $status
