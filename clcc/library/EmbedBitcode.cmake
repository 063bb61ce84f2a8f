# Writes a C++ source that embeds a bitcode file in read-only data as a u32 little-endian size followed by the bytes:
#   cmake -DINPUT=<file.bc> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedBitcode.cmake
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
math(EXPR _b0 "${_size} & 255")
math(EXPR _b1 "(${_size} >> 8) & 255")
math(EXPR _b2 "(${_size} >> 16) & 255")
math(EXPR _b3 "(${_size} >> 24) & 255")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n"
  "extern \"C\" alignas(4) const uint8_t ${SYMBOL}[] = {\n${_b0},${_b1},${_b2},${_b3},\n${_bytes}\n};\n")
