#!/bin/sh
# vesk-qvb2 on the golden containers: binary -> text -> binary is byte-identical, blobs are checked against their
# side files, the C export writes, and "sections" prints the view as the first view of a process names it.
set -eu
tool=$1
fixtures=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
"$fixtures" "$work"

fail() { echo "FAIL: $*"; exit 1; }

for stage in CCOM CFRA CVER CTSC CTSE CGEO CBLE; do
  "$tool" text "$work/$stage.qvb2" "$work/$stage.txt" || fail "text $stage"
  "$tool" binary "$work/$stage.txt" "$work/$stage.back" || fail "binary $stage"
  cmp "$work/$stage.qvb2" "$work/$stage.back" || fail "$stage does not come back byte-identical"
done
# Every golden container's export is compiled at build time; here the tool's own path once.
"$tool" c "$work/CCOM.qvb2" "$work/CCOM.cpp" || fail "c CCOM"
grep -q '^cmpbe_chunk_QVB2 QVB2 =$' "$work/CCOM.cpp" || fail "c CCOM has no root"
if "$tool" c "$work/CCOM.txt" "$work/x.cpp" 2>"$work/err"; then fail "c of text accepted"; fi

# The CCOM text names its blobs 231 (debug), 232 (code) and 233 (D3D): a fresh process starts at 231.
grep -qx '.qvb2.ccom.cmmn.ebin.dbug 4 231' "$work/CCOM.txt" || fail "first blob of a process is not 231"
# A side file that is missing, or not of the stated size, is refused.
mv "$work/CCOM.txt.232.bin" "$work/kept.bin"
if "$tool" binary "$work/CCOM.txt" "$work/x" 2>"$work/err"; then fail "missing side file accepted"; fi
grep -q "missing blob file .*CCOM.txt.232.bin" "$work/err" || fail "missing side file: $(cat "$work/err")"
printf 'abc' > "$work/CCOM.txt.232.bin"
if "$tool" binary "$work/CCOM.txt" "$work/x" 2>"$work/err"; then fail "short side file accepted"; fi
grep -q "holds 3 bytes, the text states 8" "$work/err" || fail "short side file: $(cat "$work/err")"
# A claimed size is never allocated before it is checked.
sed 's/^.qvb2.d3ds 4 233$/.qvb2.d3ds 4000000000 233/' "$work/CCOM.txt" > "$work/huge.txt"
mv "$work/kept.bin" "$work/huge.txt.232.bin"
cp "$work/CCOM.txt.231.bin" "$work/huge.txt.231.bin"
cp "$work/CCOM.txt.233.bin" "$work/huge.txt.233.bin"
if "$tool" binary "$work/huge.txt" "$work/x" 2>"$work/err"; then fail "huge blob accepted"; fi
grep -q "holds 4 bytes, the text states 4000000000" "$work/err" || fail "huge blob: $(cat "$work/err")"
# Text that is not a container is refused with the reader's message.
printf '.qvb2 start\n.qvb2.version x\n' > "$work/bad.txt"
if "$tool" binary "$work/bad.txt" "$work/x" 2>"$work/err"; then fail "bad text accepted"; fi
grep -q "Expected integer" "$work/err" || fail "bad text: $(cat "$work/err")"

# sections: the text form after ".qvb2_asm", then the sections: the debug blob whole, the code cut at its data
# section offset of 4 into a text and a data part (the data part unnamed), the D3D blob whole.
"$tool" sections "$work/CCOM.qvb2" > "$work/sections.out" || fail "sections"
[ "$(head -n 1 "$work/sections.out")" = ".qvb2_asm" ] || fail "sections does not start with .qvb2_asm"
[ "$(sed -n 2p "$work/sections.out")" = ".qvb2 start" ] || fail "no text form after .qvb2_asm"
tail -n 4 "$work/sections.out" > "$work/sections.tail"
printf '%s\n' '".qvb2_code 231 " 4 0 text' '".qvb2_code 232 " 4 0 text' '"" 4 4 data' '".qvb2_code 233 " 4 0 text' \
  > "$work/sections.expected"
cmp "$work/sections.tail" "$work/sections.expected" || fail "sections: $(cat "$work/sections.tail")"
if "$tool" sections "$work/bad.txt" 2>"$work/err" >/dev/null; then fail "sections of text accepted"; fi
echo "vesk-qvb2: all checks passed"
