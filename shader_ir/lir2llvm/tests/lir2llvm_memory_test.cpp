// Memory accesses and resources: loads, stores, copies and atomics through LLVM pointers; symbol references by
// storage class; uniform loads with and without resource tables and the default-uniform-buffer redirect.
#include "lir2llvm_cases.h"

#include "lir_build.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

using namespace lir2llvm_test;

namespace {

// A 64-bit address in LIR space 0 is expected as an LLVM pointer in addrspace(104) throughout the
// tables below.
const lir_type kP64s0 = lir_type_make_pointer(lir_width_64, 0);
// Space 6 appears as addrspace(3) in the expected texts. Its addresses are 32 bits wide, so a
// memory access through a parameter of this type widens the value before making a pointer of it.
const lir_type kP32s6 = lir_type_make_pointer(lir_width_32, 6);
const lir_type kP32s1 = lir_type_make_pointer(lir_width_32, 1);
// A load through this type is not expected to become an LLVM load: it turns into a uniform load
// from the default block, and the translation refuses it when it can't find a fitting symbol
// behind the address.
const lir_type kP32s9 = lir_type_make_pointer(lir_width_32, 9);

// The operands are destination, source, length and the two volatility flags, which have to be
// constants. The alignment is not an operand but travels as the node's payload, where 0 means that
// no align attribute is written.
lir_node *memcpyNode(Shader &s, lir_block *b, Params &p, uint64_t dstVolatile, uint64_t srcVolatile, uint32_t align) {
  return s.op(b, LIR_OP_MEMCPY, 0,
              {p[0], p[1], p[2], s.constI(b, kI32, {dstVolatile}), s.constI(b, kI32, {srcVolatile})}, align);
}

std::vector<OpCase> memoryCases() {
  std::vector<OpCase> cases;
  // The two brace lists after the builder are the texts the output must contain and the texts it
  // must not contain. A plain load must not come out volatile, so that word is in the second list.
  cases.push_back({"load through a 64-bit address in space 0", {kP64s0}, kF32, unary(LIR_OP_LOAD, kF32),
                   {"inttoptr i64 %param_0 to float addrspace(104)*", "load float, float addrspace(104)* %0, align 4"},
                   {"volatile"}});
  // The 32-bit address is zero-extended, not sign-extended, so an address such as 0x80000000 keeps
  // its value in the 64-bit integer that inttoptr takes.
  cases.push_back({"load through a 32-bit address in space 6", {kP32s6}, vec(kI32, 4), unary(LIR_OP_LOAD, vec(kI32, 4)),
                   {"zext i32 %param_0 to i64", "inttoptr i64 %0 to <4 x i32> addrspace(3)*", "load <4 x i32>"}});
  cases.push_back({"volatile load", {kP64s0}, kI32, unary(LIR_OP_LOAD_VOLATILE, kI32),
                   {"load volatile i32, i32 addrspace(104)* %0"}});
  // A 32-bit boolean occupies an i32 in memory but is an i1 as a value. The load therefore reads
  // <2 x i32> and truncates, which keeps the low bit of each element.
  cases.push_back({"a boolean load reads the integer shape", {kP64s0}, vec(kB32, 2), unary(LIR_OP_LOAD, vec(kB32, 2)),
                   {"load <2 x i32>, <2 x i32> addrspace(104)*", "trunc <2 x i32> %1 to <2 x i1>"}});
  // The node's type is a 32-bit pointer while the function returns kI32. The two agree because a
  // loaded address stays an i32 until something accesses memory through it.
  cases.push_back({"a loaded address is an integer", {kP64s0}, kI32, unary(LIR_OP_LOAD, kP32s1),
                   {"load i32, i32 addrspace(104)*"}});
  cases.push_back({"load through an LLVM pointer", {kI32, kI32}, kF32,
                   [](Shader &s, lir_block *b, Params &p) {
                     // An address sum in space 6 is an i8 addrspace(3)* pointer.
                     lir_node *address = s.op(b, LIR_OP_IADD, kP32s6, {p[0], p[1]});
                     // The operand already is an LLVM pointer here, so the load only casts its
                     // pointee type from i8 to float. A second inttoptr on this path would be
                     // given a pointer where it needs an integer.
                     return s.op(b, LIR_OP_LOAD, kF32, {address});
                   },
                   {"inttoptr i64 %2 to i8 addrspace(3)*", "bitcast i8 addrspace(3)* %3 to float addrspace(3)*"}});
  // The reverse of the boolean load: zext makes true the integer 1, and the store writes four
  // bytes. Sign extension would store all ones instead.
  cases.push_back({"a boolean store widens", {kP64s0, kB32}, 0, binary(LIR_OP_STORE, 0),
                   {"zext i1 %param_1 to i32", "store i32 %0, i32 addrspace(104)* %1, align 4"},
                   {"volatile"}});
  cases.push_back({"volatile store", {kP32s6, vec(kF16, 2)}, 0, binary(LIR_OP_STORE_VOLATILE, 0),
                   {"store volatile <2 x half> %param_1, <2 x half> addrspace(3)*"}});
  // The intrinsic's name spells destination space, source space and length type, so
  // p104i8.p3i8.i32 checks the operand order too. A 16-bit length is widened to i32 first, and the
  // payload 4 lands on both pointers.
  cases.push_back({"copy with alignment and a 16-bit length", {kP64s0, kP32s6, kI16}, 0,
                   [](Shader &s, lir_block *b, Params &p) { return memcpyNode(s, b, p, 0, 0, 4); },
                   {"zext i16 %param_2 to i32",
                    "call void @llvm.memcpy.p104i8.p3i8.i32(i8 addrspace(104)* align 4 %", "i8 addrspace(3)* align 4 %",
                    ", i1 false)"}});
  // LLVM has one volatile flag for the whole copy, so a flag on the destination alone already sets
  // it. With a payload of 0 the word align must not appear.
  cases.push_back({"copy volatile through the destination", {kP64s0, kP32s6, kI32}, 0,
                   [](Shader &s, lir_block *b, Params &p) { return memcpyNode(s, b, p, 1, 0, 0); },
                   {"i32 %param_2, i1 true)"},
                   {"align"}});
  // The source flag is 2 to show that any nonzero constant counts as volatile, not just 1. A
  // 64-bit length is passed on unchanged and selects the i64 form of the intrinsic.
  cases.push_back({"copy volatile through the source", {kP64s0, kP64s0, kI64}, 0,
                   [](Shader &s, lir_block *b, Params &p) { return memcpyNode(s, b, p, 0, 2, 16); },
                   {"@llvm.memcpy.p104i8.p104i8.i64(", "i64 %param_2, i1 true)"}});
  // LLVM's cmpxchg returns the old value together with a success bit. The LIR node yields the old
  // value alone, so element 0 is extracted. The operands are address, expected value and new
  // value, in that order.
  cases.push_back({"compare and swap", {kP64s0, kI32, kI32}, kI32, ternary(LIR_OP_ATOMIC_CMPXCHG, kI32),
                   {"cmpxchg i32 addrspace(104)* %0, i32 %param_1, i32 %param_2 seq_cst seq_cst, align 4",
                    "extractvalue { i32, i1 } %1, 0"}});
  // This is an integer add on the bit patterns, not a float addition. Adding 1.0 to a stored 1.0
  // gives 0x3f800000 + 0x3f800000 = 0x7f000000, whereas 2.0 would be 0x40000000. Casts on both
  // sides keep the LIR types float.
  cases.push_back({"a float atomic add works on the bits", {kP32s6, kF32}, kF32, binary(LIR_OP_ATOMIC_ADD, kF32),
                   {"bitcast float %param_1 to i32", "atomicrmw add i32 addrspace(3)* %", "seq_cst, align 4",
                    "bitcast i32 %3 to float"}});
  // The name doubles as the case title and as the LLVM keyword searched for. Because the search
  // text starts with "atomicrmw " and a space, a signed max can't be satisfied by umax. The signed
  // forms are the ones without a prefix.
  struct Rmw {
    lir_opcode op;
    const char *name;
  } rmws[] = {{LIR_OP_ATOMIC_ADD, "add"},   {LIR_OP_ATOMIC_AND, "and"},   {LIR_OP_ATOMIC_OR, "or"},
              {LIR_OP_ATOMIC_SMAX, "max"},  {LIR_OP_ATOMIC_SMIN, "min"},  {LIR_OP_ATOMIC_SUB, "sub"},
              {LIR_OP_ATOMIC_UMAX, "umax"}, {LIR_OP_ATOMIC_UMIN, "umin"}, {LIR_OP_ATOMIC_XCHG, "xchg"},
              {LIR_OP_ATOMIC_XOR, "xor"}};
  for (const Rmw &r : rmws)
    cases.push_back({std::string("atomic ") + r.name, {kP64s0, kI32}, kI32, binary(r.op, kI32),
                     {std::string("atomicrmw ") + r.name + " i32 addrspace(104)* %0, i32 %param_1 seq_cst"}});
  // Increment and decrement have just the address as operand; the translation supplies the
  // constant 1. Decrement is a subtraction of 1, not an addition of -1.
  cases.push_back({"atomic increment", {kP64s0}, kI32, unary(LIR_OP_ATOMIC_INC, kI32),
                   {"atomicrmw add i32 addrspace(104)* %0, i32 1 seq_cst"}});
  cases.push_back({"atomic decrement", {kP64s0}, kI32, unary(LIR_OP_ATOMIC_DEC, kI32),
                   {"atomicrmw sub i32 addrspace(104)* %0, i32 1 seq_cst"}});
  return cases;
}

// A symbol reference node of the named symbol.
lir_node *ref(Shader &s, lir_block *b, lir_opcode op, lir_type type, const char *name, uint32_t cls) {
  lir_node *n = s.op(b, op, type);
  // The symbol is looked up, not created, so the case's setup must have declared it under the same
  // name and class before the builder runs.
  n->payload_ptr = lir_module_find_symbol(s.ctx, name, cls);
  return n;
}

// Leaving out the location stores all ones, the value that stands for a symbol without a location.
void declare(Shader &s, const char *name, uint32_t cls, uint64_t location = ~0ull) {
  lir_symbol *sym = s.symbol(name, cls);
  lir_symbol_set_location64(sym, location);
}

std::vector<OpCase> symbolCases() {
  std::vector<OpCase> cases;
  // Classes 0 and 1 share one intrinsic. The lambdas capture cls by value because they run after
  // this loop has moved on.
  for (uint32_t cls : {0u, 1u})
    cases.push_back({"attribute reference of class " + std::to_string(cls), {}, kI32,
                     [cls](Shader &s, lir_block *b, Params &) { return ref(s, b, LIR_OP_SYMBOL_ADDRESS, kI32, "a", cls); },
                     {"call i32 @llvm.sarvoth.get.attribute.index(metadata !"},
                     {},
                     [cls](Shader &s) { declare(s, "a", cls, 1); },
                     LIR_STAGE_VERTEX});
  // The intrinsic returns i32 whatever the node's width, so a 16-bit reference needs the
  // truncation.
  cases.push_back({"image reference", {}, kI16,
                   [](Shader &s, lir_block *b, Params &) { return ref(s, b, LIR_OP_SYMBOL_ADDRESS, kI16, "img", 3); },
                   {"call i32 @llvm.sarvoth.get.image.index(metadata !", "trunc i32 %0 to i16"},
                   {},
                   [](Shader &s) { declare(s, "img", 3, 0); }});
  cases.push_back({"image-sampler reference", {}, kI16,
                   [](Shader &s, lir_block *b, Params &) { return ref(s, b, LIR_OP_SYMBOL_ADDRESS, kI16, "smp", 4); },
                   {"call i32 @llvm.sarvoth.get.imagesampler.index(metadata !"},
                   {},
                   [](Shader &s) { declare(s, "smp", 4, 0); }});
  cases.push_back({"a built-in uniform is its buffer offset", {}, kI32,
                   [](Shader &s, lir_block *b, Params &) { return ref(s, b, LIR_OP_SYMBOL_ADDRESS, kI32, "u", 9); },
                   {"call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !", ", i32 16)"},
                   {},
                   [](Shader &s) { declare(s, "u", 9); }});
  cases.push_back({"a workgroup global is the global", {}, 0,
                   [](Shader &s, lir_block *b, Params &) {
                     lir_node *g = ref(s, b, LIR_OP_SYMBOL_ADDRESS, kP32s6, "shared", 6);
                     // The case declares no result; the load is there to give the reference a
                     // user. The global's own address is cast to the loaded type, with no location
                     // or integer address involved.
                     return s.op(b, LIR_OP_LOAD, kI32, {g});
                   },
                   {"[16 x i8] addrspace(3)* @shared to i32 addrspace(3)*"},
                   {},
                   [](Shader &s) { s.symbol("shared", 6); }});
  cases.push_back({"a class-2 symbol is its location", {}, kI32,
                   [](Shader &s, lir_block *b, Params &) {
                     // The builder makes the symbol itself, so no setup is given. The reference
                     // folds to the constant location, 0x10, which is why the expected text is
                     // simply a return of 16.
                     lir_node *n = s.op(b, LIR_OP_SYMBOL_ADDRESS, kI32);
                     lir_symbol *sym = s.symbol("v", 2);
                     lir_symbol_set_location64(sym, 0x10);
                     n->payload_ptr = sym;
                     return n;
                   },
                   {"ret i32 16"}});
  // Integer and boolean results use ld.iuniform and float results use ld.uniform, with the LLVM
  // type as the name's suffix. A boolean is fetched as i32 and truncated, as in an ordinary load.
  cases.push_back({"a boolean uniform loads an integer", {kI32, kI32}, kB32, binary(LIR_OP_UNIFORM_LOAD, kB32),
                   {"call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %param_0, i32 %param_1)", "trunc i32 %0 to i1"}});
  cases.push_back({"a float uniform", {kI32, kI32}, vec(kF32, 4), binary(LIR_OP_UNIFORM_LOAD, vec(kF32, 4)),
                   {"call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 %param_0, i32 %param_1)"}});
  cases.push_back({"an integer uniform", {kI32, kI32}, vec(kI16, 2), binary(LIR_OP_UNIFORM_LOAD, vec(kI16, 2)),
                   {"call <2 x i16> @llvm.sarvoth.ld.iuniform.v2i16(i32 %param_0, i32 %param_1)"}});
  // On this GPU resource tables are in use, so the dtsel form is called with the table index as a
  // third argument, 4 here. The nullptr fills the setup's place so that stage and GPU can follow
  // it.
  cases.push_back({"a uniform with resource tables", {kI32, kI32}, kF32, binary(LIR_OP_UNIFORM_LOAD, kF32),
                   {"call float @llvm.sarvoth.ld.uniform.dtsel.f32(i32 %param_0, i32 %param_1, i32 4)"},
                   {},
                   nullptr,
                   LIR_STAGE_FRAGMENT,
                   LIR_GPU_TXEX_R0P0});
  cases.push_back({"a default-block load", {}, kF32,
                   [](Shader &s, lir_block *b, Params &) {
                     // The offset is computed first as %0 and the buffer second as %1, yet the
                     // uniform load takes the buffer first, hence the order (%1, %0). No "load
                     // float" may remain, since the memory load is replaced altogether.
                     lir_node *u = ref(s, b, LIR_OP_SYMBOL_ADDRESS, kP32s9, "gl_vesk_Thing", 9);
                     return s.op(b, LIR_OP_LOAD, kF32, {u});
                   },
                   {"call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !",
                    "call i32 @llvm.sarvoth.default.uniform.buffer(metadata !",
                    "call float @llvm.sarvoth.ld.uniform.f32(i32 %1, i32 %0)"},
                   {"load float"},
                   [](Shader &s) { declare(s, "gl_vesk_Thing", 9); }});
  return cases;
}

// Uniform loads whose buffer is a buffer reference, with the default-uniform-buffer flag set.
std::string redirected(uint64_t location, bool structure) {
  Shader s;
  s.options.default_uniform_buffer = 1;
  lir_symbol *sym = s.symbol("blk", 7);
  lir_symbol_set_location64(sym, location);
  // Both shapes are read through get.buffer.of, so a default.uniform.buffer call can only come from the redirect.
  static const lir_symbol_element vec4 = {1, 4, 2, 1, 16, 8, 0};
  static const lir_symbol_type element = {0, &vec4, 0, nullptr, 0, nullptr};
  static const lir_symbol_member member = {5, "m", {0, 0}, 0xffff, 0, &element};
  static const lir_symbol_block block = {4, 0, 16, 1, &member, 0};
  static const lir_symbol_type type = {2, nullptr, 0, nullptr, 0, &block};
  // The first field of a symbol type tells its shape: 0 for a plain element, 2 for a block. Only
  // the shape and the location differ between calls, so differences in the output come from these
  // two.
  sym->type = structure ? &type : &element;
  lir_function *fn = s.function("main", {kF32}, {kI32});
  lir_block *b = s.entry(fn);
  lir_node *buffer = s.op(b, LIR_OP_BUFFER_REF, kI32);
  buffer->payload_ptr = sym;
  // This helper returns text and can't use ASSERT macros, so a failure comes back as a "failed: "
  // string that the caller's checks print.
  if (!s.ret(b, {s.op(b, LIR_OP_UNIFORM_LOAD, kF32, {buffer, s.param(b, 0)})}) || !s.translate())
    return std::string("failed: ") + (s.failure() ? s.failure() : "");
  return s.verify() + s.functionText();
}

} // namespace

TEST(Lir2LlvmMemory, NodeTable) {
  for (const OpCase &c : memoryCases())
    runCase(c);
}

TEST(Lir2LlvmSymbolRefs, ReferenceAndUniformTable) {
  for (const OpCase &c : symbolCases())
    runCase(c);
}

// The index in the attribute and image tuples: fixed without resource tables, the stage default or the symbol's
// srt_index with them.
TEST(Lir2LlvmSymbolRefs, TupleIndexes) {
  // Without tables the index is fixed by class, and a key is ignored: class 3 with the key 7 still
  // gives -1. With tables class 1 depends on the stage, 6 for vertex and 10 for fragment, and the
  // key 9 replaces the image default of 0.
  struct Case {
    lir_gpu_id gpu;
    uint32_t stage, cls;
    int64_t srt; // -2: no srt_index key
    int index;
  } cases[] = {
      {LIR_GPU_TWOX_R0P1, LIR_STAGE_VERTEX, 0, -2, 0},   {LIR_GPU_TWOX_R0P1, LIR_STAGE_VERTEX, 1, -2, 1},
      {LIR_GPU_TWOX_R0P1, LIR_STAGE_FRAGMENT, 3, 7, -1}, {LIR_GPU_TXEX_R0P0, LIR_STAGE_VERTEX, 0, -2, 5},
      {LIR_GPU_TXEX_R0P0, LIR_STAGE_VERTEX, 1, -2, 6},   {LIR_GPU_TXEX_R0P0, LIR_STAGE_FRAGMENT, 1, -2, 10},
      {LIR_GPU_TXEX_R0P0, LIR_STAGE_COMPUTE, 0, -2, 5},  {LIR_GPU_TXEX_R0P0, LIR_STAGE_FRAGMENT, 3, -2, 0},
      {LIR_GPU_TXEX_R0P0, LIR_STAGE_FRAGMENT, 4, -2, 2}, {LIR_GPU_TXEX_R0P0, LIR_STAGE_FRAGMENT, 3, 9, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.gpu) + " stage " + std::to_string(c.stage) + " class " + std::to_string(c.cls));
    Shader s(c.stage, c.gpu);
    lir_symbol *sym = s.symbol("r", c.cls);
    lir_symbol_set_location64(sym, 2);
    // Four vec3 elements: twelve scalar slots.
    static const lir_symbol_element vec3 = {1, 3, 2, 1, 12, 8, 0};
    static const lir_symbol_type vec3array = {1, &vec3, 4, nullptr, 0, nullptr};
    sym->type = &vec3array;
    if (c.srt != -2) {
      sym->metadata = sym->metadata ? sym->metadata : lir_metadata_new(s.ctx->pool);
      lir_metadata_set_int(sym->metadata, "srt_index", static_cast<uint64_t>(c.srt));
    }
    lir_function *fn = s.function("main", {kI32});
    lir_block *b = s.entry(fn);
    lir_node *n = s.op(b, LIR_OP_SYMBOL_ADDRESS, c.cls >= 3 ? kI16 : kI32);
    n->payload_ptr = sym;
    // References of classes 3 and 4 are built 16 bits wide, so they are extended to match the i32
    // that main returns.
    lir_node *v = c.cls >= 3 ? s.op(b, LIR_OP_ZERO_EXTEND, kI32, {n}) : n;
    ASSERT_TRUE(s.ret(b, {v}));
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    EXPECT_EQ(s.verify(), "");
    std::string text = s.text();
    // The whole module's text is searched because metadata tuples are printed outside the function
    // body. The closing brace makes the index match in full, so 1 can't match 10.
    EXPECT_NE(text.find(", i32 12, i32 " + std::to_string(c.index) + "}"), std::string::npos) << text;
  }
}

TEST(Lir2LlvmSymbolRefs, TheSixLoadOnlyBuiltinsGiveNoValue) {
  for (uint32_t code : {31u, 32u, 34u, 39u, 41u, 42u}) {
    SCOPED_TRACE(code);
    Shader s(LIR_STAGE_VERTEX);
    lir_symbol *sym = s.symbol("b", 0);
    sym->builtin_index = code;
    lir_function *fn = s.function("main");
    lir_block *b = s.entry(fn);
    // The reference is left without a user and main returns nothing: for these codes the node has
    // no value that another node could read.
    lir_node *n = s.op(b, LIR_OP_SYMBOL_ADDRESS, kI32);
    n->payload_ptr = sym;
    ASSERT_TRUE(s.ret(b));
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    EXPECT_EQ(s.functionText().find("call"), std::string::npos) << s.functionText();
  }
}

TEST(Lir2LlvmSymbolRefs, DefaultUniformBufferRedirect) {
  // A plain element at 0x70000 keeps its own buffer. The uniform load takes that buffer as %0 and
  // the parameter as the offset, untouched.
  std::string plain = redirected(0x70000, false);
  EXPECT_EQ(plain.find("default.uniform.buffer"), std::string::npos) << plain;
  EXPECT_NE(plain.find("@llvm.sarvoth.ld.uniform.f32(i32 %0, i32 %param_0)"), std::string::npos) << plain;
  // With no location the default uniform buffer replaces the reference. No symbol offset is
  // fetched in this case.
  std::string unset = redirected(~0ull, false);
  EXPECT_NE(unset.find("call i32 @llvm.sarvoth.default.uniform.buffer(metadata !"), std::string::npos) << unset;
  EXPECT_EQ(unset.find("get.uniform.buffer.offset"), std::string::npos) << unset;
  // A block at 0x100 is redirected although it has a location. Its offset inside the default
  // buffer is fetched and added to the load's own offset, hence the extra add.
  std::string structure = redirected(0x100, true);
  EXPECT_NE(structure.find("default.uniform.buffer"), std::string::npos) << structure;
  EXPECT_NE(structure.find("get.uniform.buffer.offset.i32(metadata !"), std::string::npos) << structure;
  EXPECT_NE(structure.find("add i32 %"), std::string::npos) << structure;
  EXPECT_EQ(redirected(0xC0000, false).find("default.uniform.buffer"), std::string::npos);
}

TEST(Lir2LlvmMemory, ShapesTheTranslationRefuses) {
  struct Case {
    const char *name;
    Build build;
  } cases[] = {
      {"a compare-and-swap of floats",
       [](Shader &s, lir_block *b, Params &p) {
         return s.op(b, LIR_OP_ATOMIC_CMPXCHG, kF32, {p[0], p[1], p[1]});
       }},
      {"a copy alignment that is not a power of two",
       [](Shader &s, lir_block *b, Params &p) {
         // Destination and source are the same valid address and the length is a plain i32, so the
         // alignment 12 is the one thing left to refuse.
         Params q = {p[0], p[0], p[2]};
         return memcpyNode(s, b, q, 0, 0, 12);
       }},
      {"a copy whose volatility is not constant",
       [](Shader &s, lir_block *b, Params &p) {
         return s.op(b, LIR_OP_MEMCPY, 0, {p[0], p[0], p[2], p[2], p[2]});
       }},
      {"an atomic of a 64-bit value",
       [](Shader &s, lir_block *b, Params &p) {
         return s.op(b, LIR_OP_ATOMIC_ADD, kI64, {p[0], s.constI(b, kI64, {1})});
       }},
      {"a default-block load that reaches no symbol",
       [](Shader &s, lir_block *b, Params &p) {
         // The address is a copy of an integer parameter, so following it back ends at no symbol
         // reference, and a default-block load can't be formed.
         return s.op(b, LIR_OP_LOAD, kF32, {s.op(b, LIR_OP_COPY, kP32s9, {p[2]})});
       }},
      {"a default-block load of a name no built-in uniform has",
       [](Shader &s, lir_block *b, Params &) {
         // A class-9 symbol does exist in the module, but the reference names a class-2 symbol
         // called "missing". The load must be refused and not fall back on "other".
         s.symbol("other", 9);
         lir_node *n = s.op(b, LIR_OP_SYMBOL_ADDRESS, kP32s9);
         n->payload_ptr = s.symbol("missing", 2);
         return s.op(b, LIR_OP_LOAD, kF32, {n});
       }},
  };
  for (const auto &c : cases)
    expectRefused(c.name, {kP64s0, kF32, kI32}, c.build);
}
