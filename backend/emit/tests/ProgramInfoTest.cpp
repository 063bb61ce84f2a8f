//===- ProgramInfoTest.cpp - Program information of QVB2 binaries ---------===//

#include "support/EmitTestSupport.h"

#include "ProgramInfo.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

/// A module parsed from IR text, its program information built through the
/// builder of a symbol streamer for a tWOx target machine.
struct InfoFixture : StreamFixture {
  explicit InfoFixture(StringRef IR, StringRef Features = "") {
    // The static initializer runs once per process, so the target is registered before the first
    // fixture needs it and not again for later ones.
    static const bool Registered = [] {
      LLVMInitializeSarvothTarget();
      return true;
    }();
    (void)Registered;
    SMDiagnostic Err;
    M = parseAssemblyString(IR, Err, Context);
    // On a parse error Root stays null and the parser's message goes to stderr. Tests that go on
    // to read the tree therefore assert on Root or common() first.
    if (!M) {
      Err.print("ProgramInfoTest", errs());
      return;
    }
    TM.reset(static_cast<SarvothTargetMachine *>(getTheSarvoth32Target().createTargetMachine(
        "sarvoth32---qvb2", "tWOx", Features, TargetOptions(), None)));
    // The tree is built inside the constructor. A test that gives malformed input thus finds its
    // result in Root and in the recorded diagnostics as soon as the fixture exists.
    Root = buildProgramInfo(builder(), *M, *TM, *builder().getPool());
  }

  // Returns the common part of whichever stage chunk is present, in the order compute, fragment,
  // vertex, geometry, tessellation control, tessellation evaluation. The blend chunk is not among
  // them, so a module with only a blend shader gives null and has to be read through Root->cble.
  cmpbe_chunk_CMMN *common() const {
    if (!Root)
      return nullptr;
    for (cmpbe_chunk_CMMN *C : {Root->ccom ? &Root->ccom->cmmn : nullptr, Root->cfra ? &Root->cfra->cmmn : nullptr,
                                Root->cver ? &Root->cver->cmmn : nullptr, Root->cgeo ? &Root->cgeo->cmmn : nullptr,
                                Root->ctsc ? &Root->ctsc->cmmn : nullptr, Root->ctse ? &Root->ctse->cmmn : nullptr})
      if (C)
        return C;
    return nullptr;
  }
  // Dereferences common() without a check, so it may be called only once the tree is known to hold
  // one of those stage chunks.
  const cmpbe_chunk_EBIN &exe(unsigned I = 0) const { return common()->ebin[I]; }

  // The context has to be declared before the module: members are destroyed in reverse order, and
  // a Module must be gone before its LLVMContext.
  LLVMContext Context;
  std::unique_ptr<Module> M;
  std::unique_ptr<SarvothTargetMachine> TM;
  cmpbe_chunk_QVB2 *Root = nullptr;
};

/// A module of one function F (attachments Attach) listed in Lists, with the
/// translation-unit attributes TU and further metadata Extra.
std::string module(StringRef Lists, StringRef TU, StringRef Attach = "", StringRef Extra = "",
                   StringRef F = "k.entry") {
  // The name is quoted, so that F may be any string, a leading dot included. Attach is placed
  // between the signature and the body, and the nodes it refers to have to be defined in Extra.
  std::string S = ("define void @\"" + F + "\"() " + Attach + " {\n  ret void\n}\n").str();
  // 851968 is 0xd0000, a version the builder knows. TU is pasted inside the node, so a non-empty
  // one has to begin with a comma. Numbers 100 and 101 are taken here and must not be used again
  // in Extra.
  S += ("!tu.attribs = !{!100}\n!100 = !{!\"hwver\", i32 851968" + TU + "}\n").str();
  SmallVector<StringRef, 4> Names;
  // Empty pieces are dropped, so an empty Lists adds no shader list. "a,b" adds two, both pointing
  // at node 101, which holds the one function.
  Lists.split(Names, ',', -1, false);
  for (StringRef N : Names)
    S += ("!" + N + " = !{!101}\n").str();
  S += ("!101 = !{void ()* @\"" + F + "\"}\n").str();
  S += Extra.str() + "\n";
  return S;
}

std::string str(const cmpbe_chunk_STRI &S) { return S.data ? std::string(reinterpret_cast<char *>(S.data), S.size) : ""; }

TEST(ProgramInfoTest, HardwareVersions) {
  struct Case {
    uint64_t HwVer;
    bool Known;
    uint32_t Core;
    int32_t Major, Minor;
  } Cases[] = {
      {0xd0000, true, 12, 0, 0}, {0xd0001, true, 12, 0, 1}, {0xd0100, true, 12, 1, 0}, {0xe0001, true, 13, 0, 1},
      {0xc0000, true, 11, 0, 0}, {0x110000, true, 16, 0, 0}, {0x120000, false, 0, 0, 0}, {0xb0000, false, 0, 0, 0},
      {0, false, 0, 0, 0},
  };
  // The product is in the bits from 16 up, the major version in bits 8 to 15 and the minor in the
  // low byte: 0xd0100 is product 13, version 1.0. In the known rows the core number is the product
  // less one, so 13 gives 12.
  for (const Case &C : Cases) {
    cmpbe_chunk_VEHW V{};
    EXPECT_EQ(decodeHardwareVersion(C.HwVer, V), C.Known) << std::hex << C.HwVer;
    if (C.Known) {
      EXPECT_EQ(uint32_t(V.core), C.Core) << std::hex << C.HwVer;
      EXPECT_EQ(V.major, C.Major) << std::hex << C.HwVer;
      EXPECT_EQ(V.minor, C.Minor) << std::hex << C.HwVer;
    }
  }
  // An unknown product is a compile error and no tree.
  InfoFixture F("define void @k.entry() { ret void }\n!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1179648}\n");
  // The IR is written out by hand because module() always adds the known version. 1179648 is
  // 0x120000, and the message shows it in hexadecimal without a prefix.
  EXPECT_EQ(F.Root, nullptr);
  EXPECT_TRUE(F.reported("unsupported GPU version 120000 in \"hwver\""));
}

TEST(ProgramInfoTest, KernelChunk) {
  InfoFixture F(module("opencl.kernels,compute.shaders", ", !\"shader_lang\", i32 3, !\"workgroup_size.x\", i32 8",
                       "!kernel_arg_name !1 !zov_thread_limit_hint !2",
                       "!1 = !{!\"a\", !\"b\", !\"c\"}\n!2 = !{i32 256}\n!sarvoth.wls_size = !{!3}\n!3 = !{i32 64}\n"
                       "!symbols = !{!4}\n!4 = !{!\"kernel_param_1\", !\"addressSpace\", i32 100, !\"size\", i32 4}\n"
                       "!sarvoth.set.uniform.buffer.offset = !{!5}\n!5 = !{!4, i32 16, i32 2}\n",
                       "vadd.entry"));
  ASSERT_NE(F.Root, nullptr);
  ASSERT_NE(F.Root->ccom, nullptr);
  const cmpbe_chunk_KERN &K = F.Root->ccom->kern;
  // The chunk's name is the function name without its ".entry" ending, while the entry point name
  // checked further down keeps the whole of it.
  EXPECT_EQ(str(K.name), "vadd");
  ASSERT_EQ(K.nof_kpar, 3u);
  EXPECT_EQ(str(K.kpar[2].declared_name), "c");
  // The uniform name is made from the parameter's index and does not come from the metadata, which
  // declares only kernel_param_1.
  EXPECT_EQ(str(K.kpar[2].uniform_name), "kernel_param_2");
  EXPECT_EQ(uint32_t(K.kpar[0].flags), 0u) << "no symbol kernel_param_0";
  EXPECT_EQ(uint32_t(K.kpar[1].flags), 1u) << "kernel_param_1 has a uniform offset";
  EXPECT_EQ(K.thread_limit_hint, 256u);
  EXPECT_EQ(K.workgroup_local_size, 64u);
  ASSERT_NE(K.workgroup_size, nullptr);
  EXPECT_EQ(K.workgroup_size->x, 8u);
  // Only workgroup_size.x is given. One dimension is enough for the chunk to exist, and the ones
  // left out read as 0.
  EXPECT_EQ(K.workgroup_size->y, 0u);
  EXPECT_EQ(str(*F.exe().entrypoint_name), "vadd.entry");
  EXPECT_EQ(F.exe().fsha.tls_size, 0xffffffffu) << "no \"sarvoth.tls_size\"";
  EXPECT_EQ(F.exe().fsha.nof_reg, 64u) << "no \"sarvoth.needs64regs\" list: every function needs 64";

  // The same kernel without the optional metadata: the workgroup size is a null pointer, and the
  // local size is 0xffffffff, which sets "not given" apart from a real 0.
  InfoFixture NoSize(module("opencl.kernels,compute.shaders", ", !\"shader_lang\", i32 3", "", "", "k.entry"));
  ASSERT_NE(NoSize.Root, nullptr);
  EXPECT_EQ(NoSize.Root->ccom->kern.workgroup_size, nullptr);
  EXPECT_EQ(NoSize.Root->ccom->kern.workgroup_local_size, 0xffffffffu);
}

// A kernel name needs something in front of ".entry", so both "entry" and ".entry" are refused.
// The third case has a good name but is listed only as a kernel and not as a compute shader. Each
// one reports an error and leaves no tree.
TEST(ProgramInfoTest, MalformedKernelsAreCompileErrors) {
  struct Case {
    std::string IR;
    const char *Message;
  } Cases[] = {
      {module("opencl.kernels,compute.shaders", "", "", "", "entry"), "kernel entry 'entry' is not named"},
      {module("opencl.kernels,compute.shaders", "", "", "", ".entry"), "kernel entry '.entry' is not named"},
      {module("opencl.kernels", "", "", "", "k.entry"), "the module has no \"compute.shaders\" list"},
  };
  for (const Case &C : Cases) {
    InfoFixture F(C.IR);
    EXPECT_EQ(F.Root, nullptr) << C.Message;
    EXPECT_TRUE(F.reported(C.Message)) << C.Message;
  }
}

// Features is a bit set attached to the function as !feature_set. Some bits end up as header flags
// and others as preloaded registers: the four bits of the "compute ids" case set bits 7, 8, 9 and
// 12 of the preload mask, 0x1380, and no flag.
TEST(ProgramInfoTest, ShaderHeaderFlagsAndPreloads) {
  struct Case {
    const char *What;
    const char *Lists;
    uint64_t Features;
    const char *TU;
    const char *Target;
    uint32_t Flags;
    uint16_t Preload;
  } Cases[] = {
      {"reads the colour buffer", "compute.shaders", 1 << 16, "", "", 0x41, 0},
      {"discard and barrier", "compute.shaders", (1 << 14) | (1 << 13), "", "", 0x10002, 0},
      {"coverage and printf", "compute.shaders", 1 << 26, ", !\"coverage_modified\", i32 1", "", 0x80002, 0},
      {"compute ids", "compute.shaders", (1 << 5) | (1 << 6) | (1 << 23) | (1 << 1), "", "", 0, 0x1380},
      {"vertex ids", "vertex.shaders", (1 << 22) | (1 << 4), "", "", 0, 0x6000},
      {"vertex ids, mallocedidvs", "vertex.shaders", (1 << 22) | (1 << 4), "", "+mallocedidvs", 0, 0x3000},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Extra = "!1 = !{i64 " + std::to_string(C.Features) + "}\n";
    // The last column is the target feature string. With +mallocedidvs the same two vertex
    // features move down by one register, from bits 13 and 14 (0x6000) to bits 12 and 13 (0x3000).
    InfoFixture F(module(C.Lists, C.TU, "!feature_set !1", Extra), C.Target);
    ASSERT_NE(F.common(), nullptr);
    EXPECT_EQ(uint32_t(F.exe().fsha.flags), C.Flags);
    const cmpbe_chunk_SVTX &S = *F.exe().svtx;
    // Just one of the two stage parts is read: the compute one if present, otherwise the vertex
    // one. The cases use no other stage.
    EXPECT_EQ(S.spdc ? S.spdc->preload_compute : S.spdv->preload_vertex, C.Preload);
  }
  // Position pointers have no register with mallocedidvs.
  InfoFixture F(module("vertex.shaders", "", "!feature_set !1 !current_variant_flags !2",
                       "!1 = !{i64 128}\n!2 = !{i32 256}\n"),
                "+mallocedidvs");
  // The feature set 128 is bit 7 alone, which is the number the message gives.
  EXPECT_TRUE(F.reported("shader feature 7 of 'k.entry' has no preload register"));
}

TEST(ProgramInfoTest, EmptyCodeIsDroppedOnlyWhenAsked) {
  // The bytes not listed are zero, and they count too: setting byte 15 breaks the match further
  // down. Byte 13 may hold any value, so it is given a non-zero one.
  uint8_t Empty[128] = {0x49, 0x00, 0x00, 0x00, 0x44, 0x18, 0xcb, 0x80, 0x93, 0x65, 0x07, 0x0c};
  Empty[13] = 0x77; // free
  EXPECT_TRUE(isEmptyCodePattern(Empty));
  uint8_t Other[128];
  std::memcpy(Other, Empty, 128);
  Other[15] = 1;
  EXPECT_FALSE(isEmptyCodePattern(Other));
  // The first 112 bytes are the same as in the matching pattern, so it is the length that makes
  // this one fail.
  EXPECT_FALSE(isEmptyCodePattern(makeArrayRef(Empty, 112)));

  // The code is dropped for variant flags of exactly 1 among these. 0x4001 also has the lowest bit
  // set, yet the further bit keeps the code, and so does 0.
  for (uint32_t Variant : {1u, 0u, 0x4001u}) {
    InfoFixture F(module("fragment.shaders", "", "!current_variant_flags !1",
                         "!1 = !{i32 " + std::to_string(Variant) + "}\n"),
                  "");
    ASSERT_NE(F.common(), nullptr);
    // The program information already exists when the code is emitted. The size of the code chunk
    // is read only after layout and then runFills have been run on the builder.
    F.TS->beginFunction(F.sym("k.entry"));
    F.S->emitBytes(StringRef(reinterpret_cast<char *>(Empty), 128));
    F.builder().layout();
    EXPECT_TRUE(F.builder().runFills());
    EXPECT_EQ(F.exe().objc.size, Variant == 1 ? 0u : 128u) << Variant;
  }
}

// Each entry is a symbol, its byte offset and its buffer index. A buffer's size is where its data
// ends, rounded up to four bytes: the block of 18 bytes at offset 0 gives 20, the float of 4 bytes
// at offset 12 gives 16.
TEST(ProgramInfoTest, UniformBufferSizes) {
  const char *Block = "!\"qvb2_type\", !\"qvb2_type(qvb2_tpib(qvb2_layout = 0, qvb2_kind = qvb2_uniform_buffer, "
                      "qvb2_stride = 0, qvb2_nof_members = 0))\"";
  const char *Float = "!\"qvb2_type\", !\"qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 1, "
                      "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 4, "
                      "qvb2_aux_qualifier = 0, qvb2_component = 0))\"";
  struct Case {
    const char *What;
    std::string Entries;
    std::vector<uint32_t> Sizes;
  } Cases[] = {
      {"a block and a float after 12 bytes",
       "!{!10, i32 0, i32 0}, !{!11, i32 12, i32 1}", {20, 16}},
      {"buffer index 31 is the last", "!{!11, i32 0, i32 31}", std::vector<uint32_t>(31, 0)},
      {"buffer index 32 gives no sizes", "!{!11, i32 0, i32 32}", {}},
  };
  // Completes the expected list for buffer 31: the 31 buffers before it are unused and have size
  // 0, and the last one holds the 4-byte float, which makes 32 sizes.
  Cases[1].Sizes.push_back(4);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Extra = std::string("!symbols = !{!10, !11}\n!10 = !{!\"A\", !\"size\", i32 18, ") + Block +
                        "}\n!11 = !{!\"b\", !\"size\", i32 4, " + Float + "}\n!sarvoth.set.uniform.buffer.offset = !{" +
                        "!20, !21}\n";
    // Named metadata operands must be nodes.
    SmallVector<StringRef, 2> Parts;
    // The separator takes the closing brace of the first entry with it, so the loop adds it again
    // to each part but the last.
    StringRef(C.Entries).split(Parts, "}, ");
    std::string Nodes;
    for (unsigned I = 0; I < 2; ++I) {
      // Two nodes are always needed, as the named list refers to both !20 and !21. With a single
      // entry the second is an empty node, which must not add a buffer.
      std::string Body = I < Parts.size() ? Parts[I].str() : "!{}";
      if (I + 1 < Parts.size())
        Body += "}";
      Nodes += "!2" + std::to_string(I) + " = " + Body + "\n";
    }
    InfoFixture F(module("compute.shaders", "", "", Extra + Nodes));
    ASSERT_NE(F.common(), nullptr);
    const cmpbe_chunk_UBUF &U = F.common()->ubuf;
    ASSERT_EQ(U.count, C.Sizes.size());
    for (unsigned I = 0; I < U.count; ++I)
      EXPECT_EQ(U.sizes[I], C.Sizes[I]) << I;
  }
}

TEST(ProgramInfoTest, StageModes) {
  struct Case {
    const char *Key;
    uint64_t Value;
    uint32_t Expected;
  } Tess[] = {{"gles.tess.primitive_mode", 1, 2}, {"gles.tess.primitive_mode", 2, 3}, {"gles.tess.primitive_mode", 3, 1},
              {"gles.tess.primitive_mode", 0, 0}, {"gles.tess.ordering", 1, 2},       {"gles.tess.ordering", 2, 1},
              {"gles.tess.vertex_spacing", 4, 4}, {"gles.tess.vertex_spacing", 5, 0}};
  // The metadata numbers are not the numbers of the output: primitive modes 1, 2 and 3 become 2, 3
  // and 1, and the two orderings change places. The values 0 for the mode and 5 for the spacing
  // give 0.
  for (const Case &C : Tess) {
    InfoFixture F(module("tessellationEvaluation.shaders",
                         ", !\"" + std::string(C.Key) + "\", i32 " + std::to_string(C.Value)));
    ASSERT_NE(F.Root, nullptr);
    ASSERT_NE(F.Root->ctse, nullptr);
    const cmpbe_chunk_MTES &T = F.Root->ctse->mtes;
    // Picks the output field from the end of the key, so a row checks the one field that its
    // attribute sets.
    uint32_t Got = StringRef(C.Key).endswith("primitive_mode") ? uint32_t(T.primitive_mode)
                   : StringRef(C.Key).endswith("ordering")      ? uint32_t(T.ordering)
                                                                : uint32_t(T.vertex_spacing);
    EXPECT_EQ(Got, C.Expected) << C.Key << " " << C.Value;
  }
  Case Geo[] = {{"gles.geom.in_primitive_mode", 3, 4}, {"gles.geom.in_primitive_mode", 4, 3},
                {"gles.geom.in_primitive_mode", 5, 7}, {"gles.geom.out_primitive_mode", 2, 2},
                {"gles.geom.out_primitive_mode", 9, 3}};
  // Input modes 3 and 4 change places here as well. An output mode outside the known values, such
  // as 9, gives 3 and not 0.
  for (const Case &C : Geo) {
    InfoFixture F(module("geometry.shaders", ", !\"" + std::string(C.Key) + "\", i32 " + std::to_string(C.Value)));
    ASSERT_NE(F.Root->cgeo, nullptr);
    const cmpbe_chunk_MGEO &G = F.Root->cgeo->mgeo;
    uint32_t Got = StringRef(C.Key).contains("in_") ? uint32_t(G.input_primitive_mode)
                                                     : uint32_t(G.output_primitive_mode);
    EXPECT_EQ(Got, C.Expected) << C.Key << " " << C.Value;
  }
  // Layer counts past the operands stop at the operands.
  InfoFixture F(module("geometry.shaders", "", "", "!gles.geometry_info = !{!1}\n!1 = !{i32 1000, i32 7, i32 9}\n"));
  ASSERT_NE(F.Root->cgeo->gsvc, nullptr);
  // The metadata claims 1000 layers but has only two counts after it, 7 and 9. Taking the number
  // as it stands would read past the node's operands.
  EXPECT_EQ(F.Root->cgeo->gsvc->nof_layers, 2u);
  EXPECT_EQ(F.Root->cgeo->gsvc->index_counts[1], 9u);
}

TEST(ProgramInfoTest, FragmentRenderTargetsAndBlend) {
  InfoFixture F(module("fragment.shaders", "", "!mrtt !1",
                       "!1 = !{i32 2}\n!sarvoth.blend = !{!2, !3, !4}\n!2 = !{!\"k.entry\", i32 0, !\"\", i32 16}\n"
                       "!3 = !{!\"k.entry\", i32 2, !\"\", i32 32}\n!4 = !{!\"other\", i32 40, !\"\", i32 32}\n"));
  ASSERT_NE(F.Root->cfra, nullptr);
  // A mask with one bit for each render target: 1 << 0 and 1 << 2 make 5. The third blend entry,
  // for "other", adds neither a bit here nor an element to the arrays below.
  EXPECT_EQ(F.exe().rt_num, 5u) << "render targets 0 and 2; 40 fits no mask";
  EXPECT_EQ(uint32_t(F.exe().fsha.flags) & (1u << 23), 1u << 23);
  const cmpbe_chunk_SPDf &S = *F.exe().svtx->spdf;
  ASSERT_EQ(S.rt_count, 2u);
  // The array is packed, with one element for each target in use, so index 1 holds render target
  // 2.
  EXPECT_EQ(S.rt_index[1], 2u);
  EXPECT_EQ(uint32_t(S.size[0]), 1u);
  EXPECT_EQ(S.return_addr[0], 0xffffffffu);

  // The blend executable has no architecture part: nothing is written into one.
  InfoFixture B(module("blend.shaders", "", "", "!sarvoth.primary.shader.wait = !{!1}\n!1 = !{void ()* @k.entry, i32 3}\n"),
                "+shaderresourcetables");
  ASSERT_NE(B.Root, nullptr);
  ASSERT_NE(B.Root->cble, nullptr);
  // Read through cble, since common() does not look at blend chunks. The wait entry and the
  // resource table feature both concern the missing part, so the builder has to pass over them
  // without a diagnostic.
  EXPECT_EQ(B.Root->cble->ebin.svtx, nullptr);
  EXPECT_TRUE(B.Diagnostics.empty());
}

TEST(ProgramInfoTest, UniformSymbolTable) {
  const char *Float = "!\"qvb2_type\", !\"qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 1, "
                      "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 4, "
                      "qvb2_aux_qualifier = 0, qvb2_component = 0))\"";
  std::string Extra = std::string("!symbols = !{!1, !2, !3}\n") + "!1 = !{!\"gl_hidden\", !\"addressSpace\", i32 100, " +
                      Float + "}\n!2 = !{!\"gl_placed\", !\"addressSpace\", i32 100, " + Float +
                      "}\n!3 = !{!\"mine\", !\"addressSpace\", i32 100, !\"gles.is_used\", i32 1, " + Float +
                      "}\n!sarvoth.set.uniform.buffer.offset = !{!4}\n!4 = !{!2, i32 16, i32 2}\n";
  InfoFixture F(module("compute.shaders", "", "", Extra));
  const cmpbe_chunk_SSYM &U = F.common()->suni;
  // gl_hidden is left out, being neither placed in a uniform buffer nor marked as used. gl_placed
  // is listed because of its offset entry, and mine is listed although it has none.
  ASSERT_EQ(U.count, 2u);
  EXPECT_EQ(str(U.symb[0].name), "gl_placed");
  // The address joins the buffer index and the byte offset: buffer 2 in the upper 16 bits and
  // offset 16 below give 0x20010.
  EXPECT_EQ(U.symb[0].address, 0x20010u);
  EXPECT_EQ(uint32_t(U.symb[0].flags), 4u) << "placed";
  EXPECT_EQ(str(U.symb[1].name), "mine");
  // A uniform without an offset entry has no address, and all ones says so, because 0 would mean
  // the start of buffer 0.
  EXPECT_EQ(U.symb[1].address, 0xffffffffu);
  EXPECT_EQ(uint32_t(U.symb[1].flags), 32u) << "used";
}

} // namespace
