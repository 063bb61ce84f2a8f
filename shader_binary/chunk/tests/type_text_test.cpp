// The one-line TYPE text: one golden per kind of type, the separators of blocks and structures, and the
// vocabulary that every key and value name comes from.
#include "chunk_test_support.h"
#include "cmpbe_chunk_type_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace chunktest;

namespace {

// Fields not set here stay zero through the value initialization, which is where
// "qvb2_aux_qualifier = 0x0" and "qvb2_component = 0" in kVec4 come from. The stride of 16 is four
// components of 4 bytes.
cmpbe_chunk_TPGE vec4() {
  cmpbe_chunk_TPGE t{};
  t.scalar_type = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
  t.vector_size = 4;
  t.scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
  t.precision = CMPBE_TPGE_PRECISION_HIGHP;
  t.stride = 16;
  return t;
}

// Text of a TYPE that holds vec4(). The goldens of the array, the pointer and the named member
// splice it in, so a change to vec4() must be repeated here. The qualifier prints in hexadecimal,
// the other numbers in decimal.
const char *const kVec4 = "qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, "
                          "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 16, "
                          "qvb2_aux_qualifier = 0x0, qvb2_component = 0))";

// Points at the literal instead of copying it, so the text must outlive the record. The length
// leaves out the terminating zero; the const_cast only satisfies the field's type.
cmpbe_chunk_STRI name(const char *text) {
  return {(uint32_t)std::strlen(text), reinterpret_cast<uint8_t *>(const_cast<char *>(text))};
}

// Starts from a non-empty string to show that the export appends: "prefix:" has 7 characters, and
// substr(7) cuts them off again. An export that replaced the string would lose the first 7
// characters of its own text and fail the comparison.
std::string exported(const cmpbe_chunk_TYPE *type) {
  std::string text = "prefix:";
  EXPECT_EQ(cmpbe_chunk_export_TYPE_local(text, type), 1);
  return text.substr(7);
}

TEST(ChunkTypeText, EveryKindOfType) {
  cmpbe_chunk_TPGE scalar = vec4();
  cmpbe_chunk_TYPE vector{};
  vector.tpge = &scalar;

  struct Case {
    const char *name;
    std::function<cmpbe_chunk_TYPE()> make;
    std::string text;
  };
  cmpbe_chunk_TPAC tpac{12};
  // The TYPE is copied into the array record, but its tpge still points at scalar, so scalar has
  // to stay unchanged and alive until the cases have run.
  cmpbe_chunk_TPAR tpar{8, vector};
  cmpbe_chunk_TPMA tpma{};
  tpma.nof_columns = 3;
  tpma.is_row_major = 1;
  tpma.major_stride = 16;
  // A copy, so the edits below leave scalar as it is for the cases that expect kVec4. The column
  // is a bare TPGE, which is why its text has no qvb2_type( ) around it.
  tpma.column_type = scalar;
  tpma.column_type.scalar_type = (cmpbe_chunk_TPGE_scalar_type)0; // writes nothing
  tpma.column_type.precision = CMPBE_TPGE_PRECISION_LOWP;
  tpma.column_type.aux_qualifier = (cmpbe_chunk_TPGE_aux_qualifier)63;
  tpma.column_type.component = 2;
  cmpbe_chunk_TPPO tppo{CMPBE_TPGE_SCALAR_SIZE_64, CMPBE_TPPO_ADDRESS_SPACE_CONSTANT, vector};
  cmpbe_chunk_TPQU tpqu{CMPBE_TPGE_SCALAR_SIZE_8};
  cmpbe_chunk_TPPR tppr{CMPBE_TPGE_SCALAR_SIZE_16};
  cmpbe_chunk_TPPW tppw{CMPBE_TPGE_SCALAR_SIZE_32};
  cmpbe_chunk_TPSA tpsa{7};
  // Zeroed first, so the second member keeps an empty name and prints "@" with nothing after it,
  // next to an offset, location and semantics of 0.
  cmpbe_chunk_TPSE members[2] = {};
  members[0].name = name("a");
  members[0].offset = 4;
  members[0].flags = (cmpbe_chunk_symbol_flags)0x41;
  members[0].location = 2;
  members[0].semantics = 300;
  members[0].type = vector;
  members[1].type.tpac = &tpac; // unnamed member
  cmpbe_chunk_TPST tpst{32, 2, name("S"), members};
  cmpbe_chunk_TPST emptyStruct{0, 0, name("E"), nullptr};
  cmpbe_chunk_STRI instance = name("inst");
  // Shares the members array with tpst but counts 1, so only member "a" may appear in its text.
  // Layout is printed in hexadecimal: 10 becomes 0xa.
  cmpbe_chunk_TPIB block{(cmpbe_chunk_TPIB_layout)10, CMPBE_TPIB_KIND_OUTPUT_BLOCK, 48, 1, members, &instance};
  cmpbe_chunk_TPIB blockNoInstance{(cmpbe_chunk_TPIB_layout)0, CMPBE_TPIB_KIND_UNIFORM_BUFFER, 4, 1, members, nullptr};
  cmpbe_chunk_TPIB emptyBlock{(cmpbe_chunk_TPIB_layout)1, CMPBE_TPIB_KIND_STORAGE_BLOCK, 0, 0, nullptr, nullptr};
  cmpbe_chunk_TPIB emptyNamedBlock{(cmpbe_chunk_TPIB_layout)1, CMPBE_TPIB_KIND_INPUT_BLOCK, 0, 0, nullptr, &instance};
  // kVec4 brings its own closing parentheses; the last ")" closes qvb2_tpse.
  const std::string memberA = std::string("qvb2_tpse(qvb2_name = @a, qvb2_offset = 4, qvb2_flags = 0x41, "
                                          "qvb2_location = 2, qvb2_semantics = 300, ") + kVec4 + ")";
  const std::string memberUnnamed = "qvb2_tpse(qvb2_name = @, qvb2_offset = 0, qvb2_flags = 0x0, qvb2_location = 0, "
                                    "qvb2_semantics = 0, qvb2_type(qvb2_tpac(qvb2_offset = 12)))";

  // Turns a setter into a factory that starts from a TYPE with no kind set and lets the setter
  // fill in one pointer. The setter is copied into the factory, but the setters capture the
  // records above by reference, so the factories must not outlive this test.
  auto with = [](auto set) {
    return [set]() {
      cmpbe_chunk_TYPE t{};
      set(t);
      return t;
    };
  };
  // Separators stay even when the part next to them is empty. A structure without members ends in
  // "@E, ))", and a block with neither members nor instance name ends in "= 0, , ))": one
  // separator before the empty member list, one before the missing name.
  const Case cases[] = {
      {"vector", with([&](cmpbe_chunk_TYPE &t) { t.tpge = &scalar; }), kVec4},
      {"array of 8 vectors", with([&](cmpbe_chunk_TYPE &t) { t.tpar = &tpar; }),
       std::string("qvb2_type(qvb2_tpar(qvb2_array_size = 8, ") + kVec4 + "))"},
      {"atomic counter", with([&](cmpbe_chunk_TYPE &t) { t.tpac = &tpac; }), "qvb2_type(qvb2_tpac(qvb2_offset = 12))"},
      {"matrix", with([&](cmpbe_chunk_TYPE &t) { t.tpma = &tpma; }),
       "qvb2_type(qvb2_tpma(qvb2_nof_columns = 3, qvb2_is_row_major = true, qvb2_major_stride = 16, "
       "qvb2_tpge(qvb2_scalar_type = , qvb2_vector_size = 4, qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_lowp, "
       "qvb2_stride = 16, qvb2_aux_qualifier = 0x3f, qvb2_component = 2)))"},
      {"pointer", with([&](cmpbe_chunk_TYPE &t) { t.tppo = &tppo; }),
       std::string("qvb2_type(qvb2_tppo(qvb2_scalar_size = qvb2_64, qvb2_address_space = qvb2_constant, ") + kVec4 +
           "))"},
      {"opaque kinds", with([&](cmpbe_chunk_TYPE &t) { t.tpqu = &tpqu; }),
       "qvb2_type(qvb2_tpqu(qvb2_scalar_size = qvb2_8))"},
      {"tppr", with([&](cmpbe_chunk_TYPE &t) { t.tppr = &tppr; }), "qvb2_type(qvb2_tppr(qvb2_scalar_size = qvb2_16))"},
      {"tppw", with([&](cmpbe_chunk_TYPE &t) { t.tppw = &tppw; }), "qvb2_type(qvb2_tppw(qvb2_scalar_size = qvb2_32))"},
      {"sampler", with([&](cmpbe_chunk_TYPE &t) { t.tpsa = &tpsa; }), "qvb2_type(qvb2_tpsa(qvb2_kind = 7))"},
      {"structure with a named and an unnamed member", with([&](cmpbe_chunk_TYPE &t) { t.tpst = &tpst; }),
       "qvb2_type(qvb2_tpst(qvb2_stride = 32, qvb2_nof_members = 2, qvb2_type_name = @S, " + memberA + ", " +
           memberUnnamed + "))"},
      {"structure without members", with([&](cmpbe_chunk_TYPE &t) { t.tpst = &emptyStruct; }),
       "qvb2_type(qvb2_tpst(qvb2_stride = 0, qvb2_nof_members = 0, qvb2_type_name = @E, ))"},
      {"block with an instance name", with([&](cmpbe_chunk_TYPE &t) { t.tpib = &block; }),
       "qvb2_type(qvb2_tpib(qvb2_layout = 0xa, qvb2_kind = qvb2_output_block, qvb2_stride = 48, "
       "qvb2_nof_members = 1, " + memberA + ", qvb2_instance_name = @inst))"},
      {"block without an instance name", with([&](cmpbe_chunk_TYPE &t) { t.tpib = &blockNoInstance; }),
       "qvb2_type(qvb2_tpib(qvb2_layout = 0x0, qvb2_kind = qvb2_uniform_buffer, qvb2_stride = 4, "
       "qvb2_nof_members = 1, " + memberA + ", ))"},
      {"block without members or instance name", with([&](cmpbe_chunk_TYPE &t) { t.tpib = &emptyBlock; }),
       "qvb2_type(qvb2_tpib(qvb2_layout = 0x1, qvb2_kind = qvb2_storage_block, qvb2_stride = 0, "
       "qvb2_nof_members = 0, , ))"},
      {"block without members, with an instance name", with([&](cmpbe_chunk_TYPE &t) { t.tpib = &emptyNamedBlock; }),
       "qvb2_type(qvb2_tpib(qvb2_layout = 0x1, qvb2_kind = qvb2_input_block, qvb2_stride = 0, "
       "qvb2_nof_members = 0, , qvb2_instance_name = @inst))"},
      {"no kind set", with([](cmpbe_chunk_TYPE &) {}), "qvb2_type()"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cmpbe_chunk_TYPE type = c.make();
    EXPECT_EQ(exported(&type), c.text);
  }
}

// A null record counts as success: both entry points return 1 and leave the text alone.
TEST(ChunkTypeText, NullAppendsNothing) {
  std::string text = "kept";
  EXPECT_EQ(cmpbe_chunk_export_TYPE_local(text, nullptr), 1);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(cmpbe_type_text_put_TPSE(text, nullptr), 1);
  EXPECT_EQ(text, "kept");
}

TEST(ChunkTypeText, Pieces) {
  std::string text;
  // The value is 2^40 - 1, which does not fit in 32 bits, so a narrowed parameter would print a
  // different number here and in the hexadecimal call below.
  cmpbe_type_text_put_number(text, 0xFFFFFFFFFFull, false);
  cmpbe_type_text_put_separated(text);
  cmpbe_type_text_put_number(text, 0xFFFFFFFFFFull, true);
  cmpbe_type_text_put_token(text, CMPBE_TYPE_TEXT_TOKEN_EQUALS, nullptr);
  cmpbe_type_text_put_token(text, 12, "|"); // no text
  // 246 has a text of its own, qvb2_vector_size, and 0 gives "INVALID:eof". Both are pinned
  // because these ids are plain numbers that must not shift when the vocabulary changes.
  cmpbe_type_text_put_token(text, 246, nullptr);
  cmpbe_type_text_put_token(text, 0, nullptr);
  EXPECT_EQ(text, "1099511627775, 0xffffffffff=|qvb2_vector_sizeINVALID:eof");
}

// Every key and value name a type can print is in the vocabulary: the field names of the type tags and the names
// of their enumerations; and the vocabulary's entries without text are exactly 12 and 15 to 191.
TEST(ChunkTypeText, VocabularyCoversTheTypeTags) {
  // Takes the word by value because it lowercases it in place: "TPGE" is looked up as "qvb2_tpge".
  // The search starts at 192 since the entries just below are null and must not reach the string
  // comparison.
  auto known = [](std::string word) {
    for (char &c : word)
      c = (char)std::tolower((unsigned char)c);
    for (uint32_t i = 192; i < CMPBE_TYPE_TEXT_TOKEN_COUNT; ++i)
      if (std::string("qvb2_") + word == cmpbe_type_text_tokens[i])
        return true;
    return false;
  };
  for (uint32_t id = CMPBE_CHUNK_ID_TYPE; id <= CMPBE_CHUNK_ID_TPSE; ++id) {
    const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
    EXPECT_TRUE(known(desc.name)) << desc.name;
    for (uint32_t f = 0; f < desc.field_count; ++f) {
      const cmpbe_chunk_field &field = desc.fields[f];
      // These kinds print no key of their own. A nested chunk appears under its tag name, as the
      // matrix column does with qvb2_tpge, and that name is checked through desc.name. STRI fields
      // are kept because they print as key and value, such as qvb2_type_name = @S.
      if (field.kind == CMPBE_CHUNK_FIELD_RESERVED || field.kind == CMPBE_CHUNK_FIELD_UNION ||
          field.kind == CMPBE_CHUNK_FIELD_CHUNK_ARRAY || (field.kind == CMPBE_CHUNK_FIELD_CHUNK && field.tag != CMPBE_CHUNK_ID_STRI))
        continue;
      EXPECT_TRUE(known(field.name)) << desc.name << "." << field.name;
      // An enumeration may come without value names. Its max is itself a valid index, hence the
      // <=, and slots named INVALID need no word in the vocabulary.
      if (field.enumeration && field.enumeration->value_names)
        for (uint32_t v = 0; v <= field.enumeration->max; ++v)
          if (std::strcmp(field.enumeration->value_names[v], "INVALID") != 0)
            EXPECT_TRUE(known(field.enumeration->value_names[v])) << field.enumeration->value_names[v];
    }
  }
  // Comparing two booleans checks both directions: a missing text outside the listed ids fails,
  // and so does a text inside them.
  for (uint32_t i = 0; i < CMPBE_TYPE_TEXT_TOKEN_COUNT; ++i)
    EXPECT_EQ(cmpbe_type_text_tokens[i] == nullptr, i == 12 || (i >= 15 && i < 192)) << i;
}

} // namespace
