// Edge cases of the text form: what the writer emits or refuses, and what the reader accepts or refuses.
#include "golden_containers.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace chunktest;
using namespace texttest;

namespace {

// The values index the vector that golden::containers returns, so their order must stay the same
// as the order of the containers there.
enum Stage { CCOM, CFRA, CVER, CTSC, CTSE, CGEO, CBLE };

// ---- Reader ------------------------------------------------------------------------------------------------------

struct ReadCase {
  const char *name;
  Stage stage;        // the golden container whose text is edited
  const char *from;   // the first occurrence of this text ...
  const char *to;     // ... becomes this
  int status;
  const char *message; // the only report, or nullptr for none
  // Runs only after a read that ended with 0, since it receives the finished tree. Rows without it
  // are judged by status and reports alone.
  std::function<void(const cmpbe_chunk_QVB2 &)> check = nullptr;
};

// Each row changes one place in a golden text, reads the result and compares the status, the
// single report and, where given, a value in the tree. Since only the first occurrence is changed,
// a new row needs a piece of text that first appears at the line it means.
TEST(ChunkTextReader, EdgeCases) {
  const ReadCase cases[] = {
      // Enumerations: names, prefixes of names, integers as decimal text, INVALID.
      {"core cut to seven characters", CCOM, ".core VESK_TZIx", ".core VESK_Q1", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.vehw.core, 1u); }},
      {"integer 5 on a core line", CCOM, ".core VESK_TZIx", ".core 5", 3, "Invalid enumerated string value"},
      {"core INVALID", CCOM, ".core VESK_TZIx", ".core INVALID", 3, "Invalid enumerated string value"},
      {"core as a parenthesis", CCOM, ".core VESK_TZIx", ".core )", 3,
       "Expected integer or string for enumerated type"},
      {"scalar_size 32 is index 2", CCOM, "scalar_size 32", "scalar_size 0x20", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         // The text holds the size itself while the record holds an index: 32, here spelled 0x20,
         // becomes 2, and 64 in the next row becomes 3.
         EXPECT_EQ(r.ccom->cmmn.suni.symb[0].type.tpst->tpse[0].type.tpar->element_type.tpge->scalar_size, 2u);
       }},
      {"scalar_size 64 is index 3", CCOM, "tpge.scalar_size 32", "tpge.scalar_size 64", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         EXPECT_EQ(r.ccom->cmmn.suni.symb[0].type.tpst->tpse[0].type.tpar->element_type.tpge->scalar_size, 3u);
       }},
      {"HIGH reads as HIGHP", CCOM, "tpge.precision MEDIUMP", "tpge.precision HIGH", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         // A shortened name is enough: HIGH gives the same value as HIGHP, just as FRAC below
         // gives FRACTIONAL_EVEN.
         EXPECT_EQ(r.ccom->cmmn.suni.symb[0].type.tpst->tpse[0].type.tpar->element_type.tpge->precision,
                   CMPBE_TPGE_PRECISION_HIGHP);
       }},
      {"FRAC reads as FRACTIONAL_EVEN", CTSC, ".vertex_spacing POW2", ".vertex_spacing FRAC", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.ctsc->mtes.vertex_spacing, CMPBE_MTES_VERTEX_SPACING_FRACTIONAL_EVEN); }},
      {"GPOS kind as the integer 1", CVER, ".kind 1", ".kind 0x1", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.cver->gpos->kind, 1u); }},
      {"RELO kind INVALID (kind 0 as written) is refused", CCOM, ".kind ABS32", ".kind INVALID", 3,
       "Invalid enumerated string value"},
      // Numbers: forms, the field's width, booleans and flag sets.
      {"hexadecimal, binary and octal", CTSC, ".n_vertices 3", ".n_vertices 0b11", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.ctsc->mtes.n_vertices, 3u); }},
      {"300 in an 8-bit field", CTSC, ".n_vertices_in 4", ".n_vertices_in 300", 3,
       "Value read for 'n_vertices_in' larger than 255"},
      {"65536 in a 16-bit field", CGEO, ".max_vertices 300", ".max_vertices 65536", 3,
       "Value read for 'max_vertices' larger than 65535"},
      {"2^32 in a 32-bit field", CTSC, ".max_tessfactor 64", ".max_tessfactor 4294967296", 3,
       "Value read for 'max_tessfactor' larger than 4294967295"},
      {"4294967295 in a signed field is -1", CTSC, ".vehw.major 1", ".vehw.major 4294967295", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.vehw.major, -1); }},
      {"boolean 2", CTSC, ".point_mode 1", ".point_mode 2", 3, "Value read for 'point_mode' larger than 1"},
      {"FSHA flags above their maximum", CCOM, ".flags 838665727", ".flags 838665728", 3,
       "Value read for 'flags' larger than FSHA_flags_MAX_VALUE_ALLOWED"},
      {"symbol flags above their maximum", CCOM, ".flags 127", ".flags 128", 3,
       "Value read for 'flags' larger than symbol_flags_MAX_VALUE_ALLOWED"},
      {"a name where a number belongs", CTSC, ".n_vertices 3", ".n_vertices three", 3, "Expected integer"},
      // Strings.
      {"empty string", CCOM, ".variants v", ".variants", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         // An empty string still gets a buffer holding its terminating zero. That sets it apart
         // from the next row, where a parenthesis leaves data null although the read also
         // succeeds.
         ASSERT_NE(r.variants->data, nullptr);
         EXPECT_EQ(r.variants->size, 0u);
         EXPECT_EQ(r.variants->data[0], 0);
       }},
      {"a parenthesis is no string, and the read goes on", CCOM, ".variants v", ".variants )", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         EXPECT_EQ(r.variants->data, nullptr);
         EXPECT_EQ(r.variants->size, 0u);
       }},
      {"two words", CCOM, ".variants v", ".variants v w", 3, "Expected string"},
      {"a comment after the word", CCOM, ".variants v", ".variants v#w", 3, "Expected string"},
      {"a number for a string", CCOM, ".variants v", ".variants 12", 3, "Expected string"},
      {"string line under another path", CCOM, ".qvb2.variants v", ".qvb2.variantz v", 3,
       "Unexpected block type (was expecting STRI)"},
      // Blobs.
      {"blob 16 7", CCOM, ".qvb2.d3ds 4 @2", ".qvb2.d3ds 16 7", 3, "Could not read blob 7 of D3DS"},
      {"blob as a parenthesis is empty", CCOM, ".qvb2.d3ds 4 @2", ".qvb2.d3ds )", 0, nullptr,
       [](const cmpbe_chunk_QVB2 &r) {
         // As with strings, a parenthesis leaves the record empty and the read continues; no size
         // or reference number is asked for.
         EXPECT_EQ(r.d3ds->size, 0u);
         EXPECT_EQ(r.d3ds->data, nullptr);
       }},
      {"blob without a size", CCOM, ".qvb2.d3ds 4 @2", ".qvb2.d3ds x", 3, "Expected integer (binary code size"},
      {"blob without a reference", CCOM, ".qvb2.d3ds 4 @2", ".qvb2.d3ds 4", 3,
       "Expected integer (binary reference number"},
      {"blob line under another path", CCOM, ".qvb2.d3ds 4 @2", ".qvb2.d3dz 4 @2", 3,
       "Unexpected block type (was expecting D3DS)"},
      // Paths, blocks and unions.
      {"root under another name", CCOM, ".qvb2 start", ".qvb3 start", 3, "Unexpected block type (was expecting QVB2)"},
      {"root stop missing", CCOM, ".qvb2 stop", "", 3, "Unexpected block type (was expecting QVB2)"},
      {"wrong field path", CCOM, ".qvb2.version 22", ".qvb2.versio 22", 3,
       "Unexpected name (was expecting type .version)"},
      {"wrong block path", CCOM, ".qvb2.vehw start", ".qvb2.vehx start", 3,
       "Unexpected block type (was expecting .vehw)"},
      {"start word missing", CCOM, ".qvb2.vehw start", ".qvb2.vehw begin", 3, "Expected start after .qvb2.vehw"},
      {"stop word missing", CCOM, ".qvb2.vehw stop", ".qvb2.vehw end", 3, "Expected stop after .qvb2.vehw"},
      {"no stage block", CCOM, ".qvb2.ccom start", ".qvb2.cxom start", 3, "Expected chunk not found"},
      {"no architecture part", CTSC, ".svtx.spdb start", ".svtx.spdx start", 3, "Expected chunk not found"},
      {"optional block stop under another path", CCOM, ".qvb2.ssrc stop", ".qvb2.ssrx stop", 3,
       "Expected .ssrc stop"},
      {"array element under another path", CGEO, ".qvb2.cgeo.cmmn.ebin start", ".qvb2.cgeo.cmmn.ebim start", 3,
       "Unexpected block type (was expecting EBIN)"},
      {"pdsc absent before the architecture stop", CCOM,
       ".qvb2.ccom.cmmn.ebin.svtx.pdsc start\n.qvb2.ccom.cmmn.ebin.svtx.pdsc.varying0 1\n"
       ".qvb2.ccom.cmmn.ebin.svtx.pdsc.varying1 2\n.qvb2.ccom.cmmn.ebin.svtx.pdsc.primary_shader_wait 3\n"
       ".qvb2.ccom.cmmn.ebin.svtx.pdsc stop\n",
       "", 0, nullptr, [](const cmpbe_chunk_QVB2 &r) { EXPECT_EQ(r.ccom->cmmn.ebin[0].svtx->pdsc, nullptr); }},
      {"blank lines between lines", CCOM, ".qvb2.version 22\n", "\n\n.qvb2.version 22\n\n\n", 0, nullptr},
      {"empty text", CCOM, nullptr, nullptr, 3, "Unexpected block type (was expecting QVB2)"},
      // Counts must fit in what is left of the text.
      {"count beyond the text", CCOM, ".qvb2.ccom.cmmn.sout.count 1", ".qvb2.ccom.cmmn.sout.count 4000000000", 3,
       "Number of elements of 'symb' does not fit in the text"},
      {"value count beyond the text", CCOM, ".ubuf.count 2", ".ubuf.count 100000", 3,
       "Number of elements of 'sizes' does not fit in the text"},
  };
  // Each row gets its own arena, containers and blob store, so an edit or an allocation in one row
  // cannot affect the next.
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    std::vector<golden::Container> containers = golden::containers(arena);
    // A copy that the row may edit. Its blob lines carry markers such as "@0" in place of
    // reference numbers, because the real numbers depend on what the process has written before.
    std::string text = containers[c.stage].text;
    // Blob markers become reference numbers 1, 2, 3 of a store that holds the golden blobs.
    BlobStore blobs;
    {
      // This write is made only for its blobs and their numbers; the text that gets read is the
      // golden one above.
      TextWrite written = writeText(containers[c.stage].root, &blobs);
      for (size_t n = 0; n < written.references.size(); ++n) {
        std::string marker = "@" + std::to_string(n);
        // Files the bytes again under the blob's position, counted from 0. If the write handed out
        // 240, 241 and 242, the same bytes become available as 0, 1 and 2, whichever tests ran
        // earlier.
        blobs[(uint32_t)n] = blobs[written.references[n]];
        // The newline is part of the search so that "@1" does not match the start of "@10". The
        // replacement holds no "@", so starting each search from the beginning still comes to an
        // end.
        for (size_t at; (at = text.find(marker + "\n")) != std::string::npos;)
          text.replace(at, marker.size(), std::to_string(n));
      }
    }
    // A row without a text to look for reads an empty input.
    if (!c.from) {
      text.clear();
    } else {
      std::string from = c.from, to = c.to;
      // The rows spell references with the marker, but the markers in the text have just become
      // plain numbers, so both strings get the same change: ".qvb2.d3ds 4 @2" turns into
      // ".qvb2.d3ds 4 2". Exactly three characters are replaced, so a row can only name references
      // of one digit.
      for (std::string *s : {&from, &to})
        for (size_t at; (at = s->find(" @")) != std::string::npos;)
          s->replace(at, 3, " " + std::string(1, (*s)[at + 2]));
      size_t at = text.find(from);
      // Stops a row whose text no longer occurs in the golden container; otherwise it would go on
      // to replace at npos.
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    TextRead read = readText(text, arena, &blobs);
    EXPECT_EQ(read.status, c.status);
    // The path has to be empty after a refusal too, even one raised several blocks deep.
    EXPECT_TRUE(read.prefixEmpty);
    if (c.message) {
      // Exactly one report is allowed: the blocks around a failure pass the status up without
      // reporting it again.
      ASSERT_EQ(read.reports.size(), 1u);
      EXPECT_EQ(read.reports[0].message, c.message);
      EXPECT_EQ(read.reports[0].status, c.status);
    } else {
      // The message after << is evaluated only when the expectation fails, which means there is a
      // first report to show.
      EXPECT_TRUE(read.reports.empty()) << read.reports[0].message;
    }
    if (c.check && read.status == 0)
      c.check(*read.root);
    // A refused count allocates nothing for its elements.
    if (c.status == 3)
      for (size_t size : arena.sizes)
        EXPECT_LT(size, 1u << 20);
  }
}

// Two blobs are found and the third is not, which shows the order of the requests, the numbers and
// sizes passed along, and the message for the one that is missing.
TEST(ChunkTextReader, BlobsComeFromTheCallbackWithTheirNumbers) {
  Arena arena;
  std::vector<golden::Container> containers = golden::containers(arena);
  BlobStore written;
  TextWrite text = writeText(containers[CCOM].root, &written);
  // Only references 0 and 1 are stocked, under the positions used in the edited text, so a request
  // for 7 finds nothing.
  BlobStore blobs = {{0, written[text.references[0]]}, {1, written[text.references[1]]}};
  std::string edited = containers[CCOM].text;
  // The replaced piece ".qvb2.d3ds 4 @2" is 15 characters long. It takes the third marker with it,
  // so the loop below has only "@0" and "@1" left to turn into numbers.
  edited.replace(edited.find(".qvb2.d3ds 4 @2"), 15, ".qvb2.d3ds 16 7");
  for (size_t n = 0; n < 2; ++n)
    edited.replace(edited.find("@" + std::to_string(n)), 2, std::to_string(n));
  TextRead read = readText(edited, arena, &blobs);
  EXPECT_EQ(read.status, 3);
  // Pairs of reference number and size in the order of the blob lines. The last one holds 16, the
  // size claimed by the edited line, and not the 4 of the golden blob.
  const std::vector<std::pair<uint32_t, uint32_t>> requests = {{0, 4}, {1, 8}, {7, 16}};
  EXPECT_EQ(read.blobRequests, requests);
  EXPECT_EQ(read.reports.at(0).message, "Could not read blob 7 of D3DS");
}

// TYPE blocks nest as deep as the binary reader allows, and no deeper.
TEST(ChunkTextReader, TypeNestingBound) {
  // Runs once at the deepest nesting accepted and once a single level beyond it.
  for (uint32_t depth : {CMPBE_CHUNK_TYPE_MAX_DEPTH, CMPBE_CHUNK_TYPE_MAX_DEPTH + 1}) {
    Arena arena;
    cmpbe_chunk_TYPE type{};
    type.tpsa = static_cast<cmpbe_chunk_TPSA *>(arena.alloc(sizeof(cmpbe_chunk_TPSA)));
    // The scalar is the innermost type and counts as level 1, so the loop adds depth - 1 arrays
    // around it: 127 for a depth of 128.
    type.tpsa->kind = 1;
    for (uint32_t level = 1; level < depth; ++level) {
      auto *array = static_cast<cmpbe_chunk_TPAR *>(arena.alloc(sizeof(cmpbe_chunk_TPAR)));
      array->array_size = level;
      // The nest is built from the inside out: the type made so far is copied into the new array,
      // which then becomes the type for the next round.
      array->element_type = type;
      // Cleared before tpar is set, because after the first round tpsa would otherwise still be
      // set as well and the writer would refuse a union with two alternatives.
      type = {};
      type.tpar = array;
    }
    cmpbe_chunk_SYMB symbol{};
    symbol.type = type;
    cmpbe_chunk_CCOM stage{};
    // One symbol, held by pointer. The symbol, the stage and the root are locals of this loop
    // round and must outlive both the text and the binary write below.
    stage.cmmn.suni = {1, &symbol};
    stage.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL;
    cmpbe_chunk_QVB2 root{};
    root.vehw.core = CMPBE_VEHW_CORE_TZIX;
    root.ccom = &stage;
    TextWrite written = writeText(&root);
    // Both depths are written without complaint, so the bound being tested is the reader's.
    ASSERT_EQ(written.status, 0);
    TextRead read = readText(written.text, arena);
    if (depth > CMPBE_CHUNK_TYPE_MAX_DEPTH) {
      EXPECT_EQ(read.status, 3);
      ASSERT_EQ(read.reports.size(), 1u);
      EXPECT_EQ(read.reports[0].message, "Block TYPE nested deeper than 128 levels");
    } else {
      ASSERT_EQ(read.status, 0) << read.reports.at(0).message;
      // Comparing the binary forms covers the whole nest without walking it level by level.
      EXPECT_EQ(writeContainer(read.root).bytes, writeContainer(&root).bytes);
    }
  }
}

// ---- Writer ------------------------------------------------------------------------------------------------------

TEST(ChunkTextWriter, FirstAndLastLines) {
  Arena arena;
  TextWrite written = writeText(golden::containers(arena)[CCOM].root);
  std::vector<std::string> l = lines(written.text);
  ASSERT_GE(l.size(), 4u);
  // The root's name opens the path, and each line below repeats the full path of its block.
  EXPECT_EQ(l[0], ".qvb2 start");
  EXPECT_EQ(l[1], ".qvb2.version 22");
  EXPECT_EQ(l[2], ".qvb2.vehw start");
  EXPECT_EQ(l.back(), ".qvb2 stop");
  // A null root is not an error: nothing is written and the status is 0.
  EXPECT_EQ(writeText(nullptr).text, "");
  EXPECT_EQ(writeText(nullptr).status, 0);
}

// The edit makes one place in a golden tree invalid and gets the arena for any block it has to
// add. The last line pins down where the writer stopped, so a check that moves earlier or later
// fails the test even if its message stays the same.
struct WriteCase {
  const char *name;
  Stage stage;
  std::function<void(cmpbe_chunk_QVB2 &, Arena &)> edit;
  const char *message;
  const char *lastLine; // the last line written before the failure
};

// Shows when each check takes place. A value is checked before its own line, so the last line is
// the field before it or the start of the block. A union is checked right after the start line of
// its block, before any of its fields.
TEST(ChunkTextWriter, RefusedTrees) {
  const WriteCase cases[] = {
      {"core 17", CCOM, [](cmpbe_chunk_QVB2 &r, Arena &) { r.vehw.core = (cmpbe_chunk_VEHW_core)17; },
       "Trying to write a value larger than VEHW_core_MAX_VALUE_ALLOWED for 'core'", ".qvb2.vehw start"},
      {"two stages", CCOM,
       [](cmpbe_chunk_QVB2 &r, Arena &a) { r.cfra = static_cast<cmpbe_chunk_CFRA *>(a.alloc(sizeof *r.cfra)); },
       "Union 'block_qvb2' has more than one field set", ".qvb2 start"},
      {"no stage", CCOM, [](cmpbe_chunk_QVB2 &r, Arena &) { r.ccom = nullptr; },
       "Union 'block_qvb2' has no set block", ".qvb2 start"},
      {"type without a kind", CCOM,
       [](cmpbe_chunk_QVB2 &r, Arena &) { r.ccom->cmmn.simg.symb[0].type.tppo = nullptr; },
       "Union 'block_type' has no set block", ".qvb2.ccom.cmmn.simg.symb.type start"},
      {"architecture part with two kinds", CTSC,
       [](cmpbe_chunk_QVB2 &r, Arena &a) {
         // The added block sits beside the one already set. The writer refuses the pair before it
         // writes either of them, so what the new block contains does not matter.
         r.ctsc->cmmn.ebin[0].svtx->spdv = static_cast<cmpbe_chunk_SPDv *>(a.alloc(sizeof(cmpbe_chunk_SPDv)));
       },
       "Union 'block_svtx' has more than one field set", ".qvb2.ctsc.cmmn.ebin.svtx start"},
      {"relocation kind 14", CCOM,
       [](cmpbe_chunk_QVB2 &r, Arena &) { r.ccom->cmmn.suni.symb[0].relo[0].kind = (cmpbe_chunk_RELO_kind)14; },
       "Trying to write a value larger than RELO_kind_MAX_VALUE_ALLOWED for 'kind'",
       ".qvb2.ccom.cmmn.suni.symb.relo.offset 8"},
      {"primitive mode 4", CTSC,
       [](cmpbe_chunk_QVB2 &r, Arena &) { r.ctsc->mtes.primitive_mode = (cmpbe_chunk_MTES_primitive_mode)4; },
       "Trying to write a value larger than MTES_primitive_mode_MAX_VALUE_ALLOWED for 'primitive_mode'",
       ".qvb2.ctsc.mtes.n_vertices 3"},
      {"point mode 2", CTSC, [](cmpbe_chunk_QVB2 &r, Arena &) { r.ctsc->mtes.point_mode = 2; },
       "Trying to write a value larger than 1 for 'point_mode'", ".qvb2.ctsc.mtes.ordering CW"},
      {"row-major 2", CCOM,
       [](cmpbe_chunk_QVB2 &r, Arena &) { r.ccom->cmmn.suni.symb[0].type.tpst->tpse[1].type.tpma->is_row_major = 2; },
       "Trying to write a value larger than 1 for 'is_row_major'",
       ".qvb2.ccom.cmmn.suni.symb.type.tpst.tpse.type.tpma.nof_columns 2"},
      {"render-target size code 4", CFRA, [](cmpbe_chunk_QVB2 &r, Arena &) {
         // The second element is the bad one, so the first still gets its line, "size 1", and is
         // the last thing written.
         r.cfra->cmmn.ebin[0].svtx->spdf->size[1] = (cmpbe_chunk_TPGE_scalar_size)4;
       },
       "Trying to write a value larger than TPGE_scalar_size_MAX_VALUE_ALLOWED for 'size'[]",
       ".qvb2.cfra.cmmn.ebin.svtx.spdf.size 1"},
      {"render-target type code 5", CFRA, [](cmpbe_chunk_QVB2 &r, Arena &) {
         // Here the first element is bad, so no type line appears at all and the last line belongs
         // to the size array before it.
         r.cfra->cmmn.ebin[0].svtx->spdf->type[0] = (cmpbe_chunk_TPGE_scalar_type)5;
       },
       "Trying to write a value larger than TPGE_scalar_type_MAX_VALUE_ALLOWED for 'type'[]",
       ".qvb2.cfra.cmmn.ebin.svtx.spdf.size 3"},
      {"block flags above their maximum", CFRA,
       [](cmpbe_chunk_QVB2 &r, Arena &) { r.cfra->bldm->flags = (cmpbe_chunk_BLDM_flags)32768; },
       "Trying to write a value larger than BLDM_flags_MAX_VALUE_ALLOWED for 'flags'", ".qvb2.cfra.bldm start"},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    // The vector is a temporary that is gone after this statement, while the tree is still edited
    // and written below; the tree therefore has to be held by the arena.
    cmpbe_chunk_QVB2 *root = golden::containers(arena)[c.stage].root;
    c.edit(*root, arena);
    TextWrite written = writeText(root);
    EXPECT_EQ(written.status, 3);
    // The refusal is reported where it is found and only passed on by the blocks around it, so a
    // second report would be an error.
    ASSERT_EQ(written.reports.size(), 1u);
    EXPECT_EQ(written.reports[0].status, 3);
    EXPECT_EQ(written.reports[0].message, c.message);
    std::vector<std::string> l = lines(written.text);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), c.lastLine);
  }
}

// The writer and reader differ here: kind 0 is within the enumeration's range and is written under
// its name, INVALID, but the reader refuses that name. Such a tree can be written as text but not
// read back.
TEST(ChunkTextWriter, RelocationKindZeroIsWrittenAsInvalid) {
  Arena arena;
  cmpbe_chunk_QVB2 *root = golden::containers(arena)[CCOM].root;
  root->ccom->cmmn.suni.symb[0].relo[0].kind = (cmpbe_chunk_RELO_kind)0;
  TextWrite written = writeText(root);
  ASSERT_EQ(written.status, 0);
  EXPECT_NE(written.text.find(".qvb2.ccom.cmmn.suni.symb.relo.kind INVALID\n"), std::string::npos);
  TextRead read = readText(written.text, arena);
  EXPECT_EQ(read.status, 3);
  EXPECT_EQ(read.reports.at(0).message, "Invalid enumerated string value");
}

// Writes two containers with four blobs in all and exits with 0 when they got the numbers 231 to 234.
void writeFourBlobsAndExit() {
  // Has to run in a process that has not yet written a blob, because it compares against absolute
  // numbers. Adding a blob to either container shifts the expected numbers.
  Arena arena;
  std::vector<golden::Container> containers = golden::containers(arena);
  TextWrite first = writeText(containers[CCOM].root);  // dbug, objc, d3ds
  TextWrite second = writeText(containers[CBLE].root); // objc
  const std::vector<uint32_t> firstThree = {231, 232, 233}, fourth = {234};
  bool ok = first.references == firstThree && second.references == fourth &&
            first.text.find(".qvb2.ccom.cmmn.ebin.dbug 4 231\n") != std::string::npos;
  // The exit code carries the result back to the parent process, which cannot see the variables of
  // this one.
  std::exit(ok ? 0 : 1);
}

// The blob counter starts at 231 in a fresh process and keeps counting across containers. The death-test style
// "threadsafe" runs the statement in a newly started copy of this program, where no blob has been written yet.
TEST(ChunkTextWriterDeathTest, BlobNumbersStartAt231AndContinue) {
  // In the "fast" style the child would be forked from the running test program and inherit a
  // counter that earlier tests may have moved on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(writeFourBlobsAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// Every allocation of a read can fail: the read ends with 2 and one message naming what could not be allocated.
TEST(ChunkTextReader, EveryAllocationFailureIsReported) {
  // A read without failures first counts the allocations; then the read is repeated once for each
  // of them with a failure set at that request, so new allocations in the reader are covered
  // without changing the test.
  Arena counting;
  std::vector<golden::Container> containers = golden::containers(counting);
  // These are the positions of CCOM, CFRA and CGEO in the Stage enumeration.
  for (size_t stage : {0u, 1u, 5u}) {
    BlobStore blobs;
    TextWrite written = writeText(containers[stage].root, &blobs);
    ASSERT_EQ(written.status, 0);
    // A separate arena, so that the count holds only the requests of this read and not those that
    // built the containers.
    Arena probe;
    ASSERT_EQ(readText(written.text, probe, &blobs).status, 0);
    long requests = probe.requests();
    // Guards against a loop that would pass because there was hardly anything to fail.
    ASSERT_GT(requests, 3);
    for (long k = 0; k < requests; ++k) {
      Arena arena;
      arena.failFrom(k);
      TextRead read = readText(written.text, arena, &blobs);
      // Ends the test at the first request that goes wrong and names the stage and the request,
      // which is enough to repeat that one read.
      ASSERT_EQ(read.status, 2) << containers[stage].stage << " request " << k;
      ASSERT_EQ(read.reports.size(), 1u);
      const std::string &message = read.reports[0].message;
      // The blob bytes come from the caller's callback, which reports its own failure to allocate them.
      EXPECT_TRUE(message.rfind("Could not allocate memory for ", 0) == 0 ||
                  message.rfind("Unable to allocate memory for optional_block ", 0) == 0 ||
                  message.rfind("Could not read blob ", 0) == 0)
          << message;
      // Running out of memory inside nested blocks must unwind the path just as a malformed text
      // does.
      EXPECT_TRUE(read.prefixEmpty);
    }
  }
}

} // namespace

namespace {

std::vector<Report> pathReports;
void collectPathReport(cmpbe_chunk_text *, int status, const char *message) { pathReports.push_back({status, message}); }
// The write_text callback gets only the bytes and their size, with no state pointer, so its output
// has to be collected in a global.
std::string pathOutput;
void appendPathOutput(const char *text, uint32_t size) { pathOutput.append(text, size); }

// A name that cannot be added to the path fails the write with 2 (never a line without its path, never success);
// removing from an empty path fails with 3.
TEST(ChunkTextPath, FailedPushAndPop) {
  // The globals outlive a single run, so they are cleared here to keep the report count below
  // right when the test is repeated in one process.
  pathReports.clear();
  pathOutput.clear();
  cmpbe_chunk_text state{};
  state.error = collectPathReport;
  state.write_text = appendPathOutput;
  // Nothing has been pushed yet, so this gives the first of the three reports checked below.
  EXPECT_EQ(cmpbe_chunk_text_pop_name(&state, 1), 3);
  ASSERT_EQ(cmpbe_chunk_text_push_name(&state, ".a"), 0);
  ASSERT_EQ(cmpbe_chunk_text_push_name(&state, ".bc"), 0);
  EXPECT_EQ(std::string(state.prefix), ".a.bc");
  // A path that long cannot grow: its length would not fit.
  uint32_t realLength = state.prefix_len;
  // Only the recorded length is faked; the string itself stays short. 4294967293 plus the six
  // characters of ".field" passes 4294967295, so the push has to fail before anything uses that
  // length to read the path.
  state.prefix_len = UINT32_MAX - 2;
  EXPECT_EQ(cmpbe_chunk_text_field_head(&state, ".field"), 2);
  // A valid record, so that the path is the only thing that can make the write below fail; it
  // fails at the block's start line.
  cmpbe_chunk_RELO relocation{1, CMPBE_RELO_KIND_ABS16, 0};
  EXPECT_EQ(cmpbe_text_write_RELO(&state, &relocation, ".relo"), 2);
  // The real length has to be back before the pops below, which work on the string that is
  // actually there.
  state.prefix_len = realLength;
  // Not even part of a line may have been written by the two failed calls.
  EXPECT_EQ(pathOutput, "");
  ASSERT_EQ(pathReports.size(), 3u);
  EXPECT_EQ(pathReports[0].message, "trying to remove an unassigned memory");
  EXPECT_EQ(pathReports[0].status, 3);
  // The reports from the field and the block carry the same message, since both come from the
  // failed push.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(pathReports[i].message, "unable to allocate memory for header names");
    EXPECT_EQ(pathReports[i].status, 2);
  }
  // Popping as many characters as the path has, or more, empties it.
  EXPECT_EQ(cmpbe_chunk_text_pop_name(&state, 3), 0);
  // Three of the five characters of ".a.bc" have been removed.
  EXPECT_EQ(std::string(state.prefix), ".a");
  // Asking for ten characters when two are left empties the path and succeeds; only a path that is
  // already empty gives 3, as at the start of the test.
  EXPECT_EQ(cmpbe_chunk_text_pop_name(&state, 10), 0);
  // An emptied path is a null pointer and not an empty string, which is why the writer tests the
  // prefix before printing it.
  EXPECT_EQ(state.prefix, nullptr);
  EXPECT_EQ(state.prefix_len, 0u);
}

} // namespace
