// The field table is the single description of the format: check it against the format's own rules.
#include "cmpbe_chunk_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the static tag table for internal consistency, without reading or writing a container.
// The tests cover tag lookup, minimum payload sizes, the layout of each record against its field
// list, and the value names of enumerations. Most checks loop over the table itself, so a new
// entry is covered automatically, while the tag count and a few spot values are fixed here and
// must be updated by hand.
TEST(ChunkTable, DescribesSixtyFiveDistinctTags) {
  std::set<uint32_t> tags;
  for (const cmpbe_chunk_tag_desc &desc : cmpbe_chunk_tags) {
    // Fatal because the next check indexes the first four characters of the name.
    ASSERT_EQ(std::string(desc.name).size(), 4u);
    EXPECT_EQ(desc.tag, CMPBE_CHUNK_TAG(desc.name[0], desc.name[1], desc.name[2], desc.name[3])) << desc.name;
    // Comparing addresses proves that the lookup lands on this very entry; two entries sharing a
    // tag could not both pass.
    EXPECT_EQ(cmpbe_chunk_find_tag(desc.tag), &desc) << desc.name;
    tags.insert(desc.tag);
  }
  EXPECT_EQ(tags.size(), 65u);
  EXPECT_EQ(cmpbe_chunk_find_tag(CMPBE_CHUNK_TAG('Z', 'Z', 'Z', 'Z')), nullptr);
  // Letter case is part of the tag.
  EXPECT_NE(cmpbe_chunk_find_tag(CMPBE_CHUNK_TAG('S', 'P', 'D', 'f')), nullptr);
  EXPECT_EQ(cmpbe_chunk_find_tag(CMPBE_CHUNK_TAG('S', 'P', 'D', 'F')), nullptr);
}

// Every listed minimum payload size is exactly what the fixed fields need; the one tag without a listed minimum
// (GSVC) gets the derived value too, and strings and blocks have none.
TEST(ChunkTable, MinimumPayloadIsWhatTheFixedFieldsNeed) {
  for (uint32_t id = 0; id < CMPBE_CHUNK_ID_COUNT; ++id) {
    const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
    if (desc.payload == CMPBE_CHUNK_PAYLOAD_FIELDS)
      EXPECT_EQ(desc.min_payload, cmpbe_chunk_fixed_payload_size((cmpbe_chunk_id)id)) << desc.name;
    else
      EXPECT_EQ(desc.min_payload, 0u) << desc.name;
  }
  EXPECT_EQ(cmpbe_chunk_tags[CMPBE_CHUNK_ID_GSVC].min_payload, 12u);
}

// Record members follow payload order, each array's count is an earlier integer member, and the alternatives of a
// union are consecutive pointer members.
TEST(ChunkTable, FieldListsMatchTheRecords) {
  for (const cmpbe_chunk_tag_desc &desc : cmpbe_chunk_tags) {
    // Starts below zero so that a first member at offset 0 passes the strictly increasing check.
    int lastOffset = -1;
    for (uint32_t i = 0; i < desc.field_count; ++i) {
      const cmpbe_chunk_field &field = desc.fields[i];
      SCOPED_TRACE(std::string(desc.name) + "." + field.name);
      // Reserved fields take up payload bytes but have no record member, so they are skipped
      // before the offset checks and leave the last offset alone.
      if (field.kind == CMPBE_CHUNK_FIELD_RESERVED) {
        EXPECT_TRUE(field.width == 1 || field.width == 2);
        continue;
      }
      EXPECT_GT((int)field.offset, lastOffset);
      lastOffset = field.offset;
      // An embedded chunk occupies its whole nested record and a value array only a pointer, since
      // its record width describes one element; other kinds use the record width directly.
      uint32_t memberSize = field.kind == CMPBE_CHUNK_FIELD_CHUNK         ? cmpbe_chunk_tags[field.tag].record_size
                            : field.kind == CMPBE_CHUNK_FIELD_VALUE_ARRAY ? (uint32_t)sizeof(void *)
                                                                          : field.record_width;
      EXPECT_LE(field.offset + memberSize, desc.record_size);
      switch (field.kind) {
      case CMPBE_CHUNK_FIELD_ENUM:
        ASSERT_NE(field.enumeration, nullptr);
        EXPECT_EQ(field.record_width, 4u);
        // The payload width must hold the largest value: a maximum of 77 fits in one byte, 0x100
        // needs two and 0x10000 needs four.
        if (field.enumeration->max > 0xFFu)
          EXPECT_GE(field.width, field.enumeration->max > 0xFFFFu ? 4u : 2u);
        break;
      case CMPBE_CHUNK_FIELD_UINT:
      case CMPBE_CHUNK_FIELD_SINT:
      case CMPBE_CHUNK_FIELD_BOOL:
        EXPECT_EQ(field.width, field.record_width);
        break;
      case CMPBE_CHUNK_FIELD_OPTIONAL:
      case CMPBE_CHUNK_FIELD_CHUNK_ARRAY:
      case CMPBE_CHUNK_FIELD_UNION:
        EXPECT_EQ(field.record_width, sizeof(void *));
        break;
      case CMPBE_CHUNK_FIELD_VALUE_ARRAY: // record_width is the element's width here
        EXPECT_TRUE(field.record_width == 1 || field.record_width == 4);
        // Elements may be stored narrower in the payload than in memory, but not wider, or reading
        // would lose bits.
        EXPECT_LE(field.width, field.record_width);
        break;
      default:
        break;
      }
      if (field.kind == CMPBE_CHUNK_FIELD_CHUNK_ARRAY || field.kind == CMPBE_CHUNK_FIELD_VALUE_ARRAY) {
        // Only fields before this one are searched, because the count has to be known by the time
        // the array is reached in the payload. Offset and width must both match an unsigned
        // member.
        bool found = false;
        for (uint32_t c = 0; c < i; ++c)
          found |= desc.fields[c].kind == CMPBE_CHUNK_FIELD_UINT && desc.fields[c].offset == field.count_offset &&
                   desc.fields[c].record_width == field.count_width;
        EXPECT_TRUE(found) << "count member";
      }
      if (field.kind == CMPBE_CHUNK_FIELD_UNION) {
        uint32_t n = field.union_info->alternative_count;
        // Fatal because the loop below indexes the following fields up to this bound.
        ASSERT_LE(i + n, desc.field_count);
        for (uint32_t a = 1; a < n; ++a) {
          EXPECT_EQ(desc.fields[i + a].kind, CMPBE_CHUNK_FIELD_UNION);
          EXPECT_EQ(desc.fields[i + a].union_info, field.union_info);
          EXPECT_EQ(desc.fields[i + a].offset, field.offset + a * sizeof(void *));
        }
        // Resumes after the last alternative: with three 8-byte pointers starting at offset 8, the
        // last offset becomes 24 and the index advances by 2, leaving the loop's own increment to
        // reach the next field.
        lastOffset = field.offset + (n - 1) * sizeof(void *);
        i += n - 1;
      }
    }
  }
}

// Names are indexed by value and the maximum is inclusive, so a gap shows up as a null entry. Only
// enumerations that have a name table may be listed, since the loop dereferences it.
TEST(ChunkTable, NamedEnumerationsNameEveryValue) {
  const cmpbe_chunk_enum *named[] = {&cmpbe_chunk_enum_VEHW_core,      &cmpbe_chunk_enum_SYMB_semantics,
                                     &cmpbe_chunk_enum_RELO_kind,      &cmpbe_chunk_enum_TPGE_scalar_size,
                                     &cmpbe_chunk_enum_GPOS_kind,      &cmpbe_chunk_enum_MGEO_input_primitive_mode};
  for (const cmpbe_chunk_enum *e : named)
    for (uint32_t v = 0; v <= e->max; ++v)
      EXPECT_NE(e->value_names[v], nullptr) << e->name << " " << v;
  // Exact names at chosen values catch a shifted table, which the null check alone would miss.
  EXPECT_STREQ(cmpbe_chunk_enum_SYMB_semantics.value_names[77], "CULL_DISTANCE");
  EXPECT_STREQ(cmpbe_chunk_enum_SYMB_semantics.value_names[39], "IS_FRONT_FACING");
  EXPECT_STREQ(cmpbe_chunk_enum_VEHW_core.value_names[4], "INVALID");
  EXPECT_STREQ(cmpbe_chunk_enum_TPGE_scalar_size.value_names[3], "64");
  EXPECT_EQ(cmpbe_chunk_enum_FSHA_flags.value_names, nullptr);
}

} // namespace
