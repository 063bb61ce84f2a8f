// Attribute, varying and built-in input accesses: the intrinsic tables by GPU, address space and form, the built-in
// inputs computed from system values, gl_FragCoord and the local invocation id.
#include "lir2llvm_cases.h"

#include "lir_symbol.h"

using namespace lir2llvm_test;

namespace {

const lir_type kF32x4 = vec(kF32, 4), kF32x2 = vec(kF32, 2);

// The address space travels in the pointer type of the reference, not in the symbol. The cases
// below use it to tell the "pri" and "sec" intrinsic names from the plain ones.
lir_type pointer(uint32_t space) { return lir_type_make_pointer(lir_width_32, space); }

// A reference to a symbol of the class, made on first use, with a built-in index and location 1 (an output of
// class 5 is then the constant 1).
lir_node *ref(Shader &s, lir_block *b, const char *name, uint32_t cls, uint32_t space, uint32_t builtin = 0) {
  // Lookup is by name and class, so a second reference to the same symbol shares it and its
  // builtin argument is ignored: the first call fixes the index. The address node, by contrast, is
  // new on every call.
  lir_symbol *sym = lir_module_find_symbol(s.ctx, name, cls);
  if (!sym) {
    sym = s.symbol(name, cls);
    sym->builtin_index = builtin;
    lir_symbol_set_location64(sym, 1);
  }
  lir_node *n = s.op(b, LIR_OP_SYMBOL_ADDRESS, pointer(space));
  n->payload_ptr = sym;
  return n;
}

// Module setup for cases that read base vertex or base instance values. Without this symbol the
// translation of such an input fails, as BuiltinsNeedTheNonRMUBuffer checks.
void nonRMU(Shader &s) { s.symbol("gl_vesk_non_rmu_buffer", 9); }

// Only the two indexed opcodes take a second operand, parameter 0, so their cases must declare a
// parameter; the others derive the vertex and instance themselves.
Build attributeLoad(lir_opcode op, lir_type type, uint32_t cls, uint32_t space, uint32_t builtin = 0) {
  return [=](Shader &s, lir_block *b, Params &p) {
    lir_node *a = ref(s, b, "attr", cls, space, builtin);
    bool indexed = op == LIR_OP_ATTRIBUTE_LOAD_INDEXED || op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_U;
    return indexed ? s.op(b, op, type, {a, p[0]}) : s.op(b, op, type, {a});
  };
}

// The interpolation flags are passed as a constant second operand. In the cases below, 0x10 leads
// to the center intrinsic, 0x20 to centroid, 0x40 to per-sample positions and 0x78 to flat.
Build varyingLoad(lir_opcode op, lir_type type, uint32_t flags, uint32_t builtin = 0) {
  return [=](Shader &s, lir_block *b, Params &) {
    return s.op(b, op, type, {ref(s, b, "vary", 1, 0, builtin), s.constI(b, kI32, {flags})});
  };
}

// The value is always parameter 0, and an indexed store takes its index from parameter 1. The node
// wants them the other way round, index before value.
Build attributeStore(lir_opcode op, uint32_t space) {
  return [=](Shader &s, lir_block *b, Params &p) {
    lir_node *out = ref(s, b, "out0", 5, space);
    bool indexed = op == LIR_OP_ATTRIBUTE_STORE_INDEXED;
    return indexed ? s.op(b, op, 0, {out, p[1], p[0]}) : s.op(b, op, 0, {out, p[0]});
  };
}

// Entries follow the same field order as the image table. The first one reads built-in 32: the
// vertex index (%0) plus a word loaded at offset 80 of a uniform buffer (%2), and the ordinary
// attribute load must not appear.
std::vector<OpCase> inputCases() {
  std::vector<OpCase> cases;
  const uint32_t V = LIR_STAGE_VERTEX;
  // Built-in inputs read through attribute loads.
  cases.push_back({"gl_VertexID adds the base vertex", {}, kI32, attributeLoad(LIR_OP_ATTRIBUTE_LOAD, kI32, 0, 0, 32),
                   {"call i32 @llvm.sarvoth.get.vertex.index()", "call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %1, i32 80)",
                    "add i32 %0, %2"},
                   {"ld.attr"}, nonRMU, V});
  // The two GPUs start from opposite system values. With base instance 10 and instance 3, the TXEX
  // value already holds 13 after the pre-increment call, so gl_InstanceIndex returns it and
  // gl_InstanceID subtracts 10. On TWOX the value is 3, so gl_InstanceID returns it and
  // gl_InstanceIndex adds 10.
  for (lir_gpu_id gpu : {LIR_GPU_TWOX_R0P0, LIR_GPU_TXEX_R0P0}) {
    bool pre = gpu == LIR_GPU_TXEX_R0P0;
    // With pre-increment, the call itself is given the buffer and offset 84, so a separate uniform
    // load or an add here would count the base twice.
    cases.push_back({std::string("gl_InstanceIndex pre-incremented ") + (pre ? "yes" : "no"), {}, kI32,
                     attributeLoad(LIR_OP_ATTRIBUTE_LOAD, kI32, 0, 0, 31),
                     pre ? std::vector<std::string>{"call void @llvm.sarvoth.instance.index.pre.inc(i32 %0, i32 84, i32 -1)",
                                                    "ret i32 %1"}
                         : std::vector<std::string>{"i32 84)", "add i32 %0, %2"},
                     pre ? std::vector<std::string>{"add i32", "ld.iuniform"} : std::vector<std::string>{"pre.inc"},
                     nonRMU, V, gpu});
    // The mirror of the case above: now the pre-incrementing GPU has to load the base at offset 84
    // and subtract it, while the other returns the system value untouched.
    cases.push_back({std::string("gl_InstanceID pre-incremented ") + (pre ? "yes" : "no"), {}, kI32,
                     attributeLoad(LIR_OP_ATTRIBUTE_LOAD, kI32, 0, 0, 34),
                     pre ? std::vector<std::string>{"pre.inc", "i32 84)", "sub i32"}
                         : std::vector<std::string>{"call i32 @llvm.sarvoth.get.instance.index()", "ret i32 %0"},
                     pre ? std::vector<std::string>{} : std::vector<std::string>{"i32 84", "sub"}, nonRMU, V, gpu});
  }
  // The attribute-load table.
  cases.push_back({"attribute load", {}, kF32x4, attributeLoad(LIR_OP_ATTRIBUTE_LOAD, kF32x4, 0, 0),
                   {"call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 %1, i32 %2, i32 %0)"}, {}, nullptr, V});
  // Only the address space differs in kind from the plain load before it: space 1 selects the
  // "sec" name.
  cases.push_back({"attribute load in space 1", {}, kF32x4, attributeLoad(LIR_OP_ATTRIBUTE_LOAD_S, kF32x4, 0, 1),
                   {"@llvm.sarvoth.ld.attr.sec.v4f32("}, {}, nullptr, V});
  cases.push_back({"second-form load in space 1", {}, vec(kI32, 4), attributeLoad(LIR_OP_ATTRIBUTE_LOAD_U, vec(kI32, 4), 0, 1),
                   {"@llvm.sarvoth.ld.uattr.sec.v4i32("}, {}, nullptr, V});
  // The forbidden "sib" makes sure that an ordinary second-form load, with built-in index 0, does
  // not take the index-buffer path tested further down.
  cases.push_back({"second-form load", {}, vec(kI32, 4), attributeLoad(LIR_OP_ATTRIBUTE_LOAD_U, vec(kI32, 4), 0, 0),
                   {"@llvm.sarvoth.ld.uattr.v4i32("}, {"sib"}, nullptr, V});
  // The resource-table name has no "sec" even though the reference is in space 1. The last
  // argument depends on the symbol class: 5 for class 0 here, 6 for class 1 in the next case. The
  // setup is needed because the instance value is pre-incremented on this GPU.
  cases.push_back({"attribute load with resource tables", {}, kF32x4, attributeLoad(LIR_OP_ATTRIBUTE_LOAD, kF32x4, 0, 1),
                   {"pre.inc", "call <4 x float> @llvm.sarvoth.ld.attr.dtsel.v4f32(i32 %", ", i32 5)"}, {}, nonRMU, V,
                   LIR_GPU_TXEX_R0P0});
  cases.push_back({"second-form load with resource tables", {}, vec(kI32, 2),
                   attributeLoad(LIR_OP_ATTRIBUTE_LOAD_U, vec(kI32, 2), 1, 0),
                   {"@llvm.sarvoth.ld.uattr.dtsel.v2i32(i32 %", ", i32 6)"}, {}, nonRMU, V, LIR_GPU_TXEX_R0P0});
  // The special intrinsic exists only as a four-lane read, so a narrower result takes its leading
  // lanes through a shuffle. Both the built-in index 62 and the GPU are needed to select it; the
  // next case keeps the index, changes the GPU and gets the normal load.
  cases.push_back({"index-buffer read on the product with the issue", {}, vec(kI32, 2),
                   attributeLoad(LIR_OP_ATTRIBUTE_LOAD_U, vec(kI32, 2), 0, 0, 62),
                   {"call <4 x i32> @llvm.sarvoth.sib.ld.uattr(i32 %1, i32 %2, i32 %0)",
                    "shufflevector <4 x i32> %3, <4 x i32> undef, <2 x i32> <i32 0, i32 1>"},
                   {}, nullptr, V, LIR_GPU_TQAX_R0P0});
  cases.push_back({"index-buffer read elsewhere", {}, vec(kI32, 2),
                   attributeLoad(LIR_OP_ATTRIBUTE_LOAD_U, vec(kI32, 2), 0, 0, 62), {"@llvm.sarvoth.ld.uattr.v2i32("},
                   {"sib"}, nullptr, V, LIR_GPU_TWOX_R0P0});
  // The caller's index replaces the vertex index, zero-extended from i16, and the instance
  // argument becomes 0. No system value for the vertex may be read.
  cases.push_back({"explicit index", {kI16}, kF32x4, attributeLoad(LIR_OP_ATTRIBUTE_LOAD_INDEXED, kF32x4, 0, 0),
                   {"zext i16 %param_0 to i32", "@llvm.sarvoth.ld.attr.v4f32(i32 %1, i32 0, i32 %0)"},
                   {"get.vertex.index"}, nullptr, V});
  // Varyings.
  cases.push_back({"perspective varying", {}, kF32x4, varyingLoad(LIR_OP_VARYING_LOAD, kF32x4, 0x10),
                   {"call i32 @llvm.sarvoth.ldvar.perspective()", "@llvm.sarvoth.ldvar.center(i32 %1)",
                    "call <4 x float> @llvm.sarvoth.ld.var.v4f32(i32 %2, i32 %0)"}});
  // 0x78 also contains the 0x20 bit that gives centroid in the next case, yet flat must win and
  // leave out both the perspective and centroid calls.
  cases.push_back({"flat second-form varying", {}, vec(kI32, 2), varyingLoad(LIR_OP_VARYING_LOAD_S, vec(kI32, 2), 0x78),
                   {"@llvm.sarvoth.ldvar.flat(", "@llvm.sarvoth.ld.svar.v2i32("},
                   {"perspective", "centroid"}});
  cases.push_back({"third-form varying", {}, kI32, varyingLoad(LIR_OP_VARYING_LOAD_U, kI32, 0x20),
                   {"@llvm.sarvoth.ldvar.noperspective()", "@llvm.sarvoth.ldvar.centroid(",
                    "@llvm.sarvoth.ld.uvar.i32("}});
  // No perspective value is computed, so the center intrinsic gets undef, and the point-coordinate
  // load takes only the resulting interpolation word, without a location.
  cases.push_back({"gl_PointCoord", {}, kF32x2, varyingLoad(LIR_OP_VARYING_LOAD, kF32x2, 0x10, 41),
                   {"call i32 @llvm.sarvoth.ldvar.center(i32 undef)",
                    "call <2 x float> @llvm.sarvoth.ld.varpointcoord.v2f32(i32 %0)"},
                   {"perspective"}});
  // The facing word is inverted before its low bit is taken: 0 becomes -1 and truncates to true, 1
  // becomes -2 and truncates to false. Zero therefore means front-facing.
  cases.push_back({"gl_FrontFacing", {}, kB32, varyingLoad(LIR_OP_VARYING_LOAD, kB32, 0, 39),
                   {"call i32 @llvm.sarvoth.get.primitive.facing()", "xor i32 %0, -1", "trunc i32 %1 to i1"}});
  // gl_FragCoord.
  cases.push_back({"one-sample gl_FragCoord", {}, kF32x2, varyingLoad(LIR_OP_VARYING_LOAD, kF32x2, 0x10, 42),
                   {"call <2 x i16> @llvm.sarvoth.get.fragment.xy()", "zext <2 x i16> %0 to <2 x i32>",
                    "call <2 x float> @llvm.sarvoth.uitofp.down.v2f32.v2i32(<2 x i32> %1)",
                    "fadd <2 x float> %2, <float 5.000000e-01, float 5.000000e-01>"},
                   {"coverage", "ld.uniform"}});
  // The sample index is the top byte of the word. Each table entry is two 16-bit values, hence the
  // multiplication by 4 for the byte offset. Entries are signed fixed point in 1/256 units: index
  // 2 reads at byte 8, and a stored 128 becomes 0.5.
  cases.push_back({"centroid gl_FragCoord", {}, kF32x2, varyingLoad(LIR_OP_VARYING_LOAD, kF32x2, 0x20, 42),
                   {"lshr i32 %3, 24", "mul i32 %4, 4", "zext i32 %5 to i64",
                    "call i64 @llvm.sarvoth.get.sample.position.array()",
                    "inttoptr i64 %8 to <2 x i16> addrspace(1)*", "load <2 x i16>, <2 x i16> addrspace(1)* %9",
                    "sitofp <2 x i16> %10 to <2 x float>",
                    "fmul <2 x float> %11, <float 3.906250e-03, float 3.906250e-03>"}});
  // The sample index now comes from bits 16 to 21, so a mask of 63 is needed after the shift to
  // drop the top byte. A word of 0x05030000 gives sample 3 here, and 5 in the centroid case. The
  // scalar result is extracted from the two-lane position.
  cases.push_back({"per-sample gl_FragCoord", {}, kF32, varyingLoad(LIR_OP_VARYING_LOAD, kF32, 0x40, 42),
                   {"lshr i32 %3, 16", "and i32 %4, 63", "extractelement <2 x float> %"}});
  // Declaring the offset symbol in the setup is what turns the uniform load on; the one-sample
  // case, without it, forbids any uniform load. The offset is read as two halves and widened to
  // match the float position.
  cases.push_back({"gl_FragCoord with the offset uniform", {}, kF32x2, varyingLoad(LIR_OP_VARYING_LOAD, kF32x2, 0, 42),
                   {"call i32 @llvm.sarvoth.default.uniform.buffer(metadata !",
                    "call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !", ", i32 4)",
                    "call <2 x half> @llvm.sarvoth.ld.uniform.v2f16(", "fpext <2 x half>"},
                   {}, [](Shader &s) { s.symbol("gl_vesk_FragCoordOffset", 9); }});
  // The xy pair is widened to three lanes by the shuffle, and then z, loaded by its own scalar
  // intrinsic, is inserted. The w load must be absent because no lane asks for it.
  cases.push_back({"gl_FragCoord of three lanes", {}, vec(kF32, 3), varyingLoad(LIR_OP_VARYING_LOAD, vec(kF32, 3), 0, 42),
                   {"call float @llvm.sarvoth.ld.varz.f32(i32 %", "<3 x i32> <i32 0, i32 1, i32 2>",
                    "insertelement <3 x float> %"},
                   {"varw"}});
  // With four lanes both scalar loads are needed, and w goes into lane 3.
  cases.push_back({"gl_FragCoord of four lanes", {}, kF32x4, varyingLoad(LIR_OP_VARYING_LOAD, kF32x4, 0, 42),
                   {"@llvm.sarvoth.ld.varz.f32(", "@llvm.sarvoth.ld.varw.f32(", "<4 x i32> <i32 0, i32 1, i32 2, i32 3>",
                    ", i32 3"}});
  // Attribute stores.
  cases.push_back({"store to space 0", {kF32x4}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE, 0),
                   {"call i32 @llvm.sarvoth.get.vertex.index()", "call i32 @llvm.sarvoth.get.instance.index()",
                    "call <3 x i32> @llvm.sarvoth.lea.attr.pri.f32(i32 %0, i32 %1, i32 1)",
                    "call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %param_0, <3 x i32> %"},
                   {}, nullptr, V});
  // Space 1 drops the "pri" that space 0 has, and half lanes change the suffix of both calls.
  cases.push_back({"half store to space 1", {vec(kF16, 4)}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE, 1),
                   {"@llvm.sarvoth.lea.attr.f16(", "@llvm.sarvoth.st.cvt.v4f16("}, {}, nullptr, V});
  // On this GPU the vertex comes from the internal vertex id, the instance argument is 0, and the
  // arguments after it are location 1 and table 6. The plain vertex index must not be read.
  cases.push_back({"store with resource tables", {kF32x4}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE, 1),
                   {"call i32 @llvm.sarvoth.get.internal.vertex.id()",
                    "@llvm.sarvoth.lea.attr.dtsel.f32(i32 %0, i32 0, i32 1, i32 6)"},
                   {"get.vertex.index"}, nullptr, V, LIR_GPU_TXEX_R0P0});
  // The opcode form picks sattr or uattr in the address call, and the vector width shows only in
  // the converting store.
  cases.push_back({"second-form store", {vec(kI32, 2)}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE_S, 0),
                   {"@llvm.sarvoth.lea.sattr.pri.i32(", "@llvm.sarvoth.st.cvt.v2i32("}, {}, nullptr, V});
  cases.push_back({"third-form store", {vec(kI32, 2)}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE_U, 1),
                   {"@llvm.sarvoth.lea.uattr.i32("}, {}, nullptr, V});
  // Parameter 1 is used directly as the index, being i32 already. The instance argument is 0 and
  // the final 1 is the constant output location set up by ref().
  cases.push_back({"indexed store", {kF32x4, kI32}, 0, attributeStore(LIR_OP_ATTRIBUTE_STORE_INDEXED, 0),
                   {"@llvm.sarvoth.lea.attr.pri.f32(i32 %param_1, i32 0, i32 1)"}, {"get.vertex.index"}, nullptr, V});
  // Wrapping the output reference in a position node changes the whole store: one viewport
  // transform call takes the value, and the usual pair of address computation and converting store
  // must both be gone.
  cases.push_back({"a position store is the viewport transform", {kF32x4}, 0,
                   [](Shader &s, lir_block *b, Params &p) {
                     lir_node *out = s.op(b, LIR_OP_POSITION_OUTPUT, pointer(0), {ref(s, b, "out0", 5, 0)});
                     return s.op(b, LIR_OP_ATTRIBUTE_STORE, 0, {out, p[0]});
                   },
                   {"call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %param_0, i32 1)"},
                   {"lea", "st.cvt."},
                   nullptr,
                   V});
  // The three ids arrive as two pairs of 16-bit values. Shuffle index 2 is lane 0 of the second
  // pair, whose other lane is dropped, and the lanes are then zero-extended to 32 bits.
  cases.push_back({"local invocation id", {}, vec(kI32, 3), nullary(LIR_OP_LOCAL_INVOCATION_ID, vec(kI32, 3)),
                   {"call <2 x i16> @llvm.sarvoth.get.local.id.01()", "call <2 x i16> @llvm.sarvoth.get.local.id.2f()",
                    "shufflevector <2 x i16> %0, <2 x i16> %1, <3 x i32> <i32 0, i32 1, i32 2>",
                    "zext <3 x i16> %2 to <3 x i32>"},
                   {}, nullptr, LIR_STAGE_COMPUTE});
  return cases;
}

} // namespace

TEST(Lir2LlvmInputs, NodeTable) {
  for (const OpCase &c : inputCases())
    runCase(c);
}

// Reads built-in 32, the same input as the first table entry, but without the setup that declares
// the buffer symbol. Translation has to fail and name the missing symbol.
TEST(Lir2LlvmInputs, BuiltinsNeedTheNonRMUBuffer) {
  Shader s(LIR_STAGE_VERTEX);
  lir_function *fn = s.function("main", {kI32});
  lir_block *b = s.entry(fn);
  ASSERT_TRUE(s.ret(b, {s.op(b, LIR_OP_ATTRIBUTE_LOAD, kI32, {ref(s, b, "v", 0, 0, 32)})}));
  EXPECT_EQ(s.translate(), nullptr);
  // Must stop the test on null, since the next line builds a std::string from the pointer.
  ASSERT_NE(s.failure(), nullptr);
  EXPECT_NE(std::string(s.failure()).find("gl_vesk_non_rmu_buffer"), std::string::npos) << s.failure();
}

// The nullary builder creates each node with no operands, so there is no reference to read a
// symbol from; translation must refuse it.
TEST(Lir2LlvmInputs, AccessesWithoutTheirOperandsFail) {
  for (lir_opcode op : {LIR_OP_ATTRIBUTE_LOAD, LIR_OP_ATTRIBUTE_LOAD_U, LIR_OP_VARYING_LOAD})
    expectRefused("opcode " + std::to_string(op), {}, nullary(op, kF32x4), kF32x4);
  expectRefused("an attribute store", {}, nullary(LIR_OP_ATTRIBUTE_STORE, 0));
}
