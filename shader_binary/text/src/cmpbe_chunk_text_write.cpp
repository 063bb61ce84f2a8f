// The text writer: one walk over the field table renders any record as lines.

#include "cmpbep_text.h"

#include "../../chunk/src/cmpbep_chunk_fields.h"

#include <atomic>
#include <cstdio>
#include <cstring>

using namespace cmpbep;

namespace {

// Process-wide blob reference numbers: never reset, so numbers keep growing across containers.
std::atomic<uint32_t> nextBlobReference{CMPBE_CHUNK_TEXT_FIRST_BLOB_REFERENCE};

// Zero-length pieces never reach write_text, so an empty string or an empty path adds nothing and
// the callback sees at least one byte per call.
void emit(cmpbe_chunk_text &s, const char *text, size_t size) {
  if (size)
    s.write_text(text, (uint32_t)size);
}
void emit(cmpbe_chunk_text &s, const char *text) { emit(s, text, std::strlen(text)); }

// Prints the value as unsigned: a 32-bit -1 converted to uint32_t comes out as 4294967295. The
// longest result is ten digits plus the terminator, so 16 bytes are enough.
void emitNumber(cmpbe_chunk_text &s, uint32_t value) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%u", value);
  emit(s, digits, (size_t)n);
}

// The prefix is null while no name is on the path; only the separating space is written then.
void emitPath(cmpbe_chunk_text &s) {
  emit(s, s.prefix ? s.prefix : "", s.prefix_len);
  emit(s, " ", 1);
}

// "<path><name> <value>\n" for a value the caller has checked.
int fieldLine(cmpbe_chunk_text &s, const char *name, uint32_t value, const char *valueName) {
  // The name is on the path only while the line's head is written, so the path is back at the
  // enclosing block before the value is printed.
  if (int status = cmpbe_chunk_text_field_head(&s, name))
    return status;
  if (valueName)
    emit(s, valueName);
  else
    emitNumber(s, value);
  emit(s, "\n", 1);
  return kTextOk;
}

// Declared ahead because writeFields and writeChunk call each other, one level of recursion for
// each nested block.
int writeChunk(cmpbe_chunk_text &s, uint32_t id, const void *record, const char *name);

// The suffix tells an array element from a single value: "[]" gives "... for 'size'[]" in the
// message, "" leaves the bare name.
int rangeError(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, const char *suffix) {
  return textReport(s, kTextMalformed, "Trying to write a value larger than %s_MAX_VALUE_ALLOWED for '%s'%s",
                    field.enumeration->name, field.name, suffix);
}

// Gives each element a line of its own under the same name. An element above its enumeration's
// maximum ends the write, but the lines of the elements before it have already gone out.
int writeValueArray(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, const void *record, const char *name) {
  uint32_t count = arrayCount(record, field);
  const uint8_t *values = static_cast<const uint8_t *>(loadPointer(record, field.offset));
  for (uint32_t i = 0; i < count; ++i, values += field.record_width) {
    uint32_t value = loadMember(values, 0, field.record_width);
    // Scalar-size and scalar-type codes are written as numbers, checked against their enumeration.
    if (field.enumeration && value > field.enumeration->max)
      return rangeError(s, field, "[]");
    if (int status = fieldLine(s, name, value, nullptr))
      return status;
  }
  return kTextOk;
}

// Exactly one alternative of each union must be set; tested right after the block's start line, before its
// first field, as the binary writer tests it right after the tag.
int checkUnions(cmpbe_chunk_text &s, const cmpbe_chunk_tag_desc &desc, const void *record) {
  // Receives the number of set alternatives, which is what separates the two messages for a faulty
  // union.
  uint32_t set = 0;
  if (const cmpbe_chunk_union *faulty = faultyUnion(desc, record, &set))
    return textReport(s, kTextMalformed,
                      set == 0 ? "Union '%s' has no set block" : "Union '%s' has more than one field set", faulty->name);
  return kTextOk;
}

// Lines follow the order of the field table. The first status other than kTextOk ends the walk,
// and lines already handed to write_text are not taken back.
int writeFields(cmpbe_chunk_text &s, const cmpbe_chunk_tag_desc &desc, const void *record) {
  if (int status = checkUnions(s, desc, record))
    return status;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    // The dotted name goes on the path, while error messages use the plain field.name.
    FieldName name(field.name);
    int status = kTextOk;
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
    case CMPBE_CHUNK_FIELD_VERSION:
      status = fieldLine(s, name.c_str(), loadMember(record, field.offset, field.record_width), nullptr);
      break;
    case CMPBE_CHUNK_FIELD_BOOL: {
      uint32_t value = loadMember(record, field.offset, field.record_width);
      status = value > 1 ? textReport(s, kTextMalformed, "Trying to write a value larger than 1 for '%s'", field.name)
                         : fieldLine(s, name.c_str(), value, nullptr);
      break;
    }
    case CMPBE_CHUNK_FIELD_ENUM: {
      uint32_t value = loadMember(record, field.offset, field.record_width);
      const cmpbe_chunk_enum &enumeration = *field.enumeration;
      // This test has to come before the name lookup: enumValueName indexes value_names without a
      // bounds check of its own.
      if (value > enumeration.max)
        status = rangeError(s, field, "");
      else
        status = fieldLine(s, name.c_str(), value,
                           enumeration.value_names ? enumValueName(enumeration, value) : nullptr);
      break;
    }
    // Reserved members leave no line, so their contents do not show in the text.
    case CMPBE_CHUNK_FIELD_RESERVED:
      break;
    // The nested record lies inside this one, so its address is taken; the optional case below
    // loads a pointer instead, and a null pointer leaves no trace in the text.
    case CMPBE_CHUNK_FIELD_CHUNK:
      status = writeChunk(s, field.tag, memberAddress(record, field.offset), name.c_str());
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL:
      if (const void *member = loadPointer(record, field.offset))
        status = writeChunk(s, field.tag, member, name.c_str());
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      const uint8_t *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
      uint32_t count = arrayCount(record, field);
      // Elements lie back to back at the record size of their tag. The index is widened to size_t
      // before the multiplication so that a large offset is not cut to 32 bits.
      uint32_t stride = tagDesc(field.tag).record_size;
      for (uint32_t e = 0; e < count && status == kTextOk; ++e)
        status = writeChunk(s, field.tag, elements + (size_t)e * stride, name.c_str());
      break;
    }
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      status = writeValueArray(s, field, record, name.c_str());
      break;
    // The alternatives fill consecutive table entries starting at i. checkUnions has already made
    // sure that exactly one is set, so the first non-null pointer is the right one.
    case CMPBE_CHUNK_FIELD_UNION: {
      uint32_t alternatives = field.union_info->alternative_count;
      for (uint32_t a = 0; a < alternatives; ++a)
        if (const void *member = loadPointer(record, desc.fields[i + a].offset)) {
          status = writeChunk(s, desc.fields[i + a].tag, member, FieldName(desc.fields[i + a].name).c_str());
          break;
        }
      // Steps over the union's other entries; the loop's own ++i covers the last. With three
      // alternatives at i = 4, i becomes 6 here and the next field handled is 7.
      i += alternatives - 1;
      break;
    }
    }
    if (status != kTextOk)
      return status;
  }
  return kTextOk;
}

// A string's line holds its bytes as they are; a blob's line its size and reference number.
int writeBytesLine(cmpbe_chunk_text &s, uint32_t id, const void *record) {
  // String and blob records are both read through the STRI layout, so each such record must keep
  // its data and size members in the same places.
  const cmpbe_chunk_STRI &bytes = *static_cast<const cmpbe_chunk_STRI *>(record);
  emitPath(s);
  if (tagDesc(id).payload == CMPBE_CHUNK_PAYLOAD_STRING) {
    // A null data pointer is written as an empty string whatever the size says.
    emit(s, reinterpret_cast<const char *>(bytes.data), bytes.data ? bytes.size : 0);
  } else {
    // The atomic increment gives each blob its own number even when several threads write. Relaxed
    // order is enough because no other data is published through the counter.
    uint32_t reference = nextBlobReference.fetch_add(1, std::memory_order_relaxed);
    emitNumber(s, bytes.size);
    emit(s, " ", 1);
    emitNumber(s, reference);
    // Without a blob callback the line is still written and the number is still used up.
    if (s.write_blob)
      s.write_blob(bytes.data, bytes.size, reference);
  }
  emit(s, "\n", 1);
  return kTextOk;
}

// A failure inside the block returns at once, so a refused record has a start line but no stop
// line.
int writeChunk(cmpbe_chunk_text &s, uint32_t id, const void *record, const char *name) {
  if (int status = cmpbe_chunk_text_begin_block(&s, name))
    return status;
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  int status = desc.payload == CMPBE_CHUNK_PAYLOAD_FIELDS ? writeFields(s, desc, record) : writeBytesLine(s, id, record);
  if (status != kTextOk)
    return status;
  return cmpbe_chunk_text_end_block(&s, name);
}

int writeRecord(cmpbe_chunk_text *s, cmpbe_chunk_id id, const void *record, const char *name) {
  return record ? writeChunk(*s, id, record, name) : kTextOk;
}

} // namespace

extern "C" {

// The name is pushed first so that the start line already carries it: with ".qvb2" on the path,
// ".vehw" gives ".qvb2.vehw start".
int cmpbe_chunk_text_begin_block(cmpbe_chunk_text *state, const char *name) {
  if (int status = cmpbe_chunk_text_push_name(state, name))
    return status;
  emitPath(*state);
  emit(*state, "start\n");
  return kTextOk;
}

// Prints the stop line before popping, so it shows the same path as the start line. Only the
// length of the name is used, so it must match the one given to begin_block.
int cmpbe_chunk_text_end_block(cmpbe_chunk_text *state, const char *name) {
  emitPath(*state);
  emit(*state, "stop\n");
  return cmpbe_chunk_text_pop_name(state, (uint32_t)std::strlen(name));
}

// A failed push has been reported; the line is not written and the write fails with 2.
int cmpbe_chunk_text_field_head(cmpbe_chunk_text *state, const char *name) {
  if (int status = cmpbe_chunk_text_push_name(state, name))
    return status;
  emitPath(*state);
  return cmpbe_chunk_text_pop_name(state, (uint32_t)std::strlen(name));
}

void cmpbe_chunk_text_write_u32(cmpbe_chunk_text *state, uint32_t value) { emitNumber(*state, value); }

void cmpbe_text_write_path(cmpbe_chunk_text *state) { emitPath(*state); }

int cmpbe_chunk_text_write_QVB2(cmpbe_chunk_text *state, const cmpbe_chunk_QVB2 *root, const char *root_name) {
  return writeRecord(state, CMPBE_CHUNK_ID_QVB2, root, root_name);
}

// Ties each record type to its own tag id. The entry name is a separate argument because the
// exported names use two different prefixes.
#define CMPBE_TEXT_WRITER(T, entry)                                                                                   \
  int entry(cmpbe_chunk_text *state, const cmpbe_chunk_##T *record, const char *name) {                              \
    return writeRecord(state, CMPBE_CHUNK_ID_##T, record, name);                                                     \
  }
CMPBE_TEXT_WRITER(STRI, cmpbe_chunk_text_write_STRI)
CMPBE_TEXT_WRITER(UBUF, cmpbe_chunk_text_write_UBUF)
CMPBE_TEXT_WRITER(RLOC, cmpbe_chunk_text_write_RLOC)
CMPBE_TEXT_WRITER(RELO, cmpbe_text_write_RELO)
CMPBE_TEXT_WRITER(MTES, cmpbe_text_write_MTES)
CMPBE_TEXT_WRITER(TPGE, cmpbe_chunk_text_write_TPGE)
CMPBE_TEXT_WRITER(TYPE, cmpbe_chunk_text_write_TYPE)
CMPBE_TEXT_WRITER(TPSE, cmpbe_chunk_text_write_TPSE)
CMPBE_TEXT_WRITER(SSYM, cmpbe_chunk_text_write_SSYM)
CMPBE_TEXT_WRITER(EBIN, cmpbe_chunk_text_write_EBIN)
CMPBE_TEXT_WRITER(CMMN, cmpbe_chunk_text_write_CMMN)
CMPBE_TEXT_WRITER(CFRA, cmpbe_chunk_text_write_CFRA)

} // extern "C"
