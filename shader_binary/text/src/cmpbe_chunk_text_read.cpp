// The text reader: one walk over the field table reads any block back into its record.
//
// Every line is checked against the path the walk expects, so the first line that does not fit is reported by
// name. Numbers are refused when they do not fit their field, counts when the rest of the text cannot hold their
// elements, and TYPE blocks when they nest deeper than the binary reader allows.

#include "cmpbep_text.h"
#include "cmpbep_text_lexer.h"

#include "../../chunk/src/cmpbep_chunk_fields.h"

#include <llvm/ADT/APInt.h>
#include <llvm/ADT/StringRef.h>

#include <cstdio>
#include <cstring>

using namespace cmpbep;
using llvm::AsmToken;

namespace {

// How a block's start and stop lines are checked, and what a mismatch says.
enum class BlockForm {
  Named,    // a required sub-chunk: "Unexpected block type (was expecting .name)"
  Optional, // present when its start line matches; "Expected .name stop"
  Element,  // an array element or the root: "Unexpected block type (was expecting TAG)"
};

const AsmToken &tok(cmpbe_chunk_text &s) { return s.lexer->token(); }
void next(cmpbe_chunk_text &s) { s.lexer->next(); }

// Blank lines are allowed before and after every line.
void skipLineEnds(cmpbe_chunk_text &s) {
  while (tok(s).is(AsmToken::EndOfStatement))
    next(s);
}

bool pathMatches(cmpbe_chunk_text &s) {
  return tok(s).is(AsmToken::Identifier) && tok(s).getString() == llvm::StringRef(s.prefix, s.prefix_len);
}

size_t bytesLeft(cmpbe_chunk_text &s) { return s.lexer->text.size() - cmpbe_chunk_text_lexer_offset(s.lexer); }

void *allocZeroed(cmpbe_chunk_text &s, size_t size) {
  void *block = s.alloc(s.user_data, size);
  if (block)
    std::memset(block, 0, size);
  return block;
}

// Pushes a name for the extent of a scope; the pop of a pushed name cannot fail.
class NameScope {
public:
  NameScope(cmpbe_chunk_text &s, const char *name) : s_(s), length_((uint32_t)std::strlen(name)) {
    status_ = cmpbe_chunk_text_push_name(&s, name);
  }
  ~NameScope() {
    if (status_ == kTextOk)
      cmpbe_chunk_text_pop_name(&s_, length_);
  }
  int status() const { return status_; }

private:
  cmpbe_chunk_text &s_;
  uint32_t length_;
  int status_;
};

int readBody(cmpbe_chunk_text &s, uint32_t id, void *record);

// The largest value a field may hold and its name in messages.
struct Limit {
  uint32_t value;
  char name[64];
};

Limit limitOf(const cmpbe_chunk_field &field, uint32_t streamWidth) {
  Limit limit;
  if (field.kind == CMPBE_CHUNK_FIELD_BOOL) {
    limit.value = 1;
    std::snprintf(limit.name, sizeof limit.name, "1");
  } else if (field.kind == CMPBE_CHUNK_FIELD_ENUM) {
    limit.value = field.enumeration->max;
    std::snprintf(limit.name, sizeof limit.name, "%s_MAX_VALUE_ALLOWED", field.enumeration->name);
  } else {
    limit.value = streamWidth >= 4 ? UINT32_MAX : (1u << (8 * streamWidth)) - 1;
    std::snprintf(limit.name, sizeof limit.name, "%u", limit.value);
  }
  return limit;
}

// An integer token within the field's limit.
int readNumber(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, uint32_t streamWidth, uint32_t *value) {
  if (!tok(s).is(AsmToken::Integer))
    return textReport(s, kTextMalformed, "Expected integer");
  llvm::APInt number = tok(s).getAPIntVal();
  Limit limit = limitOf(field, streamWidth);
  if (number.getActiveBits() > 32 || number.getZExtValue() > limit.value)
    return textReport(s, kTextMalformed, "Value read for '%s' larger than %s", field.name, limit.name);
  *value = (uint32_t)number.getZExtValue();
  next(s);
  return kTextOk;
}

// A name of the field's table, or a prefix of one; an integer stands for its decimal text.
int readEnumName(cmpbe_chunk_text &s, const cmpbe_chunk_enum &enumeration, uint32_t *value) {
  char digits[16];
  llvm::StringRef text;
  if (tok(s).is(AsmToken::Identifier)) {
    text = tok(s).getString();
  } else if (tok(s).is(AsmToken::Integer)) {
    int length = std::snprintf(digits, sizeof digits, "%d", (int32_t)(uint32_t)tok(s).getAPIntVal().getLoBits(32).getZExtValue());
    text = llvm::StringRef(digits, (size_t)length);
  } else {
    return textReport(s, kTextMalformed, "Expected integer or string for enumerated type");
  }
  for (uint32_t index = 0; index <= enumeration.max; ++index) {
    llvm::StringRef name = enumeration.value_names[index];
    if (!name.startswith(text))
      continue;
    if (name.startswith("INVALID"))
      break;
    *value = index;
    next(s);
    return kTextOk;
  }
  return textReport(s, kTextMalformed, "Invalid enumerated string value");
}

// "<path><name> <value>" of a number, flag set, boolean or enumeration.
int readFieldLine(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, uint32_t streamWidth, uint32_t *value) {
  skipLineEnds(s);
  FieldName name(field.name);
  {
    NameScope scope(s, name.c_str());
    if (scope.status())
      return scope.status();
    if (!pathMatches(s))
      return textReport(s, kTextMalformed, "Unexpected name (was expecting type %s)", name.c_str());
  }
  next(s);
  int status = field.kind == CMPBE_CHUNK_FIELD_ENUM && field.enumeration->value_names
                   ? readEnumName(s, *field.enumeration, value)
                   : readNumber(s, field, streamWidth, value);
  if (status == kTextOk)
    skipLineEnds(s);
  return status;
}

// The value line of a string: one identifier that ends the line, nothing, or ")".
int readString(cmpbe_chunk_text &s, cmpbe_chunk_STRI &string) {
  skipLineEnds(s);
  if (!pathMatches(s))
    return textReport(s, kTextMalformed, "Unexpected block type (was expecting STRI)");
  next(s);
  if (tok(s).is(AsmToken::Identifier)) {
    // A second word, or a comment the lexer would swallow, would make the string silently shorter.
    char after = s.lexer->charAfterToken();
    if (after != '\n' && after != '\r')
      return textReport(s, kTextMalformed, "Expected string");
    llvm::StringRef text = tok(s).getString();
    auto *data = static_cast<uint8_t *>(s.alloc(s.user_data, text.size() + 1));
    if (!data)
      return textReport(s, kTextNoMemory, "Could not allocate memory for string");
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    string.data = data;
    string.size = (uint32_t)text.size();
    next(s);
  } else if (tok(s).is(AsmToken::EndOfStatement)) {
    auto *data = static_cast<uint8_t *>(s.alloc(s.user_data, 1));
    if (!data)
      return textReport(s, kTextNoMemory, "Could not allocate memory for string");
    data[0] = 0;
    string.data = data;
    string.size = 0;
  } else if (tok(s).is(AsmToken::RParen)) {
    string.data = nullptr; // no string
    string.size = 0;
    next(s);
  } else {
    return textReport(s, kTextMalformed, "Expected string");
  }
  skipLineEnds(s);
  return kTextOk;
}

// The value line of a blob: its size and reference number, or ")" for an empty blob.
int readBlob(cmpbe_chunk_text &s, uint32_t id, cmpbe_chunk_OBJC &blob) {
  skipLineEnds(s);
  const char *tag = tagDesc(id).name;
  if (!pathMatches(s))
    return textReport(s, kTextMalformed, "Unexpected block type (was expecting %s)", tag);
  next(s);
  blob.size = 0;
  blob.data = nullptr;
  if (tok(s).is(AsmToken::RParen)) {
    next(s);
    skipLineEnds(s);
    return kTextOk;
  }
  static const cmpbe_chunk_field sizeField = {"size", CMPBE_CHUNK_FIELD_UINT, 4, 4, 0, 0, 0, 0, 0, nullptr, nullptr};
  static const cmpbe_chunk_field referenceField = {"reference", CMPBE_CHUNK_FIELD_UINT, 4, 4, 0, 0,
                                                   0,           0,                      0, nullptr, nullptr};
  if (!tok(s).is(AsmToken::Integer))
    return textReport(s, kTextMalformed, "Expected integer (binary code size");
  uint32_t size = 0, reference = 0;
  if (int status = readNumber(s, sizeField, 4, &size))
    return status;
  if (!tok(s).is(AsmToken::Integer))
    return textReport(s, kTextMalformed, "Expected integer (binary reference number");
  if (int status = readNumber(s, referenceField, 4, &reference))
    return status;
  blob.size = size;
  int status = s.read_blob ? s.read_blob(&blob.data, &blob, reference) : kTextOk;
  if (status != kTextOk)
    return textReport(s, status == kTextNoMemory ? kTextNoMemory : kTextMalformed, "Could not read blob %u of %s",
                      reference, tag);
  if (size != 0 && !blob.data)
    return textReport(s, kTextMalformed, "No data for blob %u of %s", reference, tag);
  skipLineEnds(s);
  return kTextOk;
}

// Start line, body and stop line of a block whose name the caller has pushed.
int readBlockLines(cmpbe_chunk_text &s, uint32_t id, void *record, BlockForm form, const char *name) {
  const char *tag = tagDesc(id).name;
  auto mismatch = [&]() {
    if (form == BlockForm::Element)
      return textReport(s, kTextMalformed, "Unexpected block type (was expecting %s)", tag);
    return textReport(s, kTextMalformed, "Unexpected block type (was expecting %s)", name);
  };
  skipLineEnds(s);
  if (!pathMatches(s))
    return mismatch();
  next(s);
  // The primitives stay silent; the block says what was missing, so that every failed read has a message.
  if (cmpbe_chunk_text_expect_start(&s))
    return textReport(s, kTextMalformed, "Expected start after %s", s.prefix);
  skipLineEnds(s);
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  int status = desc.payload == CMPBE_CHUNK_PAYLOAD_STRING ? readString(s, *static_cast<cmpbe_chunk_STRI *>(record))
               : desc.payload == CMPBE_CHUNK_PAYLOAD_BLOB ? readBlob(s, id, *static_cast<cmpbe_chunk_OBJC *>(record))
                                                          : readBody(s, id, record);
  if (status != kTextOk)
    return status;
  skipLineEnds(s);
  if (!pathMatches(s))
    return form == BlockForm::Optional ? textReport(s, kTextMalformed, "Expected %s stop", name) : mismatch();
  next(s);
  if (cmpbe_chunk_text_expect_stop(&s))
    return textReport(s, kTextMalformed, "Expected stop after %s", s.prefix);
  skipLineEnds(s);
  return kTextOk;
}

int readBlock(cmpbe_chunk_text &s, uint32_t id, void *record, BlockForm form, const char *name) {
  NameScope scope(s, name);
  if (scope.status())
    return scope.status();
  return readBlockLines(s, id, record, form, name);
}

// An optional block or a union member: allocated and read when the next line opens it, else *member stays NULL.
int readIfPresent(cmpbe_chunk_text &s, uint32_t id, const char *name, bool unionMember, void **member,
                  bool *present) {
  *member = nullptr;
  *present = false;
  skipLineEnds(s);
  NameScope scope(s, name);
  if (scope.status())
    return scope.status();
  if (!pathMatches(s))
    return kTextOk;
  *present = true;
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  void *record = allocZeroed(s, desc.record_size);
  if (!record)
    return unionMember ? textReport(s, kTextNoMemory, "Unable to allocate memory for optional_block %s", desc.name)
                       : textReport(s, kTextNoMemory, "Could not allocate memory for block %s", desc.name);
  *member = record;
  return readBlockLines(s, id, record, BlockForm::Optional, name);
}

int readUnion(cmpbe_chunk_text &s, const cmpbe_chunk_field *first, void *record) {
  uint32_t alternatives = first->union_info->alternative_count;
  for (uint32_t a = 0; a < alternatives; ++a)
    storePointer(record, first[a].offset, nullptr);
  for (uint32_t a = 0; a < alternatives; ++a) {
    void *member = nullptr;
    bool present = false;
    int status = readIfPresent(s, first[a].tag, FieldName(first[a].name).c_str(), true, &member, &present);
    storePointer(record, first[a].offset, member);
    if (status != kTextOk || present)
      return status;
  }
  return textReport(s, kTextMalformed, "Expected chunk not found");
}

// The storage of an array whose count was read earlier: NULL for 0 elements; otherwise the count must fit in the
// rest of the text (every element takes at least a line) before anything is allocated. 0 with *storage set.
int arrayStorage(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, void *record, uint32_t elementSize,
                 uint8_t **storage) {
  uint32_t count = arrayCount(record, field);
  *storage = nullptr;
  storePointer(record, field.offset, nullptr);
  if (count == 0)
    return kTextOk;
  if (count > bytesLeft(s))
    return textReport(s, kTextMalformed, "Number of elements of '%s' does not fit in the text", field.name);
  *storage = static_cast<uint8_t *>(allocZeroed(s, (size_t)count * elementSize));
  if (!*storage)
    return field.kind == CMPBE_CHUNK_FIELD_CHUNK_ARRAY
               ? textReport(s, kTextNoMemory, "Could not allocate memory for block %s", tagDesc(field.tag).name)
               : textReport(s, kTextNoMemory, "Could not allocate memory for field '%s'", field.name);
  storePointer(record, field.offset, *storage);
  return kTextOk;
}

int readChunkArray(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, void *record) {
  uint32_t stride = tagDesc(field.tag).record_size;
  uint8_t *elements = nullptr;
  if (int status = arrayStorage(s, field, record, stride, &elements))
    return status;
  FieldName name(field.name);
  for (uint32_t e = 0; elements && e < arrayCount(record, field); ++e)
    if (int status = readBlock(s, field.tag, elements + (size_t)e * stride, BlockForm::Element, name.c_str()))
      return status;
  return kTextOk;
}

int readValueArray(cmpbe_chunk_text &s, const cmpbe_chunk_field &field, void *record) {
  uint8_t *values = nullptr;
  if (int status = arrayStorage(s, field, record, field.record_width, &values))
    return status;
  uint32_t count = values ? arrayCount(record, field) : 0;
  // The elements are plain numbers of the stream width, whatever their enumeration.
  cmpbe_chunk_field element = field;
  element.kind = CMPBE_CHUNK_FIELD_UINT;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    if (int status = readFieldLine(s, element, field.width, &value))
      return status;
    storeMember(values + (size_t)i * field.record_width, 0, field.record_width, value);
  }
  return kTextOk;
}

int readFields(cmpbe_chunk_text &s, const cmpbe_chunk_tag_desc &desc, void *record) {
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    int status = kTextOk;
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
    case CMPBE_CHUNK_FIELD_BOOL:
    case CMPBE_CHUNK_FIELD_ENUM:
    case CMPBE_CHUNK_FIELD_VERSION: {
      uint32_t value = 0;
      status = readFieldLine(s, field, field.width, &value);
      if (status == kTextOk)
        storeMember(record, field.offset, field.record_width, value);
      break;
    }
    case CMPBE_CHUNK_FIELD_RESERVED:
      break;
    case CMPBE_CHUNK_FIELD_CHUNK:
      status = readBlock(s, field.tag, memberAddress(record, field.offset), BlockForm::Named,
                         FieldName(field.name).c_str());
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL: {
      void *member = nullptr;
      bool present = false;
      status = readIfPresent(s, field.tag, FieldName(field.name).c_str(), false, &member, &present);
      storePointer(record, field.offset, member);
      break;
    }
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY:
      status = readChunkArray(s, field, record);
      break;
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      status = readValueArray(s, field, record);
      break;
    case CMPBE_CHUNK_FIELD_UNION:
      status = readUnion(s, &field, record);
      i += field.union_info->alternative_count - 1;
      break;
    }
    if (status != kTextOk)
      return status;
  }
  return kTextOk;
}

int readBody(cmpbe_chunk_text &s, uint32_t id, void *record) {
  if (id != CMPBE_CHUNK_ID_TYPE)
    return readFields(s, tagDesc(id), record);
  if (s.depth >= CMPBE_CHUNK_TYPE_MAX_DEPTH)
    return textReport(s, kTextMalformed, "Block TYPE nested deeper than %u levels", CMPBE_CHUNK_TYPE_MAX_DEPTH);
  ++s.depth;
  int status = readFields(s, tagDesc(id), record);
  --s.depth;
  return status;
}

int readElement(cmpbe_chunk_text *s, uint32_t id, void *record) {
  if (!s->prefix)
    return textReport(*s, kTextMalformed, "Unexpected block type (was expecting %s)", tagDesc(id).name);
  return readBlockLines(*s, id, record, BlockForm::Element, "");
}

} // namespace

extern "C" {

int cmpbe_chunk_text_expect_start(cmpbe_chunk_text *state) {
  if (!tok(*state).is(AsmToken::Identifier) || tok(*state).getString() != "start")
    return kTextMalformed;
  next(*state);
  return kTextOk;
}

int cmpbe_chunk_text_expect_stop(cmpbe_chunk_text *state) {
  if (!tok(*state).is(AsmToken::Identifier) || tok(*state).getString() != "stop")
    return kTextMalformed;
  next(*state);
  return kTextOk;
}

int cmpbe_chunk_text_name_matches(const cmpbe_chunk_text *state) {
  return pathMatches(*const_cast<cmpbe_chunk_text *>(state)) ? 1 : 0;
}

int cmpbe_chunk_text_read_QVB2(cmpbe_chunk_text *state, cmpbe_chunk_QVB2 **root, const char *root_name) {
  cmpbe_chunk_text &s = *state;
  *root = nullptr;
  NameScope scope(s, root_name);
  if (scope.status())
    return scope.status();
  skipLineEnds(s);
  if (!pathMatches(s))
    return textReport(s, kTextMalformed, "Unexpected block type (was expecting QVB2)");
  auto *record = static_cast<cmpbe_chunk_QVB2 *>(allocZeroed(s, sizeof(cmpbe_chunk_QVB2)));
  if (!record)
    return textReport(s, kTextNoMemory, "Could not allocate memory for root block QVB2");
  *root = record;
  return readBlockLines(s, CMPBE_CHUNK_ID_QVB2, record, BlockForm::Element, root_name);
}

int cmpbe_text_read_STRI(cmpbe_chunk_text *state, cmpbe_chunk_STRI *record) { return readString(*state, *record); }

#define CMPBE_TEXT_BODY_READER(T)                                                                                     \
  int cmpbe_text_read_##T(cmpbe_chunk_text *state, cmpbe_chunk_##T *record) {                                        \
    return readBody(*state, CMPBE_CHUNK_ID_##T, record);                                                            \
  }
CMPBE_TEXT_BODY_READER(UBUF)
CMPBE_TEXT_BODY_READER(TPGE)
CMPBE_TEXT_BODY_READER(FSHA)
CMPBE_TEXT_BODY_READER(SVTX)
CMPBE_TEXT_BODY_READER(MTES)
CMPBE_TEXT_BODY_READER(EBIN)
CMPBE_TEXT_BODY_READER(TYPE)
CMPBE_TEXT_BODY_READER(SSYM)
CMPBE_TEXT_BODY_READER(CBLE)
CMPBE_TEXT_BODY_READER(CMMN)
CMPBE_TEXT_BODY_READER(CCOM)
CMPBE_TEXT_BODY_READER(CGEO)
CMPBE_TEXT_BODY_READER(CFRA)

int cmpbe_text_read_RELO(cmpbe_chunk_text *state, cmpbe_chunk_RELO *record) {
  return readElement(state, CMPBE_CHUNK_ID_RELO, record);
}
int cmpbe_text_read_RLOC(cmpbe_chunk_text *state, cmpbe_chunk_RLOC *record) {
  return readElement(state, CMPBE_CHUNK_ID_RLOC, record);
}
int cmpbe_text_read_TPSE(cmpbe_chunk_text *state, cmpbe_chunk_TPSE *record) {
  return readElement(state, CMPBE_CHUNK_ID_TPSE, record);
}

} // extern "C"
