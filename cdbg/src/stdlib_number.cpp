// Number parsing in the "C" locale and small bit and number helpers.
#include "stdlib_number.h"

#include "osu_sync.h"

#include <atomic>
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

// The "C" locale, created once and kept for the life of the process.
std::atomic<locale_t> cLocale{static_cast<locale_t>(0)};

locale_t numberLocale()
{
    locale_t locale = cLocale.load(std::memory_order_acquire);
    if (locale != static_cast<locale_t>(0))
        return locale;
    osup_mutex *mutex = osup_mutex_static_get(OSUP_STATIC_MUTEX_C_LOCALE);
    osup_mutex_lock(mutex);
    locale = cLocale.load(std::memory_order_relaxed);
    if (locale == static_cast<locale_t>(0)) {
        locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        cLocale.store(locale, std::memory_order_release);
    }
    osup_mutex_unlock(mutex);
    return locale;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Texts that the parsers answer with 0 and success without parsing: infinities and NaNs, and a
// hexadecimal prefix in base 16. Sets *end as the parse would.
bool takesShortcut(const char *text, char **end, int base)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0) {
        if (end != nullptr)
            *end = const_cast<char *>(text);
        return true;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (end != nullptr)
            *end = const_cast<char *>(p + 1);
        return true;
    }
    return false;
}

// Maps errno after a parse to the result; `value` is cleared where the result says so.
template <typename T> int parseResult(int error, const char *text, const char *end, T *value)
{
    if (error == 0)
        return 0;
    if (error == ERANGE)
        return 1;
    *value = 0;
    if (error == EINVAL && end == text)
        return 0;
    return 1;
}

constexpr uint8_t leadingZerosOfByte(unsigned byte)
{
    uint8_t count = 8;
    while (byte != 0) {
        byte >>= 1;
        --count;
    }
    return count;
}

struct ByteClzTable {
    uint8_t entries[256];
    constexpr ByteClzTable() : entries()
    {
        for (unsigned i = 0; i < 256; ++i)
            entries[i] = leadingZerosOfByte(i);
    }
};

constexpr ByteClzTable byteClz;

} // namespace

namespace {

// Parses with `parse` (strtol_l or strtoul_l) in the "C" locale; an unsigned parse refuses a minus sign,
// which the C library would silently negate.
template <typename T, typename Parse>
int parseInCLocale(T *value, const char *text, char **end, int base, Parse parse, bool refuseMinus)
{
    if (takesShortcut(text, end, base)) {
        *value = 0;
        return 0;
    }
    locale_t locale = numberLocale();
    char *parseEnd = const_cast<char *>(text);
    int error;
    if (locale == static_cast<locale_t>(0)) {
        *value = 0;
        error = ENODATA;
    } else {
        errno = 0;
        *value = parse(text, &parseEnd, base, locale);
        error = errno;
    }
    if (end != nullptr)
        *end = parseEnd;
    if (refuseMinus) {
        const char *first = text;
        while (isBlank(*first))
            ++first;
        if (*first == '-') {
            *value = 0;
            return 1;
        }
    }
    return parseResult(error, text, parseEnd, value);
}

} // namespace

extern "C" int stdlib_strtoul(unsigned long *value, const char *text, char **end, int base)
{
    return parseInCLocale(value, text, end, base, strtoul_l, true);
}

extern "C" int stdlib_strtol(long *value, const char *text, char **end, int base)
{
    return parseInCLocale(value, text, end, base, strtol_l, false);
}

extern "C" uint32_t stdlib_clz32(uint32_t value)
{
    if (value >> 24)
        return byteClz.entries[value >> 24];
    if (value >> 16)
        return 8 + byteClz.entries[value >> 16];
    if (value >> 8)
        return 16 + byteClz.entries[value >> 8];
    return 24 + byteClz.entries[value];
}

extern "C" uint32_t stdlib_clz64(uint64_t value)
{
    uint32_t high = static_cast<uint32_t>(value >> 32);
    if (high != 0)
        return stdlib_clz32(high);
    return 32 + stdlib_clz32(static_cast<uint32_t>(value));
}

extern "C" uint32_t stdlib_popcount32(uint32_t value)
{
    return static_cast<uint32_t>(__builtin_popcount(value));
}

extern "C" uint16_t stdlib_float_to_half(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    uint32_t exponent = (bits >> 23) & 0xff;
    uint32_t mantissa = bits & 0x7fffff;

    if (exponent == 0xff) {
        if (mantissa == 0)
            return sign | 0x7c00;
        // Keep the top payload bits and make sure the result stays a NaN.
        return static_cast<uint16_t>(sign | 0x7c00 | 0x200 | (mantissa >> 13));
    }
    int32_t halfExponent = static_cast<int32_t>(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return sign | 0x7c00;
    if (halfExponent <= 0) {
        // Subnormal or zero: shift the significand (with its hidden bit) into place, rounding to even.
        if (halfExponent < -10)
            return sign;
        uint32_t significand = mantissa | 0x800000;
        uint32_t shift = static_cast<uint32_t>(14 - halfExponent);
        uint32_t half = significand >> shift;
        uint32_t remainder = significand & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (half & 1)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    uint32_t remainder = mantissa & 0x1fff;
    // A carry out of the mantissa correctly steps the exponent, up to infinity.
    if (remainder > 0x1000 || (remainder == 0x1000 && (half & 1)))
        ++half;
    return static_cast<uint16_t>(sign | half);
}

extern "C" void stdlib_matrix4_identity(stdlib_matrix4 *matrix)
{
    for (int i = 0; i < 16; ++i)
        matrix->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    matrix->is_identity = 1;
    matrix->is_affine = 1;
}
