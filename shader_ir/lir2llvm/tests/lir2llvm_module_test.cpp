// The module the pass makes, the type cache, the value map, srt indexes, symbols and the module's lists.
#include <gtest/gtest.h>

#include "ShaderMetadata.h"
#include "cmpbe_chunk.h"
#include "lir2llvm_test_support.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

#include <cstring>
#include <set>
#include <tuple>

using namespace lir2llvm_test;

namespace {

// A module whose "main" returns nothing.
void emptyMain(Shader &s) {
  // ASSERT_TRUE leaves only this helper when it fails; the calling test carries on. Callers
  // therefore still check the result of translate().
  lir_block *b = s.entry(s.function("main"));
  ASSERT_TRUE(b && s.ret(b));
}

uint64_t tuAttr(const llvm::Module &m, llvm::StringRef key) {
  // Reads an integer from the attributes that the module keeps for its translation unit, through
  // the reader class and not by operand position.
  return llvm::ShaderMDMap(llvm::getTranslationUnitAttributes(m), 0).getInt(key);
}

// A missing list and an empty one both give an empty vector, so a test that cares about the
// difference has to look up the named metadata itself. Operand 0 of a node must be a string, or
// the cast asserts.
std::vector<std::string> listStrings(const llvm::Module &m, const char *name) {
  std::vector<std::string> out;
  if (const llvm::NamedMDNode *list = m.getNamedMetadata(name))
    for (const llvm::MDNode *node : list->operands())
      out.push_back(llvm::cast<llvm::MDString>(node->getOperand(0))->getString().str());
  return out;
}

// The i32/i64 constants of a metadata tuple from operand `from` on.
std::vector<int64_t> tupleInts(const llvm::MDNode *node, unsigned from = 0) {
  std::vector<int64_t> out;
  // Null operands and operands that aren't constants are skipped, so the positions in the result
  // can differ from those in the tuple. Values are sign-extended: an i32 of all ones reads as -1.
  for (unsigned i = from; i < node->getNumOperands(); ++i)
    if (auto *c = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(node->getOperand(i).get()))
      out.push_back(llvm::cast<llvm::ConstantInt>(c->getValue())->getSExtValue());
  return out;
}

std::string symbolName(const llvm::MDNode *entry) { return llvm::SymbolMD(entry).getName().str(); }

} // namespace

TEST(Lir2LlvmModule, NameTripleLanguageAndFeatures) {
  // The language values are single bits, 1, 2, 4 and 8. A module without a version string is
  // treated like VERSION_100.
  struct Case {
    const char *version;
    uint64_t language;
  } cases[] = {{nullptr, 1}, {"VERSION_100", 1}, {"VERSION_300_ES", 2}, {"VERSION_310_ES", 4}, {"VERSION_320_ES", 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version ? c.version : "(none)");
    Shader s(LIR_STAGE_FRAGMENT, LIR_GPU_TWOX_R0P1);
    emptyMain(s);
    // The string has to be in place before the translation, which consumes it: the checks below
    // find it neither among the module's attributes nor in the LIR metadata afterwards.
    if (c.version)
      ASSERT_TRUE(lir_metadata_set_string(s.ctx->module->metadata, "gles.lang_desc", c.version));
    ASSERT_TRUE(s.translate()) << s.failure();
    const llvm::Module &m = *s.module();
    EXPECT_EQ(m.getName(), "GLES shader");
    EXPECT_EQ(m.getTargetTriple(), "sarvoth---qvb2");
    EXPECT_EQ(tuAttr(m, "shader_lang"), c.language);
    EXPECT_EQ(tuAttr(m, "hwver"), LIR_GPU_TWOX_R0P1);
    EXPECT_FALSE(llvm::ShaderMDMap(llvm::getTranslationUnitAttributes(m), 0).hasKey("gles.lang_desc"));
    EXPECT_EQ(lir_metadata_get_string(s.ctx->module->metadata, "gles.lang_desc"), nullptr);
    std::vector<std::string> expected;
    // The names come as an array ended by a null pointer. The separate count of 13 keeps the
    // comparison from passing with two empty lists.
    for (const char *const *name = lir_gpu_feature_names(LIR_GPU_TWOX_R0P1); *name; ++name)
      expected.push_back(*name);
    EXPECT_EQ(expected.size(), 13u);
    EXPECT_EQ(listStrings(m, "sarvoth.features"), expected);
    EXPECT_EQ(s.verify(), "");
  }
  // A GPU id with no known features isn't an error. The list is still created, with no operands,
  // and that is why presence and count are checked apart.
  Shader unknown(LIR_STAGE_FRAGMENT, 0x7f0000);
  emptyMain(unknown);
  ASSERT_TRUE(unknown.translate()) << unknown.failure();
  ASSERT_NE(unknown.module()->getNamedMetadata("sarvoth.features"), nullptr);
  EXPECT_EQ(unknown.module()->getNamedMetadata("sarvoth.features")->getNumOperands(), 0u);
}

TEST(Lir2LlvmModule, SignatureArgumentsAndStageLists) {
  Shader s(LIR_STAGE_BLEND);
  // Two results make the LLVM function return one struct holding both, in the order given here.
  // The checks require it to be a literal, unpacked struct, with the vector kept as a vector
  // member.
  lir_function *fn = s.function("main", {kF32, vec(kI32, 2)}, {kI32, kF32, kB32});
  lir_block *b = s.entry(fn);
  lir_node *f = s.param(b, 1);
  lir_node *v = s.constI(b, vec(kI32, 2), {1, 2});
  ASSERT_TRUE(s.ret(b, {f, v}));
  // An integer key on the LIR function turns into metadata of the same name on the LLVM function,
  // holding a tuple with that one value.
  ASSERT_TRUE(lir_metadata_set_int(fn->metadata, "gles.answer", 42));
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  llvm::Function *main = s.module()->getFunction("main");
  ASSERT_NE(main, nullptr);
  auto *rt = llvm::dyn_cast<llvm::StructType>(main->getReturnType());
  ASSERT_NE(rt, nullptr);
  EXPECT_FALSE(rt->isPacked());
  EXPECT_TRUE(rt->isLiteral());
  ASSERT_EQ(rt->getNumElements(), 2u);
  EXPECT_TRUE(rt->getElementType(0)->isFloatTy());
  EXPECT_EQ(rt->getElementType(1), llvm::FixedVectorType::get(llvm::Type::getInt32Ty(main->getContext()), 2));
  std::vector<std::string> names;
  for (llvm::Argument &a : main->args())
    names.push_back(a.getName().str());
  EXPECT_EQ(names, (std::vector<std::string>{"param_0", "param_1", "param_2"}));
  // A boolean parameter is an i1 in the signature, not the i32 it takes up in memory.
  EXPECT_TRUE(main->getArg(2)->getType()->isIntegerTy(1));
  EXPECT_EQ(main->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  llvm::MDNode *answer = main->getMetadata("gles.answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(tupleInts(answer), std::vector<int64_t>{42});
  ASSERT_NE(s.module()->getNamedMetadata("blend.shaders"), nullptr);
  EXPECT_EQ(s.module()->getNamedMetadata("blend.shaders")->getNumOperands(), 1u);
  ASSERT_NE(s.module()->getNamedMetadata("sarvoth.blendshader.preserve.registers"), nullptr);

  Shader vs(LIR_STAGE_VERTEX);
  lir_function *piece = vs.function("main");
  // The flag moves the function to another list: it goes into vertex.shader.pieces, and
  // vertex.shaders isn't created at all.
  piece->vertex_piece = 1;
  ASSERT_TRUE(vs.ret(vs.entry(piece)));
  ASSERT_TRUE(vs.translate()) << vs.failure();
  EXPECT_NE(vs.module()->getNamedMetadata("vertex.shader.pieces"), nullptr);
  EXPECT_EQ(vs.module()->getNamedMetadata("vertex.shaders"), nullptr);
}

TEST(Lir2LlvmModule, LoopPhiFilledAfterBodyAndTrueTakesSecondEdge) {
  Shader s;
  lir_function *fn = s.function("main", {kI32}, {kI32});
  lir_block *pre = s.entry(fn);
  lir_block *header = lir_block_new(s.ctx, fn), *body = lir_block_new(s.ctx, fn), *exit = lir_block_new(s.ctx, fn);
  lir_node *x = s.param(pre, 0);
  lir_node *zero = s.constI(pre, kI32, {0});
  lir_node *one = s.constI(pre, kI32, {1});
  ASSERT_TRUE(lir_block_set_terminator(s.ctx, pre, LIR_TERM_BRANCH, nullptr, header, nullptr));
  // The phi must exist before the body, because the body's add uses it, while one of its incoming
  // values is that add. Both incoming values are thus added once the blocks are complete, and the
  // translation likewise needs the body's value to finish the LLVM phi.
  lir_node *i = lir_build_phi_typed(s.ctx, header, kI32);
  lir_node *cond = s.op(header, LIR_OP_ICMP, kB32, {i, x}, 5);
  // True (the first block given) continues the loop.
  ASSERT_TRUE(lir_block_set_terminator(s.ctx, header, LIR_TERM_BRANCH, cond, body, exit));
  lir_node *next = s.op(body, LIR_OP_IADD, kI32, {i, one});
  ASSERT_TRUE(lir_block_set_terminator(s.ctx, body, LIR_TERM_BRANCH, nullptr, header, nullptr));
  ASSERT_TRUE(lir_phi_add_incoming(s.ctx, header, i, zero, pre));
  ASSERT_TRUE(lir_phi_add_incoming(s.ctx, header, i, next, body));
  ASSERT_TRUE(s.ret(exit, {i}));
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  llvm::Function *main = s.module()->getFunction("main");
  EXPECT_EQ(main->getEntryBlock().getName(), "entry");
  // LLVM blocks are named after the LIR block's graph id. The function's first block is the
  // exception and is called "entry".
  auto name = [](const lir_block *b) { return "bb" + std::to_string(b->graph.id); };
  llvm::BasicBlock *h = nullptr;
  for (llvm::BasicBlock &bb : *main)
    if (bb.getName() == name(header))
      h = &bb;
  ASSERT_NE(h, nullptr);
  // LLVM requires phis to lead their block, so the header's first instruction has to be the phi.
  auto *phi = llvm::dyn_cast<llvm::PHINode>(&h->front());
  ASSERT_NE(phi, nullptr);
  EXPECT_EQ(phi->getNumIncomingValues(), 2u);
  auto *br = llvm::dyn_cast<llvm::BranchInst>(h->getTerminator());
  ASSERT_TRUE(br && br->isConditional());
  // Successor 0 is the one LLVM takes when the condition is true. It must be the first block given
  // to lir_block_set_terminator; with the two swapped, the loop would leave on its first true
  // condition.
  EXPECT_EQ(br->getSuccessor(0)->getName(), name(body));
  EXPECT_EQ(br->getSuccessor(1)->getName(), name(exit));
  // Depth-first pre-order: the header before its body.
  std::vector<std::string> order;
  for (llvm::BasicBlock &bb : *main)
    order.push_back(bb.getName().str());
  // Index 2, since "entry" and the block made from pre come before the header.
  EXPECT_EQ(order[2], name(header));
}

TEST(Lir2LlvmTypes, EverySlotAgainstTheTable) {
  Shader s;
  emptyMain(s);
  ASSERT_TRUE(s.translate());
  lir2llvm_translator t;
  // The translator is set up by hand and gets just the context, borrowed from the module
  // translated above. Types are unique within a context, which lets the checks below compare
  // pointers.
  t.context = &s.module()->getContext();
  lir2llvm_init_type_cache(&t);
  // Each row gives a kind, a width code and the element counts that have a type. Counts missing
  // from a row are as much part of the check, since their slots must stay null.
  struct Row {
    uint32_t kind, width;
    std::vector<uint32_t> counts;
  } rows[] = {
      {lir_kind_int, 0, {1, 2, 3, 4, 6, 8, 12, 16}}, {lir_kind_int, 1, {1, 2, 3, 4, 6, 8, 16}},
      {lir_kind_int, 2, {1, 2, 3, 4}},               {lir_kind_int, 3, {1, 2, 3, 4}},
      {lir_kind_float, 1, {1, 2, 3, 4, 6, 8, 16}},   {lir_kind_float, 2, {1, 2, 3, 4, 8}},
      {lir_kind_float, 3, {1, 2, 3, 4}},             {lir_kind_bool, 0, {1, 2, 3, 4, 6, 8, 12, 16}},
      {lir_kind_bool, 1, {1, 2, 3, 4, 6, 8}},        {lir_kind_bool, 2, {1, 2, 3, 4}},
      {lir_kind_bool, 3, {1, 2, 3, 4}},
  };
  llvm::LLVMContext &c = *t.context;
  std::set<uint32_t> filled = {LIR2LLVM_VOID_SLOT};
  EXPECT_TRUE(t.slots[LIR2LLVM_VOID_SLOT]->isVoidTy());
  for (const Row &row : rows)
    for (uint32_t count : row.counts) {
      lir_type type = lir_type_make(row.kind, row.width, count);
      uint32_t slot = lir2llvm_type_slot(type);
      filled.insert(slot);
      // A boolean is i1 at every width. For integers the width code is a shift: 8 << 0 is 8 bits
      // and 8 << 3 is 64.
      llvm::Type *scalar = row.kind == lir_kind_bool  ? llvm::Type::getInt1Ty(c)
                           : row.kind == lir_kind_int ? llvm::Type::getIntNTy(c, 8u << row.width)
                           : row.width == 1           ? llvm::Type::getHalfTy(c)
                           : row.width == 2           ? llvm::Type::getFloatTy(c)
                                                      : llvm::Type::getDoubleTy(c);
      llvm::Type *expected = count == 1 ? scalar : llvm::FixedVectorType::get(scalar, count);
      EXPECT_EQ(t.slots[slot], expected) << "type 0x" << std::hex << type;
    }
  // Slots reached by no row must be null, so an added type fails here until the table above lists
  // it too.
  for (uint32_t slot = 0; slot < LIR2LLVM_TYPE_SLOTS; ++slot)
    if (!filled.count(slot))
      EXPECT_EQ(t.slots[slot], nullptr) << "slot " << slot;
  EXPECT_EQ(lir2llvm_type_slot(0x00040204u), 78u);
  EXPECT_EQ(lir2llvm_type_slot(0), 95u);
  EXPECT_EQ(lir2llvm_type_slot(0x00020101u), 5u);
  // The address space plays no part in choosing the slot: 32-bit pointers into spaces 0 to 11
  // share one.
  for (uint32_t space = 0; space < 12; ++space)
    EXPECT_EQ(lir2llvm_type_slot(lir_type_make_pointer(lir_width_32, space)), 34u);
  EXPECT_EQ(lir2llvm_type_slot(vec(kF32, 3)), 74u);
  EXPECT_EQ(t.slots[74], llvm::FixedVectorType::get(llvm::Type::getFloatTy(c), 3));
  // Having a slot number doesn't mean having a type. Six floats map to slot 82, which is empty, so
  // code that reads the cache must be ready for null.
  EXPECT_EQ(lir2llvm_type_slot(vec(kF32, 6)), 82u);
  EXPECT_EQ(t.slots[82], nullptr);
}

TEST(Lir2LlvmValues, ASecondTranslationSeesNothingOfTheFirst) {
  Shader s;
  lir_function *fn = s.function("main", {kI32}, {kI32});
  lir_block *b = s.entry(fn);
  lir_node *x = s.param(b, 0);
  lir_node *sum = s.op(b, LIR_OP_IADD, kI32, {x, x});
  ASSERT_TRUE(s.ret(b, {sum}));
  ASSERT_TRUE(s.translate()) << s.failure();
  llvm::Module *first = s.module();
  // The translation leaves its values in the nodes' slots. A later run can't rely on a slot being
  // null and has to tell old values from its own in another way.
  ASSERT_NE(sum->value, nullptr); // the slot still holds the first run's value
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  EXPECT_NE(s.module()->getFunction("main"), nullptr);
  // LLVM renames a function whose name is taken, so "main.1" would show that the second run had
  // added to the module of the first.
  EXPECT_EQ(s.module()->getFunction("main.1"), nullptr);
  (void)first;
  // A fresh mark of the function reads the stale slots as absent.
  lir2llvm_translator t;
  // A value counts only when its node carries the current mark. A fresh mark thus hides every old
  // value without clearing the slots. It is released at the end of the test.
  t.node_mark = lir_graph_new_mark(fn->nodes);
  EXPECT_EQ(lir2llvm_node_value(&t, sum), nullptr);
  EXPECT_EQ(lir2llvm_operand_value(&t, sum), nullptr);
  lir_graph_release_mark(fn->nodes, t.node_mark);
}

// The index is found by walking back from the buffer operand to what it comes from. Without
// resource tables the answer is -1 whatever the buffer is.
TEST(Lir2LlvmValues, SrtIndex) {
  for (lir_gpu_id gpu : {LIR_GPU_TWOX_R0P1, LIR_GPU_TXEX_R0P0}) {
    Shader s(LIR_STAGE_FRAGMENT, gpu);
    bool tables = gpu == LIR_GPU_TXEX_R0P0;
    lir_function *fn = s.function("main");
    lir_block *b = s.entry(fn);
    lir_symbol *keyed = s.symbol("keyed", 9);
    lir_symbol *plain = s.symbol("plain", 9);
    ASSERT_TRUE(lir_metadata_set_int(keyed->metadata, "srt_index", 12));
    auto ref = [&](lir_symbol *sym) {
      lir_node *n = s.op(b, LIR_OP_BUFFER_REF, kI32);
      n->payload_ptr = sym;
      return n;
    };
    // This operation passes the lookup on to its operand, so the key 12 on the symbol behind it is
    // found. The same operation without an operand, as in "cut", ends the walk and gives -1.
    lir_node *viaKeyed = s.op(b, LIR_OP_RESERVED_131, kI32, {ref(keyed)});
    lir_node *viaPlain = ref(plain);
    lir_node *cut = s.op(b, LIR_OP_RESERVED_131, kI32);
    lir_node *constant = s.constI(b, kI32, {0});
    lir_node *n324 = s.op(b, LIR_OP_RESERVED_324, kI32);
    // Options and shader description are enough for this lookup; no module or type cache is
    // needed.
    lir2llvm_translator t;
    t.options = &s.options;
    t.desc = &s.desc;
    EXPECT_EQ(lir2llvm_uses_resource_tables(&t), tables ? 1 : 0);
    EXPECT_EQ(lir2llvm_resource_srt_index(&t, viaKeyed), tables ? 12 : -1);
    // A symbol without the key gives -1 even when tables are in use.
    EXPECT_EQ(lir2llvm_resource_srt_index(&t, viaPlain), -1);
    EXPECT_EQ(lir2llvm_resource_srt_index(&t, cut), -1);
    EXPECT_EQ(lir2llvm_resource_srt_index(&t, constant), tables ? 4 : -1);
    EXPECT_EQ(lir2llvm_resource_srt_index(&t, n324), tables ? 62 : -1);
    // A result of -1 means that there is no index. It doesn't record a failure.
    EXPECT_EQ(t.failure, nullptr);
  }
}

// Symbols, globals and the module's lists.
class Lir2LlvmSymbols : public ::testing::Test {
protected:
  // The names keep the order of the module's symbol table, which is what the class-order test
  // compares.
  std::vector<std::string> declared(const Shader &s) {
    std::vector<std::string> out;
    llvm::SymbolTableMD table(*s.module());
    for (const llvm::SymbolMD &sym : table.symbols())
      out.push_back(sym.getName().str());
    return out;
  }
  const llvm::NamedMDNode *list(const Shader &s, const char *name) { return s.module()->getNamedMetadata(name); }
};

TEST_F(Lir2LlvmSymbols, ClassOrderAndWhatIsDeclared) {
  for (uint32_t stage : {LIR_STAGE_VERTEX, LIR_STAGE_FRAGMENT, LIR_STAGE_COMPUTE}) {
    Shader s(stage);
    emptyMain(s);
    // Created in reverse class order: the declaration order must come from the classes.
    s.symbol("u9", 9);
    s.symbol("g7", 7);
    s.symbol("s4", 4);
    s.symbol("i3", 3);
    // A class-2 symbol is declared only with both a gles.is_used key and a built-in index. The two
    // symbols after this one lack one of them each and must stay out.
    lir_symbol *used = s.symbol("b2", 2);
    ASSERT_TRUE(lir_metadata_set_int(used->metadata, "gles.is_used", 1));
    used->builtin_index = 40;
    lir_symbol *unusedBuiltin = s.symbol("b2_unused", 2);
    unusedBuiltin->builtin_index = 40;
    lir_symbol *usedPlain = s.symbol("b2_plain", 2);
    ASSERT_TRUE(lir_metadata_set_int(usedPlain->metadata, "gles.is_used", 1));
    s.symbol("o1", 1);
    s.symbol("a0", 0);
    // Three cases of class 5: a gl_ name without a location is left out, an ordinary name is kept,
    // and a gl_ name is kept once it has a location.
    s.symbol("gl_Position", 5);
    s.symbol("tmp", 5);
    lir_symbol *placed = s.symbol("gl_Placed", 5);
    placed->location = 3;
    ASSERT_TRUE(s.translate()) << s.failure();
    // Class 5 comes first and the other classes follow in rising order. The vertex stage doesn't
    // declare the class-2 symbol at all.
    std::vector<std::string> expected = {"tmp", "gl_Placed", "a0", "o1"};
    if (stage != LIR_STAGE_VERTEX)
      expected.push_back("b2");
    for (const char *name : {"i3", "s4", "g7", "u9"})
      expected.push_back(name);
    EXPECT_EQ(declared(s), expected) << "stage " << stage;
    // The space of a class-2 symbol depends on the stage: 104 for compute and 105 for fragment.
    if (stage != LIR_STAGE_VERTEX)
      EXPECT_EQ(llvm::SymbolTableMD(*s.module()).findSymbol("b2")->getAddressSpace(),
                stage == LIR_STAGE_COMPUTE ? 104u : 105u);
  }
}

TEST_F(Lir2LlvmSymbols, ReadersGetEverySymbolsFields) {
  Shader s;
  emptyMain(s);
  // The last column is the LLVM-side space, which follows from the class: 0 gives 104, 1 gives
  // 105, 5 gives 103 and so on. Each row uses another class, so a mix-up between two of them
  // shows.
  struct Row {
    const char *name;
    uint32_t cls, location, binding, alignment, builtin;
    uint64_t size;
    uint64_t space;
  } rows[] = {{"a", 0, 2, 0, 4, 0, 16, 104}, {"o", 1, 0xffffffffu, 0xffffffffu, 8, 0, 32, 105},
              {"img", 3, 5, 1, 16, 0, 8, 106}, {"smp", 4, 1, 0, 4, 0, 4, 107},
              {"tmp", 5, 0, 0, 16, 0, 64, 103}, {"glob", 7, 7, 0, 8, 0, 24, 1},
              {"u", 9, 65539, 0, 16, 3, 48, 100}};
  for (const Row &r : rows) {
    lir_symbol *sym = s.symbol(r.name, r.cls, r.size, r.alignment);
    sym->location = r.location;
    sym->binding = r.binding;
    sym->builtin_index = r.builtin;
  }
  ASSERT_TRUE(s.translate()) << s.failure();
  llvm::SymbolTableMD table(*s.module());
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const llvm::SymbolMD *sym = table.findSymbol(r.name);
    ASSERT_NE(sym, nullptr);
    // The binding is the upper half of the address and the location the lower: "img" with binding
    // 1 and location 5 reads 0x100000005. The cast comes before the shift because shifting a
    // 32-bit value by 32 is undefined. For "o" both halves are all ones.
    EXPECT_EQ(sym->getAddress(), uint64_t(r.binding) << 32 | r.location);
    EXPECT_EQ(sym->getAddressSpace(), r.space);
    EXPECT_EQ(sym->getAlignment(), r.alignment);
    EXPECT_EQ(sym->getSemantics(), r.builtin);
    EXPECT_EQ(sym->getSize(), r.size);
  }
  EXPECT_EQ(s.verify(), "");
}

TEST_F(Lir2LlvmSymbols, TypeDescriptionsBecomeContainerTypes) {
  Shader s;
  emptyMain(s);
  static const lir_symbol_element vec4 = {1, 4, 2, 1, 16, 8, 0};
  static const lir_symbol_type element = {0, &vec4, 0, nullptr, 0, nullptr};
  static const lir_symbol_type array = {1, &vec4, 3, &element, 0, nullptr};
  // The symbols hold plain pointers to these descriptions, which must stay alive until the
  // translation has read them; static storage sees to that.
  static const lir_symbol_member members[] = {{5, "m0", {0, 0}, 2, 0, &element}, {5, "m1", {0, 0}, 0xffff, 0, &array}};
  static const lir_symbol_block block = {4, 0, 64, 2, members, 0};
  static const lir_symbol_type blockType = {2, nullptr, 0, nullptr, 0, &block};
  s.symbol("e", 9)->type = &element;
  s.symbol("ar", 9)->type = &array;
  s.symbol("blk", 9)->type = &blockType;
  ASSERT_TRUE(s.translate()) << s.failure();
  cmpbe_mempool *pool = s.ctx->pool;
  llvm::SymbolTableMD table(*s.module());
  // The container type has a pointer for each shape, and the one that is set tells which it is:
  // tpge for an element, tpar for an array and tpst for a struct.
  const cmpbe_chunk_TYPE *e = table.findSymbol("e")->getType(*pool);
  ASSERT_TRUE(e && e->tpge);
  EXPECT_EQ(e->tpge->vector_size, 4);
  EXPECT_EQ(e->tpge->stride, 16u);
  const cmpbe_chunk_TYPE *ar = table.findSymbol("ar")->getType(*pool);
  ASSERT_TRUE(ar && ar->tpar);
  EXPECT_EQ(ar->tpar->array_size, 3u);
  ASSERT_NE(ar->tpar->element_type.tpge, nullptr);
  const cmpbe_chunk_TYPE *blk = table.findSymbol("blk")->getType(*pool);
  ASSERT_TRUE(blk && blk->tpst);
  ASSERT_EQ(blk->tpst->nof_members, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(blk->tpst->tpse[1].name.data)), "m1");
  EXPECT_NE(blk->tpst->tpse[1].type.tpar, nullptr);
  // Slots are counted in scalars: four for the vec4 member and 3 * 4 = 12 for the array of three.
  EXPECT_EQ(lir_symbol_type_slot_count(&blockType), 4u + 12u);
}

TEST_F(Lir2LlvmSymbols, WorkgroupAndConstantGlobals) {
  Shader s;
  emptyMain(s);
  s.symbol("shared", 6, 40, 8);
  // The constant's LLVM type comes from its members, not from the size 7 given here: two vec2
  // values flatten to [4 x float]. The workgroup global, by contrast, becomes a byte array of its
  // declared size, 40.
  lir_symbol *table = s.symbol("table", 8, 7, 4);
  lir_block *holder = s.entry(s.function("holder"));
  ASSERT_TRUE(s.ret(holder));
  // The constant nodes need a block to be built in, which is why the holder function exists. The
  // member array ends with a null pointer.
  lir_node *members[3] = {s.constF(holder, vec(kF32, 2), {1.5, 2.0}), s.constF(holder, vec(kF32, 2), {-1.0, 0.25}),
                          nullptr};
  table->members = members;
  // The holder's constants are left in its block; they emit nothing there.
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  std::string text = s.text();
  EXPECT_NE(text.find("@shared = internal addrspace(3) global [40 x i8] undef, align 8"), std::string::npos) << text;
  EXPECT_NE(text.find("@table = internal addrspace(2) constant [4 x float] [float 1.500000e+00, float 2.000000e+00, "
                      "float -1.000000e+00, float 2.500000e-01], align 4"),
            std::string::npos)
      << text;
}

TEST_F(Lir2LlvmSymbols, UniformOffsetsAndRegisterRanges) {
  Shader s;
  emptyMain(s);
  lir_symbol *placed = s.symbol("placed", 9);
  // The location is split into halves for the offset list: 65539 is 0x10003, so the tuple holds 3
  // from the lower 16 bits and 1 from the upper.
  placed->location = 65539;
  placed->binding = 0;
  lir_symbol *ranged = s.symbol("ranged", 9);
  ranged->flags |= LIR_SYMBOL_FAU_RAM;
  // The ranges form a linked list through their first field. The size written out is in bytes,
  // count times element width: 4 * 4 = 16 for the first range and 3 * 2 = 6 for the second. The
  // start and the last field are copied as they are.
  lir_symbol_range ranges[2] = {{&ranges[1], lir_width_32, 8, 4, 1}, {nullptr, lir_width_16, 24, 3, 2}};
  ranged->ranges = ranges;
  lir_symbol *hidden = s.symbol("hidden", 9);
  hidden->ranges = &ranges[1]; // no location and no flag: no fau.ram entry
  ASSERT_TRUE(s.translate()) << s.failure();
  const llvm::NamedMDNode *offsets = list(s, "sarvoth.set.uniform.buffer.offset");
  // "ranged" and "hidden" have no location and so get no offset entry, which leaves "placed"
  // alone.
  ASSERT_TRUE(offsets && offsets->getNumOperands() == 1);
  EXPECT_EQ(symbolName(llvm::cast<llvm::MDNode>(offsets->getOperand(0)->getOperand(0))), "placed");
  EXPECT_EQ(tupleInts(offsets->getOperand(0), 1), (std::vector<int64_t>{3, 1}));
  const llvm::NamedMDNode *fau = list(s, "sarvoth.set.fau.ram.offset");
  ASSERT_TRUE(fau && fau->getNumOperands() == 2);
  EXPECT_EQ(tupleInts(fau->getOperand(0), 1), (std::vector<int64_t>{8, 16, 1}));
  EXPECT_EQ(tupleInts(fau->getOperand(1), 1), (std::vector<int64_t>{24, 6, 2}));

  // Without ranges and without the option no list is written.
  Shader none;
  emptyMain(none);
  none.symbol("placed", 9)->location = 1;
  ASSERT_TRUE(none.translate());
  EXPECT_EQ(list(none, "sarvoth.set.uniform.buffer.offset"), nullptr);
  // The same shader is translated again with the option set, so the list that now appears is due
  // to the option alone.
  none.options.force_uniform_offset_lists = 1;
  ASSERT_TRUE(none.translate());
  EXPECT_NE(list(none, "sarvoth.set.uniform.buffer.offset"), nullptr);
}

TEST_F(Lir2LlvmSymbols, ImageIndexesByAddressOrBinding) {
  // Mode 0 takes the index from the symbol's address and skips symbols without one. Mode 1 takes
  // the lower 16 bits of gles.binding, so 0x50007 gives 7, and a symbol without the key is listed
  // with 0.
  for (uint32_t mode : {0u, 1u}) {
    Shader s;
    s.options.image_binding_mode = mode;
    emptyMain(s);
    lir_symbol *placed = s.symbol("placed", 3);
    placed->location = 2;
    placed->binding = 0;
    ASSERT_TRUE(lir_metadata_set_int(placed->metadata, "gles.binding", 0x50007));
    s.symbol("unplaced", 3); // address all ones, gles.binding unset
    ASSERT_TRUE(s.translate()) << s.failure();
    const llvm::NamedMDNode *images = list(s, "sarvoth.set.image.index");
    ASSERT_NE(images, nullptr);
    std::vector<std::pair<std::string, int64_t>> got;
    // An entry is a nested tuple: an inner one made of the symbol and two integers, followed by
    // the index. The inner pair is the same for images in both modes.
    for (const llvm::MDNode *entry : images->operands()) {
      auto *inner = llvm::cast<llvm::MDNode>(entry->getOperand(0));
      EXPECT_EQ(tupleInts(inner, 1), (std::vector<int64_t>{0, -1}));
      got.emplace_back(symbolName(llvm::cast<llvm::MDNode>(inner->getOperand(0))), tupleInts(entry, 1)[0]);
    }
    if (mode == 1)
      EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"placed", 7}, {"unplaced", 0}}));
    else
      EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"placed", 2}}));
  }
}

TEST_F(Lir2LlvmSymbols, AttributeIndexesSkipBuiltinsAndTheMapFillsOnlyUnset) {
  Shader s(LIR_STAGE_VERTEX);
  emptyMain(s);
  lir_symbol *located = s.symbol("pos", 0);
  ASSERT_TRUE(lir_metadata_set_int(located->metadata, "gles.location", 3));
  // The location key would give this symbol an entry if built-ins weren't skipped.
  lir_symbol *builtin = s.symbol("gl_VertexID", 0);
  ASSERT_TRUE(lir_metadata_set_int(builtin->metadata, "gles.location", 1));
  s.symbol("color", 0);
  cmpbe_dict *map = cmpbe_dict_new(s.ctx->pool);
  ASSERT_NE(map, nullptr);
  // The dictionary stores the location itself in the pointer value. "color" has no location of its
  // own and takes 6 from here, while "pos" keeps its 3 and ignores the 9. "gl_InstanceID" matches
  // no symbol, so it adds nothing.
  ASSERT_TRUE(cmpbe_dict_insert(map, "color", 5, reinterpret_cast<void *>(uintptr_t{6})));
  ASSERT_TRUE(cmpbe_dict_insert(map, "pos", 3, reinterpret_cast<void *>(uintptr_t{9})));
  ASSERT_TRUE(cmpbe_dict_insert(map, "gl_InstanceID", 13, reinterpret_cast<void *>(uintptr_t{2})));
  s.options.attribute_locations = map;
  ASSERT_TRUE(s.translate()) << s.failure();
  const llvm::NamedMDNode *attrs = list(s, "sarvoth.set.attribute.index");
  ASSERT_NE(attrs, nullptr);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const llvm::MDNode *entry : attrs->operands()) {
    auto *inner = llvm::cast<llvm::MDNode>(entry->getOperand(0));
    got.emplace_back(symbolName(llvm::cast<llvm::MDNode>(inner->getOperand(0))), tupleInts(entry, 1)[0]);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"pos", 3}, {"color", 6}}));
}

TEST_F(Lir2LlvmSymbols, PilotIndexesByAddress) {
  for (uint32_t stage : {LIR_STAGE_VERTEX, LIR_STAGE_FRAGMENT}) {
    Shader s(stage);
    // With this flag the indexes come from the symbol addresses, in the vertex and the fragment
    // stage alike. Inputs and outputs share the attribute list, and the symbol without an address
    // is left out.
    s.desc.pilot = 1;
    emptyMain(s);
    auto placed = [&](const char *name, uint32_t cls, uint32_t location) {
      lir_symbol *sym = s.symbol(name, cls);
      sym->location = location;
      sym->binding = 0;
    };
    placed("in0", 0, 4);
    s.symbol("in_unplaced", 0);
    placed("out0", 1, 5);
    placed("smp", 4, 6);
    ASSERT_TRUE(s.translate()) << s.failure();
    auto entries = [&](const char *name) {
      std::vector<std::tuple<std::string, int64_t, int64_t>> got;
      if (const llvm::NamedMDNode *l = list(s, name))
        for (const llvm::MDNode *entry : l->operands()) {
          auto *inner = llvm::cast<llvm::MDNode>(entry->getOperand(0));
          // The middle value is the second integer of the inner tuple: 0 for the input, 1 for the
          // output and -1 for the image-sampler. The last is the index, equal to the location set
          // above.
          got.emplace_back(symbolName(llvm::cast<llvm::MDNode>(inner->getOperand(0))), tupleInts(inner, 1)[1],
                           tupleInts(entry, 1)[0]);
        }
      return got;
    };
    using Row = std::tuple<std::string, int64_t, int64_t>;
    EXPECT_EQ(entries("sarvoth.set.attribute.index"), (std::vector<Row>{{"in0", 0, 4}, {"out0", 1, 5}}));
    EXPECT_EQ(entries("sarvoth.set.imagesampler.index"), (std::vector<Row>{{"smp", -1, 6}}));
  }
}

// The counts are four bytes per layer, lowest byte first: 9, 1, 0, 0 is 9 + 256 = 265. The
// resulting tuple is the number of layers, the count for each layer, then vertices and primitives,
// so without layers just three values remain.
TEST_F(Lir2LlvmSymbols, GeometryInfo) {
  struct Case {
    const char *name;
    uint64_t layers;
    std::vector<uint8_t> blob; // empty: a string that is not hexadecimal
    bool ok;
  } cases[] = {
      {"two layers", 2, {4, 0, 0, 0, 9, 1, 0, 0}, true},
      {"no layers", 0, {}, true},
      {"blob too short", 2, {4, 0, 0, 0, 9}, false},
      {"not hexadecimal", 1, {}, false},
      {"more than 256 layers", 257, std::vector<uint8_t>(4 * 257, 1), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Shader s(LIR_STAGE_GEOMETRY);
    emptyMain(s);
    lir_metadata *md = s.ctx->module->metadata;
    ASSERT_TRUE(lir_metadata_set_int(md, "geometry_info.is_present", 1));
    ASSERT_TRUE(lir_metadata_set_int(md, "geometry_info.nof_layers", c.layers));
    ASSERT_TRUE(lir_metadata_set_int(md, "geometry_info.nof_vertices", 6));
    ASSERT_TRUE(lir_metadata_set_int(md, "geometry_info.nof_primitives_generated", 2));
    // The case with 257 layers has a blob of the right length, so the layer limit is what refuses
    // it. The string that isn't hexadecimal has eight digits' worth of text for its one layer, so
    // its characters are at fault and not its length.
    if (!c.blob.empty())
      ASSERT_TRUE(lir_metadata_set_hex(md, "geometry_info.index_counts", c.blob.data(), c.blob.size()));
    else if (c.layers)
      ASSERT_TRUE(lir_metadata_set_string(md, "geometry_info.index_counts", "$zz00zz00"));
    EXPECT_EQ(s.translate() != nullptr, c.ok) << (s.failure() ? s.failure() : "");
    if (!c.ok) {
      EXPECT_NE(s.failure(), nullptr);
      continue;
    }
    const llvm::NamedMDNode *info = list(s, "gles.geometry_info");
    ASSERT_TRUE(info && info->getNumOperands() == 1);
    if (c.layers == 2)
      EXPECT_EQ(tupleInts(info->getOperand(0)), (std::vector<int64_t>{2, 4, 265, 6, 2}));
    else
      EXPECT_EQ(tupleInts(info->getOperand(0)), (std::vector<int64_t>{0, 6, 2}));
  }
}

TEST(Lir2LlvmSeams, RegistryAndRelease) {
  // This holds only while nothing earlier in the process has registered the pass. Tests that
  // register it, like the one below, have to come after this one.
  EXPECT_EQ(lir_pass_find("lir2llvm"), nullptr);
  ASSERT_TRUE(lir2llvm_register_pass());
  // Registering twice must succeed, and the lookup still returns the one descriptor.
  ASSERT_TRUE(lir2llvm_register_pass());
  EXPECT_EQ(lir_pass_find("lir2llvm"), lir2llvm_pass_descriptor());
  EXPECT_EQ(lir2llvm_pass_descriptor()->per_function, 0);

  // Through the pass driver, twice, then the context goes with its LLVM objects (LeakSanitizer watches).
  lir_test::TestPool pool;
  lir_shader_desc desc = {};
  lir_compile_options options = {};
  desc.stage = LIR_STAGE_FRAGMENT;
  desc.options = &options;
  lir_context *ctx = lir_context_new(pool.pool(), &desc);
  ASSERT_NE(ctx, nullptr);
  ctx->shader_desc = &desc;
  lir_function *fn = lir_module_add_function(ctx, 0, nullptr, "main", 1, 0, nullptr);
  lir_block *b = lir_block_new(ctx, fn);
  ASSERT_TRUE(lir_block_set_return(ctx, b, 0, nullptr));
  lir_pass_state state = {};
  state.context = ctx;
  state.module = ctx->module;
  // The second run starts with the LLVM module of the first still in the context, so replacing it
  // is covered too.
  ASSERT_TRUE(lir_run_pass(&state, lir_pass_find("lir2llvm")));
  ASSERT_TRUE(lir_run_pass(&state, lir_pass_find("lir2llvm")));
  ASSERT_NE(ctx->llvm_module, nullptr);
  EXPECT_NE(ctx->release_llvm, nullptr);
  // The release hook checked above lets the context free its LLVM objects here. The description,
  // the options and the pool are declared before the context and outlive it.
  lir_context_release(ctx);
}

namespace {

// The payload bytes the pool holds, over every block of its chain.
size_t poolBytes(const cmpbe_mempool *pool) {
  // Adds up the capacity of the blocks, not the bytes in use, so the sum changes when the pool's
  // chain gains or loses a block.
  size_t bytes = 0;
  for (const cmpbe_mempool_block *b = pool->head; b; b = b->next)
    bytes += b->capacity;
  return bytes;
}

} // namespace

// A long-lived context translated again and again, called directly and through the pass driver: the context's
// pool keeps its size after the first runs (block snapshots and container type records live for one run), and
// every later run makes the same module (the driver drains dead nodes after its first run, which changes it).
TEST(Lir2LlvmSeams, RepeatedTranslationKeepsTheContextPoolBounded) {
  Shader s(LIR_STAGE_COMPUTE);
  ASSERT_NE(buildWorkload(s, 3000, 5), nullptr);
  static const lir_symbol_element vec4 = {1, 4, 2, 1, 16, 8, 0};
  static const lir_symbol_type element = {0, &vec4, 0, nullptr, 0, nullptr};
  static const lir_symbol_type array = {1, &vec4, 3, &element, 0, nullptr};
  s.symbol("e", 9)->type = &element;
  s.symbol("ar", 9)->type = &array;
  ASSERT_TRUE(lir2llvm_register_pass());
  lir_pass_state state = {};
  state.context = s.ctx;
  state.module = s.ctx->module;
  // The direct calls go first because the driver changes the module. Each way of running gets its
  // own reference text and its own settled pool size.
  for (bool driver : {false, true}) {
    SCOPED_TRACE(driver ? "through lir_run_pass" : "lir2llvm_run");
    auto translate = [&] { return driver ? lir_run_pass(&state, lir_pass_find("lir2llvm")) != 0 : s.translate() != nullptr; };
    // Two runs come before the measurement: the first may grow the pool, and the driver's clean-up
    // after its first run affects what the second one translates.
    ASSERT_TRUE(translate() && translate()) << s.failure();
    const std::string first = s.text();
    const size_t settled = poolBytes(s.ctx->pool);
    for (int run = 0; run < 6; ++run) {
      SCOPED_TRACE(run);
      ASSERT_TRUE(translate()) << s.failure();
      EXPECT_EQ(poolBytes(s.ctx->pool), settled);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts of this large
      // module.
      EXPECT_TRUE(s.text() == first);
    }
    EXPECT_EQ(s.verify(), "");
  }
}
