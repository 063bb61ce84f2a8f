// Member access shared by the table-driven reader and writer.
#ifndef CMPBEP_CHUNK_FIELDS_H
#define CMPBEP_CHUNK_FIELDS_H

#include <cstdint>
#include <cstring>

#include "cmpbe_chunk_table.h"

namespace cmpbep {

// Records are reached through the byte offsets of the field table; memcpy keeps that free of aliasing questions.
inline uint32_t loadMember(const void *record, uint32_t offset, uint32_t width) {
  const uint8_t *at = static_cast<const uint8_t *>(record) + offset;
  switch (width) {
  case 1:
    return *at;
  case 2: {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  default: {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  }
}

inline void storeMember(void *record, uint32_t offset, uint32_t width, uint32_t value) {
  uint8_t *at = static_cast<uint8_t *>(record) + offset;
  switch (width) {
  case 1:
    *at = (uint8_t)value;
    break;
  case 2: {
    uint16_t v = (uint16_t)value;
    std::memcpy(at, &v, 2);
    break;
  }
  default:
    std::memcpy(at, &value, 4);
    break;
  }
}

inline void *loadPointer(const void *record, uint32_t offset) {
  void *p;
  std::memcpy(&p, static_cast<const uint8_t *>(record) + offset, sizeof p);
  return p;
}

inline void storePointer(void *record, uint32_t offset, const void *pointer) {
  std::memcpy(static_cast<uint8_t *>(record) + offset, &pointer, sizeof pointer);
}

inline void *memberAddress(void *record, uint32_t offset) { return static_cast<uint8_t *>(record) + offset; }
inline const void *memberAddress(const void *record, uint32_t offset) {
  return static_cast<const uint8_t *>(record) + offset;
}

// The count of an array field, from the count member the field names.
inline uint32_t arrayCount(const void *record, const cmpbe_chunk_field &field) {
  return loadMember(record, field.count_offset, field.count_width);
}

// Little-endian stream values, whatever the host.
inline uint32_t decodeLE(const uint8_t *at, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i)
    v |= (uint32_t)at[i] << (8 * i);
  return v;
}

inline void encodeLE(uint8_t *at, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i)
    at[i] = (uint8_t)(value >> (8 * i));
}

inline const cmpbe_chunk_tag_desc &tagDesc(uint32_t id) { return cmpbe_chunk_tags[id]; }

// Writers need exactly one alternative of each union of a record set. The first union that breaks the rule, with
// the number of its alternatives set (0 or more than 1), or nullptr when every union has exactly one.
inline const cmpbe_chunk_union *faultyUnion(const cmpbe_chunk_tag_desc &desc, const void *record, uint32_t *set) {
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    if (field.kind != CMPBE_CHUNK_FIELD_UNION)
      continue;
    *set = 0;
    for (uint32_t a = 0; a < field.union_info->alternative_count; ++a)
      *set += loadPointer(record, desc.fields[i + a].offset) != nullptr;
    if (*set != 1)
      return field.union_info;
    i += field.union_info->alternative_count - 1;
  }
  return nullptr;
}

} // namespace cmpbep

#endif // CMPBEP_CHUNK_FIELDS_H
