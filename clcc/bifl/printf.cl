// printf's formatter. The variadic entry (printf.ll) hands it the format and
// the argument area its caller laid out on the stack: every argument in a
// slot of 4 bytes (32-bit values, aligned to 4), 8 bytes (64-bit values and
// vectors of up to 8 bytes, aligned to 8) or a multiple of 16 bytes
// (larger vectors, aligned to 16); three-element vectors take the slot of
// four. Without double precision a float argument stays a float, and half,
// char and short arguments arrive promoted.
//
// The text goes into the launch's printf buffer: a header {size, write
// position} and the ring of size bytes (a power of two) from byte 8. The
// formatter measures the text, reserves its length with one atomic add on
// the write position, which counts on across laps, and writes it modulo the
// size; the runtime hands what lies between its read position and the
// write position to the application. A text longer than the ring, or a
// buffer without a valid size, is not written and printf answers -1.
//
// The text is glibc's for every OpenCL C conversion: floating-point values
// are converted exactly and rounded to nearest, ties to even. A vector
// conversion (%v4hlf) formats each element with the same flags, width and
// precision, separated by commas. A conversion the formatter does not
// accept (an unknown conversion, a vector without its length modifier, an
// argument past the end of the area) is copied into the text as it stands
// and takes no argument; a width or precision is capped at 2^31 - 1.

#include "bifl.h"

#define BIFL_FIELD_MAX 0x7fffffffu
// Integer part (up to 39 digits) and the exact fraction (up to 149) of a float.
#define BIFL_DECIMAL_DIGITS 192

typedef struct {
  global uchar *text; // null while measuring
  uint mask;
  uint start;
  ulong count;
} bifl_sink;

typedef struct {
  const private uchar *base;
  uint size;
  uint offset;
} bifl_args;

typedef struct {
  bool minus, plus, space, alt, zero;
  bool has_precision;
  uint width, precision;
  uint lanes;       // 1 for scalars
  uint length;      // 0 none, 1 hh, 2 h, 3 hl, 4 l
  uchar conversion;
} bifl_spec;

BIFL_HELPER void bifl_put(private bifl_sink *s, uchar c) {
  if (s->text)
    s->text[(s->start + (uint)s->count) & s->mask] = c;
  ++s->count;
}

BIFL_HELPER void bifl_put_n(private bifl_sink *s, uchar c, ulong n) {
  if (!s->text) {
    s->count += n;
    return;
  }
  for (ulong i = 0; i < n; ++i)
    bifl_put(s, c);
}

BIFL_HELPER void bifl_put_text(private bifl_sink *s, constant char *from, constant char *to) {
  for (; from != to; ++from)
    bifl_put(s, (uchar)*from);
}

// Starts a field whose prefix (sign, "0x") and Length characters follow:
// the spaces before it, the prefix and, zero-padded, the zeros after the
// prefix. Returns the spaces bifl_field_end puts after a left-justified field.
BIFL_HELPER ulong bifl_field_start(private bifl_sink *s, const private bifl_spec *spec, const private uchar *prefix,
                                   uint prefix_length, ulong length, bool zero_pad) {
  ulong used = prefix_length + length;
  ulong pad = spec->width > used ? spec->width - used : 0;
  zero_pad = zero_pad && !spec->minus;
  if (!spec->minus && !zero_pad)
    bifl_put_n(s, ' ', pad);
  for (uint i = 0; i < prefix_length; ++i)
    bifl_put(s, prefix[i]);
  if (zero_pad)
    bifl_put_n(s, '0', pad);
  return pad;
}

BIFL_HELPER void bifl_field_end(private bifl_sink *s, const private bifl_spec *spec, ulong pad) {
  if (spec->minus)
    bifl_put_n(s, ' ', pad);
}

// The next slot of an argument of Bytes bytes; false, consuming nothing,
// when the area ends before it.
BIFL_HELPER bool bifl_next_slot(private bifl_args *a, uint bytes, private uint *at) {
  uint slot = bytes <= 4u ? 4u : bytes <= 8u ? 8u : (bytes + 15u) & ~15u;
  uint align = slot > 16u ? 16u : slot;
  uint o = (a->offset + align - 1u) & ~(align - 1u);
  if (o < a->offset || o > a->size || a->size - o < slot)
    return false;
  *at = o;
  a->offset = o + slot;
  return true;
}

BIFL_HELPER ulong bifl_load(const private uchar *p, uint bytes) {
  ulong v = 0;
  for (uint i = 0; i < bytes; ++i)
    v |= (ulong)p[i] << (8u * i);
  return v;
}

// ---------------------------------------------------------------- integers

BIFL_HELPER void bifl_put_integer(private bifl_sink *s, const private bifl_spec *spec, ulong bits, uint bytes) {
  uchar c = spec->conversion;
  bool is_signed = c == 'd' || c == 'i';
  uint shift = 64u - 8u * bytes;
  bool negative = false;
  ulong magnitude = (bits << shift) >> shift;
  if (is_signed) {
    long v = (long)(bits << shift) >> shift;
    negative = v < 0;
    magnitude = negative ? (ulong)0 - (ulong)v : (ulong)v;
  }
  uint base = c == 'o' ? 8u : (c == 'x' || c == 'X') ? 16u : 10u;
  char digit_a = c == 'X' ? 'A' : 'a';
  uchar digits[24];
  uint n = 0;
  for (ulong v = magnitude; v; v /= base) {
    uint d = (uint)(v % base);
    digits[n++] = (uchar)(d < 10u ? '0' + d : digit_a + (d - 10u));
  }
  // Zeros the precision asks for; precision 0 prints no digit for 0.
  ulong precision = spec->has_precision ? spec->precision : 1u;
  ulong zeros = precision > n ? precision - n : 0;
  if (c == 'o' && spec->alt && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
    zeros = 1;
  uchar prefix[2];
  uint prefix_length = 0;
  if (is_signed && (negative || spec->plus || spec->space))
    prefix[prefix_length++] = negative ? '-' : spec->plus ? '+' : ' ';
  if ((c == 'x' || c == 'X') && spec->alt && magnitude) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = c;
  }
  ulong pad = bifl_field_start(s, spec, prefix, prefix_length, zeros + n, spec->zero && !spec->has_precision);
  bifl_put_n(s, '0', zeros);
  while (n)
    bifl_put(s, digits[--n]);
  bifl_field_end(s, spec, pad);
}

// --------------------------------------------------- exact decimal digits

// The decimal digits of M x 2^E (M below 2^25, not 0): d[0..n) without a
// leading zero and the point, value = 0.d x 10^point.
BIFL_HELPER int bifl_decimal(uint m, int e, private uchar *d, private int *point) {
  uint w[5] = {0, 0, 0, 0, 0};  // the integer part, 32-bit words from the lowest
  uint f[5] = {0, 0, 0, 0, 0};  // the fraction, as f / 2^160
  if (e >= 0) {
    uint at = (uint)e / 32u, bit = (uint)e % 32u;
    w[at] = m << bit;
    if (bit && at + 1u < 5u)
      w[at + 1u] = m >> (32u - bit);
  } else {
    uint k = (uint)-e;
    uint whole = k < 32u ? m >> k : 0u;
    uint fraction = k < 32u ? m & ((1u << k) - 1u) : m;
    w[0] = whole;
    uint s = 160u - k, at = s / 32u, bit = s % 32u;
    f[at] = fraction << bit;
    if (bit && at + 1u < 5u)
      f[at + 1u] = fraction >> (32u - bit);
  }
  uchar reversed[40];
  int whole_digits = 0;
  for (;;) {
    bool any = false;
    ulong rest = 0;
    for (int i = 4; i >= 0; --i) {
      ulong cur = (rest << 32) | w[i];
      w[i] = (uint)(cur / 10u);
      rest = cur % 10u;
      any |= w[i] != 0u;
    }
    if (!any && rest == 0u)
      break;
    reversed[whole_digits++] = (uchar)rest;
    if (!any)
      break;
  }
  int n = 0;
  for (int i = whole_digits; i > 0; --i)
    d[n++] = reversed[i - 1];
  *point = whole_digits;
  bool fraction_left = false;
  for (int i = 0; i < 5; ++i)
    fraction_left |= f[i] != 0u;
  while (fraction_left) {
    bool any = false;
    ulong carry = 0;
    for (int i = 0; i < 5; ++i) {
      ulong cur = (ulong)f[i] * 10u + carry;
      f[i] = (uint)cur;
      carry = cur >> 32;
      any |= f[i] != 0u;
    }
    if (n == 0 && carry == 0u)
      --*point; // a leading zero of the fraction
    else
      d[n++] = (uchar)carry;
    fraction_left = any;
  }
  return n;
}

BIFL_HELPER uchar bifl_digit(const private uchar *d, int n, long i) { return i >= 0 && i < n ? d[i] : 0; }

// Rounds d[0..n) to its first Keep digits, ties to even; the count left.
BIFL_HELPER int bifl_round(private uchar *d, int n, long keep, private int *point) {
  if (keep >= n)
    return n;
  if (keep < 0)
    return 0;
  int k = (int)keep;
  bool up = d[k] > 5;
  if (d[k] == 5) {
    bool rest = false;
    for (int i = k + 1; i < n; ++i)
      rest |= d[i] != 0;
    up = rest || (k > 0 && (d[k - 1] & 1));
  }
  if (!up)
    return k;
  int i = k - 1;
  while (i >= 0 && d[i] == 9)
    --i;
  if (i < 0) {
    d[0] = 1;
    ++*point;
    return 1;
  }
  ++d[i];
  return i + 1;
}

// ---------------------------------------------------------- floating point

typedef struct {
  uint kind; // 0 zero, 1 finite, 2 infinity, 3 NaN
  bool negative;
  uint m;
  int e;
} bifl_float;

BIFL_HELPER bifl_float bifl_decode(ulong bits, uint bytes) {
  bifl_float v;
  uint mantissa_bits = bytes == 2u ? 10u : 23u;
  uint exponent_mask = bytes == 2u ? 0x1fu : 0xffu;
  int bias = bytes == 2u ? 25 : 150;
  v.negative = (bits >> (8u * bytes - 1u)) & 1u;
  uint exponent = (uint)(bits >> mantissa_bits) & exponent_mask;
  uint mantissa = (uint)bits & ((1u << mantissa_bits) - 1u);
  v.m = mantissa;
  v.e = 1 - bias;
  if (exponent == exponent_mask)
    v.kind = mantissa ? 3u : 2u;
  else if (exponent == 0u)
    v.kind = mantissa ? 1u : 0u;
  else {
    v.kind = 1u;
    v.m = mantissa | (1u << mantissa_bits);
    v.e = (int)exponent - bias;
  }
  return v;
}

// The digits of a %f body: the integer part, the point, Precision digits.
BIFL_HELPER void bifl_fixed_body(private bifl_sink *s, const private uchar *d, int n, int point, ulong precision,
                                 bool point_always) {
  if (point <= 0)
    bifl_put(s, '0');
  for (int i = 0; i < point; ++i)
    bifl_put(s, (uchar)('0' + bifl_digit(d, n, i)));
  if (precision || point_always)
    bifl_put(s, '.');
  for (ulong i = 0; i < precision; ++i) {
    long at = (long)point + (long)i;
    if (at >= n) {
      bifl_put_n(s, '0', precision - i);
      break;
    }
    bifl_put(s, (uchar)('0' + bifl_digit(d, n, at)));
  }
}

// The digits of a %e body: one digit, the point, Precision digits, the exponent.
BIFL_HELPER void bifl_exponent_body(private bifl_sink *s, const private uchar *d, int n, int exponent,
                                    ulong precision, bool point_always, bool upper) {
  bifl_put(s, (uchar)('0' + bifl_digit(d, n, 0)));
  if (precision || point_always)
    bifl_put(s, '.');
  for (ulong i = 0; i < precision; ++i) {
    if ((long)i + 1 >= n) {
      bifl_put_n(s, '0', precision - i);
      break;
    }
    bifl_put(s, (uchar)('0' + bifl_digit(d, n, (long)i + 1)));
  }
  bifl_put(s, upper ? 'E' : 'e');
  bifl_put(s, exponent < 0 ? '-' : '+');
  uint x = exponent < 0 ? (uint)-exponent : (uint)exponent;
  if (x >= 100u)
    bifl_put(s, (uchar)('0' + x / 100u));
  bifl_put(s, (uchar)('0' + x / 10u % 10u));
  bifl_put(s, (uchar)('0' + x % 10u));
}

// The digits of a %a body after "0x": M x 2^E as 1.h...p±x, the fraction
// in 13 hexadecimal digits (a double's), rounded to the precision.
BIFL_HELPER void bifl_hex_body(private bifl_sink *s, const private bifl_spec *spec, const private bifl_float *v) {
  bool upper = spec->conversion == 'A';
  uint lead = 0;
  ulong fraction = 0;
  int exponent = 0;
  if (v->kind == 1u) {
    uint top = 0;
    while (v->m >> (top + 1u))
      ++top;
    exponent = v->e + (int)top;
    fraction = ((ulong)v->m << (52u - top)) & ((1ul << 52) - 1u);
    lead = 1;
  }
  uint digits = 13;
  if (spec->has_precision && spec->precision < 13u) {
    uint shift = 4u * (13u - spec->precision);
    ulong rest = fraction & ((1ul << shift) - 1u), middle = 1ul << (shift - 1u);
    fraction >>= shift;
    // Ties go to an even last digit, the leading one when no other is kept.
    uint last = spec->precision ? (uint)fraction : lead;
    if (rest > middle || (rest == middle && (last & 1u)))
      ++fraction;
    digits = spec->precision;
    if (fraction >> (4u * digits)) {
      fraction = 0;
      ++lead;
    }
  } else if (!spec->has_precision) {
    while (digits && !(fraction & 15u)) {
      fraction >>= 4;
      --digits;
    }
  }
  char digit_a = upper ? 'A' : 'a';
  bifl_put(s, (uchar)('0' + lead));
  ulong zeros = spec->has_precision && spec->precision > 13u ? spec->precision - 13u : 0u;
  if (digits || zeros || spec->alt)
    bifl_put(s, '.');
  for (uint i = digits; i > 0; --i) {
    uint h = (uint)(fraction >> (4u * (i - 1u))) & 15u;
    bifl_put(s, (uchar)(h < 10u ? '0' + h : digit_a + (h - 10u)));
  }
  bifl_put_n(s, '0', zeros);
  bifl_put(s, upper ? 'P' : 'p');
  bifl_put(s, exponent < 0 ? '-' : '+');
  uint x = exponent < 0 ? (uint)-exponent : (uint)exponent;
  uchar reversed[4];
  uint k = 0;
  do {
    reversed[k++] = (uchar)('0' + x % 10u);
    x /= 10u;
  } while (x);
  while (k)
    bifl_put(s, reversed[--k]);
}

// The body of a finite value's field, without its sign.
BIFL_HELPER void bifl_float_body(private bifl_sink *s, const private bifl_spec *spec, const private bifl_float *v) {
  uchar c = spec->conversion;
  if (c == 'a' || c == 'A') {
    bifl_hex_body(s, spec, v);
    return;
  }
  uchar d[BIFL_DECIMAL_DIGITS];
  int point = 1, n = 0;
  if (v->kind == 1u)
    n = bifl_decimal(v->m, v->e, d, &point);
  ulong precision = spec->has_precision ? spec->precision : 6u;
  bool upper = c == 'E' || c == 'G';
  if (c == 'f' || c == 'F') {
    n = bifl_round(d, n, (long)point + (long)precision, &point);
    bifl_fixed_body(s, d, n, point, precision, spec->alt);
    return;
  }
  if (c == 'e' || c == 'E') {
    n = bifl_round(d, n, (long)precision + 1, &point);
    bifl_exponent_body(s, d, n, n ? point - 1 : 0, precision, spec->alt, upper);
    return;
  }
  // %g: P significant digits, in the fixed form when the exponent lies in [-4, P).
  ulong significant = precision ? precision : 1u;
  n = bifl_round(d, n, (long)significant, &point);
  int exponent = n ? point - 1 : 0;
  if (!spec->alt)
    while (n > 0 && d[n - 1] == 0)
      --n;
  if ((long)exponent >= -4 && (long)exponent < (long)significant) {
    ulong digits = significant - 1u - (ulong)(long)exponent;
    if (!spec->alt) {
      long after = (long)n - (long)(n ? point : 1);
      digits = after > 0 ? (ulong)after : 0u;
    }
    bifl_fixed_body(s, d, n, n ? point : 1, digits, spec->alt);
  } else {
    ulong digits = significant - 1u;
    if (!spec->alt)
      digits = n > 1 ? (ulong)(n - 1) : 0u;
    bifl_exponent_body(s, d, n, exponent, digits, spec->alt, upper);
  }
}

BIFL_HELPER void bifl_put_float(private bifl_sink *s, const private bifl_spec *spec, ulong bits, uint bytes) {
  bifl_float v = bifl_decode(bits, bytes);
  uchar c = spec->conversion;
  bool upper = c == 'F' || c == 'E' || c == 'G' || c == 'A';
  uchar prefix[3];
  uint prefix_length = 0;
  if (v.negative || spec->plus || spec->space)
    prefix[prefix_length++] = v.negative ? '-' : spec->plus ? '+' : ' ';
  bool finite = v.kind < 2u;
  if (finite && (c == 'a' || c == 'A')) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = upper ? 'X' : 'x';
  }
  bifl_sink measure = {0, 0, 0, 0};
  if (finite)
    bifl_float_body(&measure, spec, &v);
  else
    measure.count = 3;
  ulong pad = bifl_field_start(s, spec, prefix, prefix_length, measure.count, spec->zero && finite);
  if (finite) {
    bifl_float_body(s, spec, &v);
  } else {
    constant char *word = v.kind == 2u ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
    bifl_put_text(s, word, word + 3);
  }
  bifl_field_end(s, spec, pad);
}

// ------------------------------------------------------ characters, text

BIFL_HELPER void bifl_put_field(private bifl_sink *s, const private bifl_spec *spec, constant char *text,
                                ulong length) {
  ulong pad = bifl_field_start(s, spec, 0, 0u, length, false);
  bifl_put_text(s, text, text + length);
  bifl_field_end(s, spec, pad);
}

BIFL_HELPER void bifl_put_string(private bifl_sink *s, const private bifl_spec *spec, uint address) {
  constant char *text = (constant char *)(size_t)address;
  if (!text) {
    // glibc's text for a null string, dropped whole when the precision cuts it.
    constant char *null_text = "(null)";
    bifl_put_field(s, spec, null_text, spec->has_precision && spec->precision < 6u ? 0u : 6u);
    return;
  }
  ulong length = 0;
  while ((!spec->has_precision || length < spec->precision) && text[length])
    ++length;
  bifl_put_field(s, spec, text, length);
}

BIFL_HELPER void bifl_put_char(private bifl_sink *s, const private bifl_spec *spec, uchar c) {
  ulong pad = bifl_field_start(s, spec, 0, 0u, 1u, false);
  bifl_put(s, c);
  bifl_field_end(s, spec, pad);
}

BIFL_HELPER void bifl_put_pointer(private bifl_sink *s, const private bifl_spec *spec, uint address) {
  if (!address) {
    constant char *nil = "(nil)";
    bifl_put_field(s, spec, nil, 5u);
    return;
  }
  bifl_spec hex = *spec;
  hex.conversion = 'x';
  hex.alt = true;
  hex.plus = hex.space = false;
  bifl_put_integer(s, &hex, address, 4u);
}

// ------------------------------------------------------------ the format

BIFL_HELPER uint bifl_number(constant char *private *p) {
  uint v = 0;
  while (**p >= '0' && **p <= '9') {
    uint d = (uint)(**p - '0');
    v = v > (BIFL_FIELD_MAX - d) / 10u ? BIFL_FIELD_MAX : v * 10u + d;
    ++*p;
  }
  return v;
}

BIFL_HELPER bool bifl_int_argument(private bifl_args *a, private int *value) {
  uint at;
  if (!bifl_next_slot(a, 4u, &at))
    return false;
  *value = (int)(uint)bifl_load(a->base + at, 4u);
  return true;
}

// Parses the conversion after a '%' at *P and formats its argument;
// false when the format does not accept it, *P then past what was read.
BIFL_HELPER bool bifl_conversion(private bifl_sink *s, constant char *private *p, private bifl_args *a) {
  bifl_spec spec = {false, false, false, false, false, false, 0u, 0u, 1u, 0u, 0};
  for (;; ++*p) {
    char c = **p;
    if (c == '-') spec.minus = true;
    else if (c == '+') spec.plus = true;
    else if (c == ' ') spec.space = true;
    else if (c == '#') spec.alt = true;
    else if (c == '0') spec.zero = true;
    else break;
  }
  if (**p == '*') {
    ++*p;
    int width;
    if (!bifl_int_argument(a, &width))
      return false;
    if (width < 0) {
      spec.minus = true;
      width = width == INT_MIN ? INT_MAX : -width;
    }
    spec.width = (uint)width;
  } else {
    spec.width = bifl_number(p);
  }
  if (**p == '.') {
    ++*p;
    spec.has_precision = true;
    if (**p == '*') {
      ++*p;
      int precision;
      if (!bifl_int_argument(a, &precision))
        return false;
      spec.has_precision = precision >= 0;
      spec.precision = precision >= 0 ? (uint)precision : 0u;
    } else {
      spec.precision = bifl_number(p);
    }
  }
  if (**p == 'v') {
    ++*p;
    spec.lanes = bifl_number(p);
    if (spec.lanes != 2u && spec.lanes != 3u && spec.lanes != 4u && spec.lanes != 8u && spec.lanes != 16u)
      return false;
  }
  if (**p == 'h') {
    ++*p;
    spec.length = 2u;
    if (**p == 'h') {
      ++*p;
      spec.length = 1u;
    } else if (**p == 'l') {
      ++*p;
      spec.length = 3u;
    }
  } else if (**p == 'l') {
    ++*p;
    spec.length = 4u;
  }
  spec.conversion = (uchar)**p;
  if (!spec.conversion)
    return false;
  ++*p;
  uchar c = spec.conversion;
  bool vector = spec.lanes > 1u;
  if (c == '%')
    return !vector && spec.length == 0u ? (bifl_put(s, '%'), true) : false;
  bool integer = c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
  bool floating = c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
  uint bytes;
  if (integer) {
    // Scalars narrower than an int arrive promoted and are cut back.
    bytes = spec.length == 1u ? 1u : spec.length == 2u ? 2u : spec.length == 4u ? 8u : 4u;
    if (vector ? spec.length == 0u : spec.length == 3u)
      return false;
  } else if (floating) {
    // A vector names its elements' type; a scalar is a float whatever its modifier.
    if (vector && spec.length != 2u && spec.length != 3u)
      return false;
    if (!vector && spec.length == 1u)
      return false;
    bytes = vector && spec.length == 2u ? 2u : 4u;
  } else if (c == 'c' || c == 's' || c == 'p') {
    if (vector || spec.length != 0u)
      return false;
    bytes = 1u;
  } else {
    return false;
  }
  // A vector's elements lie packed in its slot; a scalar fills a 32-bit word or, a long, two.
  uint slot_elements = spec.lanes == 3u ? 4u : spec.lanes;
  uint element_bytes = vector ? bytes : bytes == 8u ? 8u : 4u;
  uint at;
  if (!bifl_next_slot(a, element_bytes * slot_elements, &at))
    return false;
  for (uint lane = 0; lane < spec.lanes; ++lane) {
    if (lane)
      bifl_put(s, ',');
    ulong bits = bifl_load(a->base + at + lane * element_bytes, element_bytes);
    if (integer)
      bifl_put_integer(s, &spec, bits, bytes);
    else if (floating)
      bifl_put_float(s, &spec, bits, bytes);
    else if (c == 'c')
      bifl_put_char(s, &spec, (uchar)bits);
    else if (c == 's')
      bifl_put_string(s, &spec, (uint)bits);
    else
      bifl_put_pointer(s, &spec, (uint)bits);
  }
  return true;
}

BIFL_HELPER void bifl_format(private bifl_sink *s, constant char *format, const private uchar *args, uint size) {
  bifl_args a = {args, size, 0u};
  constant char *p = format;
  while (*p) {
    if (*p != '%') {
      bifl_put(s, (uchar)*p++);
      continue;
    }
    constant char *start = p++;
    bifl_args before = a;
    if (!bifl_conversion(s, &p, &a)) {
      a = before;
      bifl_put_text(s, start, p);
    }
  }
}

// printf's body: 0 when the text went into the buffer, -1 when it could not.
int __bifl_printf_format(constant char *format, const private uchar *args, uint size) {
  volatile global uint *header = (volatile global uint *)__get_printf_buffer();
  if (!header)
    return -1;
  uint ring = header[0];
  if (!ring || (ring & (ring - 1u)))
    return -1;
  bifl_sink measure = {0, 0, 0, 0};
  bifl_format(&measure, format, args, size);
  if (measure.count > ring)
    return -1;
  if (!measure.count)
    return 0;
  uint start = atomic_fetch_add_explicit((volatile global atomic_uint *)(header + 1), (uint)measure.count,
                                         memory_order_relaxed, memory_scope_device);
  bifl_sink write = {(global uchar *)(header + 2), ring - 1u, start, 0};
  bifl_format(&write, format, args, size);
  return 0;
}
