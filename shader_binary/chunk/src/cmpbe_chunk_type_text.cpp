// The one-line TYPE text, printed by one walk over the field table.

#include "cmpbe_chunk_type_text.h"

#include "cmpbe_chunk_table.h"
#include "cmpbep_chunk_fields.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <strings.h>

using namespace cmpbep;

// Exactly sixteen nulls: eleven uses and one single nullptr cover the 177 indices from 15 to 191,
// which puts the first keyword at 192.
#define CMPBE_NO_TEXT_16                                                                                              \
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,         \
      nullptr, nullptr, nullptr, nullptr

// The index is the token's identity, so entries cannot move. From 192 on, every entry must be
// non-null and start with "qvb2_", because tokenOf skips five characters without looking.
extern "C" const char *const cmpbe_type_text_tokens[CMPBE_TYPE_TEXT_TOKEN_COUNT] = {
    /* 0 */ "INVALID:eof", "INVALID:unknown", "INVALID:lit_float", "INVALID:lit_int",
    /* 4 */ "INVALID:lit_swz", "INVALID:lit_cmb", "INVALID:varref", "INVALID:id",
    /* 8 */ "INVALID:atstring", "INVALID:meta", "INVALID:labeldef", "INVALID:labelref",
    /* 12: no text */ nullptr,
    /* 13 */ "=", ",",
    /* 15 to 191: no text */
    CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16,
    CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, CMPBE_NO_TEXT_16, nullptr,
    /* 192 */ "qvb2_address_space", "qvb2_private", "qvb2_global", "qvb2_local",
    /* 196 */ "qvb2_constant", "qvb2_array_size", "qvb2_aux_qualifier", "qvb2_component",
    /* 200 */ "qvb2_flags", "qvb2_instance_name", "qvb2_is_row_major", "qvb2_kind",
    /* 204 */ "qvb2_uniform_buffer", "qvb2_storage_block", "qvb2_input_block", "qvb2_output_block",
    /* 208 */ "qvb2_layout", "qvb2_location", "qvb2_major_stride", "qvb2_name",
    /* 212 */ "qvb2_nof_columns", "qvb2_nof_members", "qvb2_offset", "qvb2_precision",
    /* 216 */ "qvb2_unknown", "qvb2_highp", "qvb2_mediump", "qvb2_lowp",
    /* 220 */ "qvb2_scalar_size", "qvb2_8", "qvb2_16", "qvb2_32",
    /* 224 */ "qvb2_64", "qvb2_scalar_type", "qvb2_float", "qvb2_sint",
    /* 228 */ "qvb2_uint", "qvb2_bool", "qvb2_semantics", "qvb2_stride",
    /* 232 */ "qvb2_tpac", "qvb2_tpar", "qvb2_tpge", "qvb2_tpib",
    /* 236 */ "qvb2_tpma", "qvb2_tppo", "qvb2_tppr", "qvb2_tppw",
    /* 240 */ "qvb2_tpqu", "qvb2_tpsa", "qvb2_tpse", "qvb2_tpst",
    /* 244 */ "qvb2_type", "qvb2_type_name", "qvb2_vector_size",};

namespace {

const uint32_t kFirstKey = 192;
const size_t kPrefixLength = 5; // "qvb2_"

// The token whose text is "qvb2_" and word, compared without case: field names, tag names and value names all
// find their token this way. CMPBE_TYPE_TEXT_TOKEN_COUNT when there is none.
// The words are searched in an index sorted without case, made once: every key of every type record asks.
uint32_t tokenOf(const char *word) {
  constexpr uint32_t kCount = CMPBE_TYPE_TEXT_TOKEN_COUNT - kFirstKey;
  // A function-local static is initialised once, even with several threads calling. It sorts token
  // indices rather than strings, so a hit yields the index directly.
  static const std::array<uint32_t, kCount> sorted = [] {
    std::array<uint32_t, kCount> order{};
    for (uint32_t i = 0; i < kCount; ++i)
      order[i] = kFirstKey + i;
    std::stable_sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) {
      return strcasecmp(cmpbe_type_text_tokens[a] + kPrefixLength, cmpbe_type_text_tokens[b] + kPrefixLength) < 0;
    });
    return order;
  }();
  // Search and sort must use the same caseless order, or existing words would be missed.
  const uint32_t *found = std::lower_bound(sorted.begin(), sorted.end(), word, [](uint32_t index, const char *w) {
    return strcasecmp(cmpbe_type_text_tokens[index] + kPrefixLength, w) < 0;
  });
  // lower_bound returns the nearest place even without a match: INVALID lands on is_row_major. The
  // second comparison turns that into "not found".
  if (found == sorted.end() || strcasecmp(cmpbe_type_text_tokens[*found] + kPrefixLength, word) != 0)
    return CMPBE_TYPE_TEXT_TOKEN_COUNT;
  return *found;
}

// "key = "
void putKey(std::string &text, const char *field) {
  cmpbe_type_text_put_token(text, tokenOf(field), " ");
  cmpbe_type_text_put_token(text, CMPBE_TYPE_TEXT_TOKEN_EQUALS, " ");
}

void putString(std::string &text, const cmpbe_chunk_STRI *string) {
  // The bytes follow '@' without quotes or escapes, and their number comes from size, not from a
  // terminator. A missing string prints as a bare '@'.
  text += '@';
  if (string && string->data)
    text.append(reinterpret_cast<const char *>(string->data), string->size);
}

// Declared early because putItem and putGroup call each other for nested types.
void putGroup(std::string &text, uint32_t id, const void *record);

// One field as one item. Items that print nothing (an absent optional, an empty member list) still stand between
// their separators.
void putItem(std::string &text, const cmpbe_chunk_tag_desc &desc, uint32_t i, const void *record) {
  const cmpbe_chunk_field &field = desc.fields[i];
  switch (field.kind) {
  case CMPBE_CHUNK_FIELD_UINT:
  case CMPBE_CHUNK_FIELD_SINT:
    putKey(text, field.name);
    cmpbe_type_text_put_number(text, loadMember(record, field.offset, field.record_width), false);
    break;
  case CMPBE_CHUNK_FIELD_BOOL:
    putKey(text, field.name);
    text += loadMember(record, field.offset, field.record_width) ? "true" : "false";
    break;
  case CMPBE_CHUNK_FIELD_ENUM: {
    putKey(text, field.name);
    uint32_t value = loadMember(record, field.offset, field.record_width);
    const cmpbe_chunk_enum &enumeration = *field.enumeration;
    // Flags with value 5 print as 0x5, while a scalar_size of 2 goes through the name "32" to
    // qvb2_32. A value above the maximum is never used as an index and leaves the key with nothing
    // after it.
    if (!enumeration.value_names)
      cmpbe_type_text_put_number(text, value, true); // flag sets
    else if (value <= enumeration.max)
      cmpbe_type_text_put_token(text, tokenOf(enumeration.value_names[value]), nullptr); // INVALID has no token
    break;
  }
  case CMPBE_CHUNK_FIELD_CHUNK:
    // Strings need a key, whereas other nested chunks are identified by the tag name that opens
    // their group. Both lie inside the parent record, hence an address and not a loaded pointer.
    if (field.tag == CMPBE_CHUNK_ID_STRI) {
      putKey(text, field.name);
      putString(text, static_cast<const cmpbe_chunk_STRI *>(memberAddress(record, field.offset)));
    } else {
      putGroup(text, field.tag, memberAddress(record, field.offset));
    }
    break;
  case CMPBE_CHUNK_FIELD_OPTIONAL:
    // The cast holds because the only optional chunk in a type record is the STRI instance_name of
    // TPIB.
    if (const auto *string = static_cast<const cmpbe_chunk_STRI *>(loadPointer(record, field.offset))) {
      putKey(text, field.name);
      putString(text, string);
    }
    break;
  case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
    const auto *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
    // Elements lie back to back as records, so the step is the record size, not the payload size.
    uint32_t stride = tagDesc(field.tag).record_size;
    for (uint32_t e = 0; e < arrayCount(record, field); ++e) {
      if (e)
        cmpbe_type_text_put_separated(text);
      putGroup(text, field.tag, elements + (size_t)e * stride);
    }
    break;
  }
  default: // no other kind of field occurs in a type
    break;
  }
}

void putGroup(std::string &text, uint32_t id, const void *record) {
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  // A TYPE holding a 32-bit TPPR prints as qvb2_type(qvb2_tppr(qvb2_scalar_size = qvb2_32)).
  cmpbe_type_text_put_token(text, tokenOf(desc.name), "(");
  bool first = true;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    // Skipped before the separator is written, so reserved bytes leave no stray comma.
    if (field.kind == CMPBE_CHUNK_FIELD_RESERVED)
      continue;
    if (field.kind == CMPBE_CHUNK_FIELD_UNION) {
      // The type kinds: the group of the set one, or nothing.
      for (uint32_t a = 0; a < field.union_info->alternative_count; ++a)
        if (const void *member = loadPointer(record, desc.fields[i + a].offset)) {
          // No separator is written here, which works because TYPE consists of its union alone.
          // With no alternative set the result is qvb2_type().
          putGroup(text, desc.fields[i + a].tag, member);
          break;
        }
      i += field.union_info->alternative_count - 1;
      continue;
    }
    if (!first)
      cmpbe_type_text_put_separated(text);
    first = false;
    putItem(text, desc, i, record);
  }
  text += ')';
}

} // namespace

int cmpbe_type_text_put_number(std::string &text, uint64_t value, bool hex) {
  // The longest output is 20 decimal digits or 18 characters of hex, so 24 leaves room for the
  // terminator.
  char digits[24];
  int length = std::snprintf(digits, sizeof digits, hex ? "0x%" PRIx64 : "%" PRIu64, value);
  text.append(digits, (size_t)length);
  return 1;
}

int cmpbe_type_text_put_token(std::string &text, uint32_t index, const char *suffix) {
  // An index without text, such as the "not found" result of tokenOf, adds nothing, but the suffix
  // is still written.
  if (index < CMPBE_TYPE_TEXT_TOKEN_COUNT && cmpbe_type_text_tokens[index])
    text += cmpbe_type_text_tokens[index];
  if (suffix)
    text += suffix;
  return 1;
}

int cmpbe_type_text_put_separated(std::string &text) {
  return cmpbe_type_text_put_token(text, CMPBE_TYPE_TEXT_TOKEN_COMMA, " ");
}

// Prints one member without its enclosing struct or block; a null member adds nothing and still
// returns 1.
int cmpbe_type_text_put_TPSE(std::string &text, const cmpbe_chunk_TPSE *member) {
  if (member)
    putGroup(text, CMPBE_CHUNK_ID_TPSE, member);
  return 1;
}

// Appends to the text without clearing it, so callers can place the type after other output. A
// null type leaves the text unchanged and also returns 1.
extern "C" int cmpbe_chunk_export_TYPE_local(std::string &text, const cmpbe_chunk_TYPE *type) {
  if (type)
    putGroup(text, CMPBE_CHUNK_ID_TYPE, type);
  return 1;
}
