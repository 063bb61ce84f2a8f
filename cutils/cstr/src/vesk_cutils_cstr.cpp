/*
 * Bounded string functions and the locale-free formatter behind cutils_cstr_snprintf.
 */
#include "cutils_cstr.h"

#include <limits.h>
#include <string.h>

#include "cutilsp_fatal.h"

/* Fatal messages carry this location, so that a report names the same place in every build. */
#define CUTILSP_CSTR_FILE "cutils/cstr/src/vesk_cutils_cstr.cpp"

extern "C" size_t cutils_cstr_len(const char *string, size_t limit) {
  const void *nul = memchr(string, 0, limit);
  return nul ? (size_t)((const char *)nul - string) : limit;
}

extern "C" int cutils_cstr_strncmp(const char *a, const char *b, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    unsigned char ca = (unsigned char)a[i];
    unsigned char cb = (unsigned char)b[i];
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      break;
  }
  return 0;
}

extern "C" char *cutils_cstr_strchr(const char *string, int character) {
  const unsigned char wanted = (unsigned char)character;
  for (const char *p = string;; ++p) {
    if ((unsigned char)*p == wanted)
      return (char *)p;
    if (*p == 0)
      return NULL;
  }
}

extern "C" char *cutils_cstr_strncpy(char *destination, size_t destination_size, const char *source,
                                     size_t source_limit) {
  size_t n = cutils_cstr_len(source, source_limit);
  size_t bytes = n < source_limit ? n + 1 : n;
  if (destination_size < bytes) {
    /* Only the characters within the limit are known to be readable. */
    int shown = n < (size_t)INT_MAX ? (int)n : INT_MAX;
    cutilsp_fatal(CUTILSP_CSTR_FILE, 1482, "cutils_cstr_strncpy",
                  "The destination buffer is not big enough to copy \"%.*s\"", shown, source);
  }
  memcpy(destination, source, bytes);
  return destination;
}

extern "C" char *cutils_cstr_strncat(char *destination, size_t destination_size, const char *source,
                                     size_t source_limit) {
  if (destination_size == 0)
    cutilsp_fatal(CUTILSP_CSTR_FILE, 1412, "cutils_cstr_strncat",
                  "destination buffer size can't be zero.");
  if (destination == NULL)
    cutilsp_fatal(CUTILSP_CSTR_FILE, 1417, "cutils_cstr_strncat", "destination can't be NULL.");
  size_t existing = cutils_cstr_len(destination, destination_size);
  if (existing == destination_size)
    cutilsp_fatal(CUTILSP_CSTR_FILE, 1425, "cutils_cstr_strncat",
                  "The destination buffer does not have terminating nul-character.");
  size_t appended = cutils_cstr_len(source, source_limit);
  if (destination_size - existing < appended + 1)
    cutilsp_fatal(CUTILSP_CSTR_FILE, 1435, "cutils_cstr_strncat",
                  "The destination buffer is not big enough.");
  memcpy(destination + existing, source, appended);
  destination[existing + appended] = 0;
  return destination;
}

/* ---- Formatter ---------------------------------------------------------------------------- */

namespace {

enum : unsigned {
  FLAG_ALT = 1,   /* "#" */
  FLAG_ZERO = 2,  /* "0" */
  FLAG_LEFT = 4,  /* "-" */
  FLAG_SPACE = 8, /* " " */
  FLAG_PLUS = 16, /* "+" */
};

enum Length { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_Z, LEN_T };

struct Spec {
  unsigned flags;
  int32_t width;
  int32_t precision; /* negative when absent */
  Length length;
};

/* Output sink over a bounded buffer: stores while more than one byte of room is left, so that the
 * last byte stays free for the terminator, and counts everything. */
struct Sink {
  char *pos;
  size_t room;
  uint32_t count;

  void put(char c) {
    if (room > 1) {
      *pos++ = c;
      --room;
    }
    ++count;
  }
  void put_n(const char *text, size_t n) {
    size_t stored = room > 1 ? (n < room - 1 ? n : room - 1) : 0;
    if (stored) {
      memcpy(pos, text, stored);
      pos += stored;
      room -= stored;
    }
    count += (uint32_t)n;
  }
  void repeat(char c, int64_t n) {
    if (n <= 0)
      return;
    size_t stored = room > 1 ? ((uint64_t)n < room - 1 ? (size_t)n : room - 1) : 0;
    if (stored) {
      memset(pos, c, stored);
      pos += stored;
      room -= stored;
    }
    count += (uint32_t)n;
  }
};

/* Leading spaces, prefix, zeros, body, trailing zeros, trailing spaces: the shape every numeric
 * conversion prints. The width pads with zeros after the prefix when zero_pad, else with spaces. */
void emit_padded(Sink &sink, const Spec &spec, bool zero_pad, const char *prefix, size_t prefix_len,
                 int64_t zeros, const char *body, size_t body_len, int64_t trailing_zeros) {
  int64_t total = (int64_t)prefix_len + zeros + (int64_t)body_len + trailing_zeros;
  int64_t spaces = 0;
  if (spec.width > total) {
    if (zero_pad)
      zeros += spec.width - total;
    else
      spaces = spec.width - total;
  }
  if (!(spec.flags & FLAG_LEFT))
    sink.repeat(' ', spaces);
  sink.put_n(prefix, prefix_len);
  sink.repeat('0', zeros);
  sink.put_n(body, body_len);
  sink.repeat('0', trailing_zeros);
  if (spec.flags & FLAG_LEFT)
    sink.repeat(' ', spaces);
}

/* Digits of an integer or pointer conversion. The value 0 produces no digits; the precision (1 by
 * default) brings the zero back. */
void emit_integer(Sink &sink, const Spec &spec, uint64_t magnitude, unsigned base, bool upper,
                  const char *prefix, size_t prefix_len, int32_t precision, bool zero_pad) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char *digit_chars = upper ? kUpper : kLower;
  char digits[24];
  size_t n = 0;
  for (; magnitude != 0; magnitude /= base)
    digits[sizeof(digits) - 1 - n++] = digit_chars[magnitude % base];
  int64_t zeros = (int64_t)precision - (int64_t)n;
  emit_padded(sink, spec, zero_pad, prefix, prefix_len, zeros > 0 ? zeros : 0,
              digits + sizeof(digits) - n, n, 0);
}

/* Decimal digits of M * 2^e for e >= 0, exactly, into the end of text; returns the digit count.
 * M < 2^53 and e <= 971, so the product fits in 34 words of 32 bits. */
size_t exact_integer_digits(uint64_t mantissa, int exponent, char *text_end) {
  uint32_t words[36] = {0};
  int word_count = exponent / 32 + 3;
  unsigned shift = (unsigned)exponent % 32;
  int base = exponent / 32;
  unsigned __int128 shifted = (unsigned __int128)mantissa << shift;
  words[base] = (uint32_t)shifted;
  words[base + 1] = (uint32_t)(shifted >> 32);
  words[base + 2] = (uint32_t)(shifted >> 64);
  while (word_count > 0 && words[word_count - 1] == 0)
    --word_count;
  size_t n = 0;
  do {
    /* Divide by 10^9 and print the nine-digit remainder. */
    uint64_t remainder = 0;
    for (int i = word_count - 1; i >= 0; --i) {
      uint64_t cur = (remainder << 32) | words[i];
      words[i] = (uint32_t)(cur / 1000000000u);
      remainder = cur % 1000000000u;
    }
    while (word_count > 0 && words[word_count - 1] == 0)
      --word_count;
    for (int d = 0; d < 9 && (word_count > 0 || remainder != 0 || d == 0); ++d) {
      *--text_end = (char)('0' + remainder % 10);
      remainder /= 10;
      ++n;
    }
  } while (word_count > 0);
  return n;
}

/* Generated text of the fixed-point conversion: integer digits, point and fraction digits, built
 * from the right. Long enough for the integer part of DBL_MAX and the 1074 fraction digits that the
 * smallest subnormal can generate. */
constexpr size_t kFixedTextSize = 1536;

void emit_fixed(Sink &sink, const Spec &spec, double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  const bool negative = (bits >> 63) != 0;
  const unsigned biased = (unsigned)(bits >> 52) & 0x7ff;
  const uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
  const int32_t precision = spec.precision < 0 ? 6 : spec.precision;

  char prefix = 0;
  if (negative)
    prefix = '-';
  else if (spec.flags & FLAG_PLUS)
    prefix = '+';
  else if (spec.flags & FLAG_SPACE)
    prefix = ' ';
  const size_t prefix_len = prefix ? 1 : 0;

  if (biased == 0x7ff) {
    emit_padded(sink, spec, false, &prefix, prefix_len, 0, fraction == 0 ? "inf" : "nan", 3, 0);
    return;
  }

  uint64_t m = biased ? fraction | (UINT64_C(1) << 52) : fraction;
  const int e = (biased ? (int)biased : 1) - 1075;
  int64_t d = 0;

  char text[kFixedTextSize];
  char *const text_end = text + sizeof(text);
  char *p = text_end;
  int64_t trailing_zeros;

  if (e >= 0) {
    /* An integer: print its exact decimal expansion. */
    if (precision > 0 || (spec.flags & FLAG_ALT))
      *--p = '.';
    p -= exact_integer_digits(m, e, p);
    trailing_zeros = precision;
  } else {
    /* Halve e times, multiplying by ten whenever an odd M would lose a bit and still has room;
     * the bits that are lost anyway are summed and added back as a correction. */
    uint32_t loss = 0;
    for (int i = 0; i < -e; ++i) {
      if ((m & 1) && m <= UINT64_C(0x1999999999999999)) {
        m *= 10;
        --d;
      }
      if (m & 1) {
        int lz = __builtin_clzll(m);
        if (lz < 32)
          loss += UINT32_C(1) << lz;
      }
      m >>= 1;
    }
    m += ((uint32_t)(m >> 48) * 3u * loss) >> 17;
    if (d < -(int64_t)precision) {
      int64_t k = -(int64_t)precision - d;
      d = -(int64_t)precision;
      if (k >= 20) {
        m = 0;
      } else {
        uint64_t scale = 1;
        for (int64_t i = 0; i < k; ++i)
          scale *= 10;
        uint64_t q = m / scale;
        uint64_t r = m % scale;
        m = q + (r + (q % 2) > scale / 2 ? 1 : 0); /* half to even */
      }
    }
    /* Positions from -precision upward; those below min(d, 0) are zeros printed afterwards. */
    int64_t pos = d < 0 ? d : 0;
    trailing_zeros = pos + precision;
    for (;; ++pos) {
      if (pos == 0 && (precision > 0 || (spec.flags & FLAG_ALT)))
        *--p = '.';
      if (pos >= 1 && m == 0)
        break;
      if (pos < d) {
        *--p = '0';
      } else {
        *--p = (char)('0' + m % 10);
        m /= 10;
        ++d;
      }
    }
  }
  emit_padded(sink, spec, (spec.flags & FLAG_ZERO) != 0, &prefix, prefix_len, 0, p,
              (size_t)(text_end - p), trailing_zeros);
}

/* Reads a signed integer argument of the given length; false for a length "d" does not take.
 * "l", "z" and "t" take long, size_t and ptrdiff_t at the host's width (64 bits here), so that the
 * callers' arguments are read whole; on a 32-bit processor they are the width of int. */
bool read_signed(Length length, va_list &args, int64_t *value) {
  switch (length) {
  case LEN_NONE: *value = va_arg(args, int); return true;
  case LEN_HH: *value = (signed char)va_arg(args, int); return true;
  case LEN_H: *value = (short)va_arg(args, int); return true;
  case LEN_L: *value = va_arg(args, long); return true;
  case LEN_LL: *value = va_arg(args, long long); return true;
  case LEN_T: *value = va_arg(args, ptrdiff_t); return true;
  case LEN_Z: return false;
  }
  return false;
}

bool read_unsigned(Length length, va_list &args, uint64_t *value) {
  switch (length) {
  case LEN_NONE: *value = va_arg(args, unsigned int); return true;
  case LEN_HH: *value = (unsigned char)va_arg(args, unsigned int); return true;
  case LEN_H: *value = (unsigned short)va_arg(args, unsigned int); return true;
  case LEN_L: *value = va_arg(args, unsigned long); return true;
  case LEN_LL: *value = va_arg(args, unsigned long long); return true;
  case LEN_Z: *value = va_arg(args, size_t); return true;
  case LEN_T: return false;
  }
  return false;
}

/* Stores the count through a pointer of the type the length names ("l", "z", "t" at host width). */
bool store_count(Length length, va_list &args, uint32_t count) {
  switch (length) {
  case LEN_NONE: *va_arg(args, int *) = (int)count; return true;
  case LEN_L: *va_arg(args, long *) = (long)count; return true;
  case LEN_Z: *va_arg(args, size_t *) = count; return true;
  case LEN_T: *va_arg(args, ptrdiff_t *) = (ptrdiff_t)count; return true;
  case LEN_LL: *va_arg(args, long long *) = (long long)count; return true;
  case LEN_HH:
  case LEN_H: return false;
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* Formats one conversion that starts after the "%". Advances fmt past it; false when the
 * conversion is not supported. */
bool format_spec(Sink &sink, const char *&fmt, va_list &args) {
  Spec spec = {0, 0, -1, LEN_NONE};

  for (;; ++fmt) {
    unsigned flag = 0;
    switch (*fmt) {
    case ' ': flag = FLAG_SPACE; break;
    case '#': flag = FLAG_ALT; break;
    case '+': flag = FLAG_PLUS; break;
    case '-': flag = FLAG_LEFT; break;
    case '0': flag = FLAG_ZERO; break;
    }
    if (!flag)
      break;
    spec.flags |= flag;
  }

  if (*fmt == '*') {
    spec.width = va_arg(args, int);
    ++fmt;
  } else {
    /* A width that would overflow stops at INT32_MAX before its last digit, which then fails as a
     * conversion letter. */
    while (is_digit(*fmt)) {
      if (spec.width > 214748363) {
        spec.width = INT32_MAX;
        break;
      }
      spec.width = spec.width * 10 + (*fmt++ - '0');
    }
  }

  if (*fmt == '.') {
    ++fmt;
    if (*fmt == '*') {
      spec.precision = va_arg(args, int);
      ++fmt;
    } else {
      bool minus = *fmt == '-';
      if (minus)
        ++fmt;
      uint32_t digits = 0;
      while (is_digit(*fmt))
        digits = digits * 10u + (uint32_t)(*fmt++ - '0');
      spec.precision = (int32_t)(minus ? 0u - digits : digits);
    }
    if (spec.precision < 0)
      spec.precision = -1;
  }

  if (fmt[0] == 'h') {
    spec.length = fmt[1] == 'h' ? LEN_HH : LEN_H;
    fmt += spec.length == LEN_HH ? 2 : 1;
  } else if (fmt[0] == 'l') {
    spec.length = fmt[1] == 'l' ? LEN_LL : LEN_L;
    fmt += spec.length == LEN_LL ? 2 : 1;
  } else if (fmt[0] == 'z') {
    spec.length = LEN_Z;
    ++fmt;
  } else if (fmt[0] == 't') {
    spec.length = LEN_T;
    ++fmt;
  }

  if (spec.width < 0) {
    spec.flags |= FLAG_LEFT;
    spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
  }
  if (spec.flags & FLAG_PLUS)
    spec.flags &= ~FLAG_SPACE;
  if (spec.flags & FLAG_LEFT)
    spec.flags &= ~FLAG_ZERO;

  const char letter = *fmt;
  if (letter == 0)
    return false; /* a conversion cut off by the end of the format */
  ++fmt;
  const bool has_precision = spec.precision >= 0;
  switch (letter) {
  case 'd':
  case 'i': {
    int64_t value;
    if (!read_signed(spec.length, args, &value))
      return false;
    const char *prefix = value < 0                     ? "-"
                         : (spec.flags & FLAG_PLUS)    ? "+"
                         : (spec.flags & FLAG_SPACE)   ? " "
                                                       : "";
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    emit_integer(sink, spec, magnitude, 10, false, prefix, *prefix ? 1 : 0,
                 has_precision ? spec.precision : 1, !has_precision && (spec.flags & FLAG_ZERO));
    return true;
  }
  case 'u':
  case 'x':
  case 'X':
  case 'o': {
    uint64_t value;
    if (!read_unsigned(spec.length, args, &value))
      return false;
    const bool alt = (spec.flags & FLAG_ALT) != 0;
    int32_t precision = has_precision ? spec.precision : 1;
    const char *prefix = "";
    unsigned base = 10;
    if (letter == 'o') {
      base = 8;
      if (alt) {
        prefix = "0";
        if (!has_precision)
          precision = 0;
        else if (precision > 0)
          --precision;
      }
    } else if (letter != 'u') {
      base = 16;
      if (alt && value != 0)
        prefix = letter == 'x' ? "0x" : "0X";
    }
    emit_integer(sink, spec, value, base, letter == 'X', prefix, strlen(prefix), precision,
                 !has_precision && (spec.flags & FLAG_ZERO));
    return true;
  }
  case 'c': {
    if (spec.length != LEN_NONE)
      return false;
    char c = (char)va_arg(args, int);
    emit_padded(sink, spec, false, "", 0, 0, &c, 1, 0);
    return true;
  }
  case 's': {
    if (spec.length != LEN_NONE)
      return false;
    const char *s = va_arg(args, const char *);
    size_t len = has_precision ? cutils_cstr_len(s, (size_t)spec.precision) : strlen(s);
    emit_padded(sink, spec, false, "", 0, 0, s, len, 0);
    return true;
  }
  case 'p': {
    if (spec.length != LEN_NONE)
      return false;
    uintptr_t address = (uintptr_t)va_arg(args, void *);
    emit_integer(sink, spec, address, 16, false, "0x", 2, has_precision ? spec.precision : 8,
                 false);
    return true;
  }
  case 'f':
    emit_fixed(sink, spec, va_arg(args, double));
    return true;
  case 'n':
    return store_count(spec.length, args, sink.count);
  default:
    return false;
  }
}

} // namespace

extern "C" int32_t cutils_cstr_vsnprintf(char *buffer, size_t size, const char *format,
                                         va_list args) {
  Sink sink = {buffer, size, 0};
  va_list ap;
  va_copy(ap, args);
  int32_t result = 0;
  const char *fmt = format;
  while (*fmt) {
    if (*fmt != '%') {
      const char *run = fmt;
      while (*fmt && *fmt != '%')
        ++fmt;
      sink.put_n(run, (size_t)(fmt - run));
      continue;
    }
    ++fmt;
    if (*fmt == '%') {
      sink.put('%');
      ++fmt;
      continue;
    }
    if (!format_spec(sink, fmt, ap)) {
      result = -1;
      break;
    }
  }
  va_end(ap);
  if (size != 0)
    *sink.pos = 0;
  return result < 0 ? result : (int32_t)sink.count;
}

extern "C" int32_t cutils_cstr_snprintf(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = cutils_cstr_vsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}
