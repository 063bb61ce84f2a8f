//===- vesk_fuzz_bytes.h - A fuzzer's input read field by field -----------===//
//
// Every fuzz target turns libFuzzer's bytes into the choices of one input:
// a byte picks an operation, four bytes give an offset. Past the end of the
// input every field reads as zero, so a short input is still a whole one.
//
//===----------------------------------------------------------------------===//

#ifndef VESK_FUZZ_BYTES_H
#define VESK_FUZZ_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vesk_fuzz {

struct ByteReader {
  const uint8_t *Data;
  size_t Size;

  bool empty() const { return Size == 0; }

  /// The next sizeof(T) bytes in host (little-endian) order; bytes past the
  /// end of the input are zero.
  template <typename T> T take() {
    static_assert(std::is_integral<T>::value, "fields are integers");
    T Value = 0;
    size_t N = Size < sizeof(T) ? Size : sizeof(T);
    if (N)
      std::memcpy(&Value, Data, N);
    Data += N;
    Size -= N;
    return Value;
  }

  uint8_t next() { return take<uint8_t>(); }
};

} // namespace vesk_fuzz

#endif // VESK_FUZZ_BYTES_H
