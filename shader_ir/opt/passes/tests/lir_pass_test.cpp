// The pass driver and the pass registry.
#include "lir_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// What the run functions of the test passes saw; state->reserved0 points at it.
struct Log {
  std::vector<std::string> functions; // "" for a module run
  std::vector<bool> hadScratch;
  bool change = false; // whether the run reports a change
};

int logRun(lir_pass_state *state) {
  Log *log = static_cast<Log *>(state->reserved0);
  log->functions.push_back(state->function ? state->function->name : "");
  log->hadScratch.push_back(state->scratch_pool != nullptr && cmpbe_mempool_alloc(state->scratch_pool, 64) != nullptr);
  state->changed = log->change;
  return 1;
}

const lir_pass_descriptor kPerFunction = {"test_per_function", 1, logRun, 0};
const lir_pass_descriptor kModulePass = {"test_module", 0, logRun, 0};
const lir_pass_descriptor kVariantPass = {"test_variant", 1, logRun, 0x400};

// A function whose entry block holds a node nobody uses, and returns a constant.
lir_function *withDeadNode(IrModule &m, const char *name, lir_node **dead) {
  lir_function *f = m.function(name);
  lir_block *b = f ? lir_block_new(m.ctx, f) : nullptr;
  uint32_t one = 1;
  lir_node *r = b ? lir_build_const_u32(m.ctx, b, kI32, 1, &one) : nullptr;
  *dead = r ? m.node(b, kOpAdd, kI32, {r, r}) : nullptr;
  return *dead && lir_block_set_return(m.ctx, b, 1, &r) ? f : nullptr;
}

// The integer adds of the function's entry block.
size_t adds(const lir_function *f) {
  size_t n = 0;
  for (lir_node *node : blockNodes(f->cfg->entry))
    n += node->opcode == kOpAdd;
  return n;
}

std::vector<std::string> functionNames(const lir_module *module) {
  std::vector<std::string> out;
  for (lir_list_cell *c = module->function_list; c; c = c->next)
    out.push_back(static_cast<lir_function *>(c->item)->name);
  return out;
}

class LirPass : public ::testing::Test, public IrModule {
protected:
  void SetUp() override {
    options.opt_level = 2;
    desc.options = &options;
    ctx->shader_desc = &desc;
    state.reserved0 = &log;
    state.context = ctx;
    state.module = ctx->module;
  }

  lir_compile_options options{};
  lir_shader_desc desc{};
  Log log;
  lir_pass_state state{};
};

TEST_F(LirPass, ModuleWithoutFunctions) {
  ASSERT_EQ(lir_run_pass(&state, &kPerFunction), 1);
  EXPECT_TRUE(log.functions.empty());
  ASSERT_EQ(lir_run_pass(&state, &kModulePass), 1);
  EXPECT_EQ(log.functions, std::vector<std::string>{""});
  EXPECT_EQ(log.hadScratch, std::vector<bool>{true});
  EXPECT_EQ(state.passes_run, 2u);
  EXPECT_EQ(state.scratch_pool, nullptr);
  EXPECT_EQ(state.function, nullptr);
}

// A per-function pass sees every function with a scratch pool; after every run the dead nodes are gone and the
// dominators are valid.
TEST_F(LirPass, PerFunctionRunAndItsBookKeeping) {
  lir_node *deadA, *deadB;
  lir_function *a = withDeadNode(*this, "a", &deadA), *b = withDeadNode(*this, "b", &deadB);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(lir_run_pass(&state, &kPerFunction), 1);
  EXPECT_EQ(log.functions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log.hadScratch, (std::vector<bool>{true, true}));
  for (lir_function *f : {a, b}) {
    EXPECT_EQ(adds(f), 0u) << f->name;
    EXPECT_NE(f->dominators_valid, 0u) << f->name;
  }
  EXPECT_EQ(state.passes_run, 1u);
}

// Entries at the context's level run, entries above it are skipped uncounted; a declining gate counts its entry
// and neither runs the pass nor touches the module.
TEST_F(LirPass, LevelsAndGates) {
  lir_node *dead;
  ASSERT_NE(withDeadNode(*this, "f", &dead), nullptr);
  static std::vector<uint32_t> gateLevels;
  gateLevels.clear();
  auto decline = [](lir_pass_state *s, const lir_pass_descriptor *pass, uint32_t level) {
    gateLevels.push_back(level);
    EXPECT_EQ(s->scratch_pool, nullptr);
    EXPECT_EQ(pass, &kPerFunction);
    return 0;
  };
  auto accept = [](lir_pass_state *, const lir_pass_descriptor *, uint32_t level) {
    gateLevels.push_back(level);
    return 1;
  };
  const lir_pass_entry declined[] = {{&kPerFunction, decline, 1}, {nullptr, nullptr, 0}};
  ASSERT_EQ(lir_run_pass_list(&state, declined), 1);
  EXPECT_EQ(state.passes_run, 1u);
  EXPECT_TRUE(log.functions.empty());
  EXPECT_EQ(gateLevels, std::vector<uint32_t>{1});
  EXPECT_EQ(lir_node_num_uses(dead), 0u);
  EXPECT_EQ(adds(dead->block->function), 1u) << "the module was touched";

  struct {
    uint32_t level, min;
    bool runs;
  } levels[] = {{2, 2, true}, {2, 3, false}, {0, 0, true}, {0, 1, false}, {0xffffffffu, 0xffffffffu, true}};
  for (auto c : levels) {
    options.opt_level = c.level;
    state.passes_run = 0;
    log.functions.clear();
    const lir_pass_entry list[] = {{&kModulePass, accept, c.min}, {nullptr, nullptr, 0}};
    ASSERT_EQ(lir_run_pass_list(&state, list), 1);
    EXPECT_EQ(log.functions.size(), c.runs ? 1u : 0u) << c.level << " " << c.min;
    EXPECT_EQ(state.passes_run, c.runs ? 1u : 0u) << c.level << " " << c.min;
  }
  // Without compile options the level is 0.
  ctx->shader_desc = nullptr;
  state.passes_run = 0;
  const lir_pass_entry list[] = {{&kModulePass, nullptr, 0}, {&kModulePass, nullptr, 1}, {nullptr, nullptr, 0}};
  ASSERT_EQ(lir_run_pass_list(&state, list), 1);
  EXPECT_EQ(state.passes_run, 1u);
}

// A failing pass ends the list: later entries do not run, the failure is not counted.
TEST_F(LirPass, FailureEndsTheList) {
  const lir_pass_descriptor failing = {"test_failing", 0, [](lir_pass_state *) { return 0; }, 0};
  const lir_pass_entry list[] = {
      {&kModulePass, nullptr, 0}, {&failing, nullptr, 0}, {&kModulePass, nullptr, 0}, {nullptr, nullptr, 0}};
  EXPECT_EQ(lir_run_pass_list(&state, list), 0);
  EXPECT_EQ(log.functions.size(), 1u);
  EXPECT_EQ(state.passes_run, 1u);
  EXPECT_EQ(state.scratch_pool, nullptr);
}

// A variant pass runs on the variant copies of the functions that want its variant; copies it did not change are
// dropped, changed ones stay beside their base.
TEST_F(LirPass, VariantPassKeepsOnlyChangedCopies) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    IrModule m;
    lir_node *dead;
    lir_pass_state s{};
    s.reserved0 = &log;
    s.context = m.ctx;
    s.module = m.ctx->module;
    log = Log{};
    log.change = change;
    lir_function *other = withDeadNode(m, "other", &dead), *f = withDeadNode(m, "main", &dead);
    ASSERT_TRUE(other && f);
    ASSERT_EQ(lir_metadata_set_string(f->metadata, "target_variants_flags", "$0x400$0x40"), 1);
    ASSERT_EQ(lir_metadata_set_int(f->metadata, "current_variant_flags", 0), 1);
    ASSERT_EQ(lir_run_pass(&s, &kVariantPass), 1);
    EXPECT_EQ(log.functions, std::vector<std::string>{"main_0x400"});
    EXPECT_EQ(functionNames(m.ctx->module), change ? (std::vector<std::string>{"other", "main_0x400", "main"})
                                                   : (std::vector<std::string>{"other", "main"}));
    EXPECT_EQ(verifyModule(m.ctx->module), "");
  }
}

TEST_F(LirPass, StageNames) {
  const char *names[] = {"comp", "vert", "frag", "blend", "comp", "tesc", "tese", "geom", "comp"};
  for (uint32_t stage = 0; stage < 9; ++stage) {
    ctx->stage = stage;
    EXPECT_STREQ(lir_stage_name(ctx), names[stage]) << stage;
  }
  ctx->stage = 0xffffffffu;
  EXPECT_STREQ(lir_stage_name(ctx), "comp");
}

// Every allocation that can fail during a run of simplify_nodes fails it with 0, the scratch pool released (the
// leak checker sees the rest) and the pass not counted; with enough blocks it succeeds.
TEST(LirPassPool, ExhaustedPoolFailsTheRun) {
  bool succeeded = false;
  long failures = 0;
  for (long k = 0; !succeeded && k < 200; ++k) {
    IrModule m(256);
    lir_function *f = m.function("main", 1);
    std::vector<lir_block *> blocks = f ? m.buildCfg(f, cfgFixtures()[1]) : std::vector<lir_block *>{};
    ASSERT_FALSE(blocks.empty());
    for (lir_block *b : blocks) {
      // Foldable nodes in every block: the folder builds constants while the pass runs.
      uint32_t two = 2;
      lir_node *c = lir_build_const_u32(m.ctx, b, kI32, 1, &two);
      m.store(b, {m.node(b, kOpAdd, kI32, {c, c})});
    }
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    m.testPool.failAfter(k);
    int ok = lir_run_pass(&s, lir_pass_find("simplify_nodes"));
    EXPECT_EQ(s.scratch_pool, nullptr) << k;
    EXPECT_EQ(s.passes_run, uint32_t(ok)) << k;
    if (ok)
      succeeded = true;
    else
      ++failures;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 2);
}

// The registered records: every name found, with its per-function flag, its variant flag and its place.
TEST(LirPassRegistry, RecordsInTheirOrder) {
  struct {
    const char *name;
    int perFunction;
    uint32_t variant;
  } records[] = {
      {"control_dep_calc", 1, 0},
      {"cse_nodes", 1, 0},
      {"find_best_block", 1, 0},
      {"legalize_swizzle", 1, 0},
      {"ls_merge", 1, 0},
      {"mem2reg", 1, 0},
      {"no_index_buffer_variant", 1, 0x400},
      {"optimize_basic_block_joins", 1, 0},
      {"optimize_basic_block_sequences", 1, 0},
      {"optimize_memcpy", 1, 0},
      {"optimize_precision", 1, 0},
      {"remove_dead_code", 1, 0},
      {"remove_undefs", 1, 0},
      {"rewrite_sampler_transform_variant", 1, 0x40},
      {"rewrite_tex_ops", 1, 0},
      {"simplify_nodes", 1, 0},
      {"split_blocks", 1, 0},
      {"tls2alloca", 1, 0},
      {"tls_load_store_split", 1, 0},
      {"transform_for_multiview", 1, 0},
      {"transform_vector_combine", 1, 0},
      {"split_vector_combine", 1, 0},
      {"va_args", 0, 0},
      {"varying_precision", 1, 0},
      {"workgroup2alloca", 1, 0},
      {"gles_addr_alloc", 0, 0},
      {"fast_external_sampler_transform_variant", 1, 0x2000},
      {"normalize_before_llvm", 1, 0},
      {"per_fragment_interpolation_variant", 1, 0x800},
  };
  // The first 25 records are one array in this order.
  const lir_pass_descriptor *first = lir_pass_find(records[0].name);
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    const auto &r = records[i];
    const lir_pass_descriptor *d = lir_pass_find(r.name);
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_STREQ(d->name, r.name);
    EXPECT_EQ(d->per_function, r.perFunction) << r.name;
    EXPECT_EQ(d->variant_flag, r.variant) << r.name;
    if (i < 25)
      EXPECT_EQ(d, first + i) << r.name;
  }
  EXPECT_EQ(lir_pass_find("no_such_pass"), nullptr);
  EXPECT_EQ(lir_pass_find(nullptr), nullptr);
}

// A pass of the second part, found by name and run through the driver on a function it changes: 1, and the change
// the check looks for.
struct ChangingRun {
  const char *name;
  // Builds the function the pass changes; returns its block.
  lir_block *(*build)(IrModule &m);
  // Whether the block shows the pass's change.
  bool (*changed)(lir_block *block);
};

lir_node *returned(lir_block *b) { return lir_node_get_operand(lir_block_control_node(b), 0); }

// A combine of two integer adds, each broadcast by a swizzle: one vector add.
lir_block *buildCombineOfAdds(IrModule &m) {
  lir_type v2 = lir_type_make(lir_kind_int, lir_width_32, 2);
  lir_type params[2] = {kI32, kI32};
  lir_function *f = lir_module_add_function(m.ctx, 1, &v2, "main", 1, 2, params);
  lir_block *b = lir_block_new(m.ctx, f);
  lir_node *x = lir_build_parameter(m.ctx, b, kI32, 0), *y = lir_build_parameter(m.ctx, b, kI32, 1);
  lir_node *ops[2] = {lir_build_splat(m.ctx, m.node(b, kOpAdd, kI32, {x, y}), 2),
                      lir_build_splat(m.ctx, m.node(b, kOpAdd, kI32, {y, x}), 2)};
  uint32_t sel[4] = {0x0100u, 0, 0, 0};
  lir_node *c = lir_build_vector_combine(m.ctx, b, v2, sel, 2, ops);
  lir_block_set_return(m.ctx, b, 1, &c);
  return b;
}

const ChangingRun kChangingRuns[] = {
    {"legalize_swizzle",
     [](IrModule &m) {
       // A byte swap: not a lane move of 8-bit lanes the target executes.
       lir_type bytes4 = lir_type_make(lir_kind_int, lir_width_8, 4), bytes2 = lir_type_with_count(bytes4, 2);
       lir_function *f = lir_module_add_function(m.ctx, 1, &bytes2, "main", 1, 1, &bytes4);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_swizzle lanes = lir_swizzle_undef();
       lanes.lane[0] = 1;
       lanes.lane[1] = 0;
       uint32_t words[4];
       lir_swizzle_to_words(lanes, words);
       lir_node *x = lir_build_swizzle(m.ctx, b, bytes2, words, lir_build_parameter(m.ctx, b, bytes4, 0));
       lir_block_set_return(m.ctx, b, 1, &x);
       return b;
     },
     [](lir_block *b) { return returned(b)->opcode == LIR_OP_TRUNCATE; }},
    {"remove_dead_code",
     [](IrModule &m) {
       // Lane 1 of a vector add: the add narrows to one lane.
       lir_type v4 = lir_type_make(lir_kind_int, lir_width_32, 4);
       lir_function *f = lir_module_add_function(m.ctx, 1, &kI32, "main", 1, 1, &v4);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, v4, 0);
       lir_node *sum = m.node(b, kOpAdd, v4, {p, p});
       uint32_t words[4] = {0xffffff01u, 0xffffffffu, 0xffffffffu, 0xffffffffu};
       lir_node *x = lir_build_swizzle(m.ctx, b, kI32, words, sum);
       lir_block_set_return(m.ctx, b, 1, &x);
       return b;
     },
     [](lir_block *b) {
       for (lir_node *n : blockNodes(b))
         if (n->opcode == kOpAdd)
           return n->type == kI32;
       return false;
     }},
    {"remove_undefs",
     [](IrModule &m) {
       lir_function *f = m.function("main", 1);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
       lir_node *write = m.node(b, LIR_OP_ATTRIBUTE_STORE_S, 0, {p, m.node(b, LIR_OP_UNDEF, kI32)});
       lir_node_pin_at_block_end(write, b);
       lir_block_set_return(m.ctx, b, 1, &p);
       return b;
     },
     [](lir_block *b) {
       for (lir_node *n : blockNodes(b))
         if (n->opcode == LIR_OP_ATTRIBUTE_STORE_S)
           return false;
       return true;
     }},
    {"normalize_before_llvm",
     [](IrModule &m) {
       // A dot product: a multiply and adds afterwards.
       lir_type v2 = lir_type_make(lir_kind_float, lir_width_32, 2), f32 = lir_type_make(lir_kind_float, lir_width_32, 1);
       lir_function *f = lir_module_add_function(m.ctx, 1, &f32, "main", 1, 1, &v2);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, v2, 0);
       lir_node *dot = m.node(b, LIR_OP_DOT, f32, {p, p});
       lir_block_set_return(m.ctx, b, 1, &dot);
       return b;
     },
     [](lir_block *b) { return returned(b)->opcode == LIR_OP_FADD; }},
    {"optimize_precision",
     [](IrModule &m) {
       // A 32-bit attribute fetch truncated to 16 bits: fetched at 16 bits.
       lir_type i16 = lir_type_make(lir_kind_int, lir_width_16, 1);
       lir_function *f = lir_module_add_function(m.ctx, 1, &i16, "main", 1, 1, &kI32);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *fetch = m.node(b, LIR_OP_ATTRIBUTE_LOAD, kI32, {lir_build_parameter(m.ctx, b, kI32, 0)});
       lir_node_pin_at_block_end(fetch, b);
       lir_node *r = m.node(b, LIR_OP_TRUNCATE, i16, {fetch});
       lir_block_set_return(m.ctx, b, 1, &r);
       return b;
     },
     [](lir_block *b) { return returned(b)->opcode == LIR_OP_ATTRIBUTE_LOAD; }},
    {"varying_precision",
     [](IrModule &m) {
       // A texture coordinate widened from a 16-bit read: the read is made at 32 bits.
       lir_type h2 = lir_type_make(lir_kind_float, lir_width_16, 2), f2 = lir_type_make(lir_kind_float, lir_width_32, 2);
       lir_type v4 = lir_type_make(lir_kind_float, lir_width_32, 4);
       lir_function *f = lir_module_add_function(m.ctx, 1, &v4, "main", 1, 1, &kI32);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
       lir_node *read = m.node(b, LIR_OP_VARYING_LOAD, h2, {p, p});
       uint32_t words[8] = {};
       lir_node *values[5] = {p, p, m.node(b, LIR_OP_FLOAT_WIDEN, f2, {read}), p, p};
       lir_node *tex = lir_build_access213(m.ctx, b, v4, words, values);
       lir_block_set_return(m.ctx, b, 1, &tex);
       return b;
     },
     [](lir_block *b) { return lir_node_get_operand(returned(b), 2)->opcode == LIR_OP_VARYING_LOAD; }},
    {"va_args",
     [](IrModule &m) {
       // A call of a variadic function with one variadic argument: it passes a buffer holding the argument.
       lir_type params[2] = {kI32, LIR_TYPE_VARARGS};
       lir_function *callee = lir_module_add_function(m.ctx, 1, &kI32, "callee", 0, 2, params);
       lir_block *body = lir_block_new(m.ctx, callee);
       lir_node *fixed = lir_build_parameter(m.ctx, body, kI32, 0);
       lir_block_set_return(m.ctx, body, 1, &fixed);
       lir_function *f = m.function("main", 1);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
       lir_node *args[2] = {p, p};
       lir_node *call = lir_build_call(m.ctx, b, callee, 2, args);
       call->type = kI32;
       lir_node_pin_at_block_end(call, b);
       lir_block_set_return(m.ctx, b, 1, &call);
       return b;
     },
     [](lir_block *b) {
       lir_node *call = returned(b);
       return call->opcode == LIR_OP_CALL && lir_node_get_operand(call, 1)->opcode == LIR_OP_ALLOCA;
     }},
    {"rewrite_tex_ops",
     [](IrModule &m) {
       // A texture access at level 0.0 of a constant coordinate.
       lir_type v4 = lir_type_make(lir_kind_float, lir_width_32, 4);
       lir_function *f = lir_module_add_function(m.ctx, 1, &v4, "main", 1, 1, &kI32);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
       uint32_t words[8] = {};
       lir_node *values[5] = {p, p, lir_build_const_float(m.ctx, b, 2, lir_width_32, 0.5),
                              lir_build_const_float(m.ctx, b, 1, lir_width_32, 0.0), p};
       lir_node *tex = lir_build_access213(m.ctx, b, v4, words, values);
       lir_block_set_return(m.ctx, b, 1, &tex);
       return b;
     },
     [](lir_block *b) { return returned(b)->opcode == LIR_OP_TEXTURE_214; }},
    {"transform_for_multiview",
     [](IrModule &m) {
       // Two views: the function is wrapped in the view loop, whose new exit holds the output write.
       lir_metadata_set_int(m.ctx->module->metadata, "gles.vert.num_views", 2);
       lir_function *f = m.function("main", 1);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_symbol *out = lir_module_add_symbol(m.ctx, "out", 1, 4, 4);
       lir_node *at = lir_build_symbol_address(m.ctx, b, lir_type_make_pointer(lir_width_32, 1), out);
       lir_node *w = m.node(b, LIR_OP_ATTRIBUTE_STORE_S, 0, {at, lir_build_parameter(m.ctx, b, kI32, 0)});
       lir_node_pin_at_block_end(w, b);
       lir_block_set_return(m.ctx, b, 0, nullptr);
       return b;
     },
     [](lir_block *b) { return b->function->cfg->entry != b && b->function->cfg->exit != b; }},
    {"gles_addr_alloc",
     [](IrModule &m) {
       // A buffer block's address: a constant of its location afterwards.
       lir_function *f = m.function("main", 0);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_symbol *block = lir_module_add_symbol(m.ctx, "block", 7, 16, 16);
       lir_symbol_set_location64(block, ~uint64_t{0});
       lir_node *at = lir_build_symbol_address(m.ctx, b, lir_type_make_pointer(lir_width_32, 10), block);
       lir_node *use = m.node(b, 33, 0, {at});
       lir_node_pin_at_block_end(use, b);
       uint32_t zero = 0;
       lir_node *r = lir_build_const_u32(m.ctx, b, kI32, 1, &zero);
       lir_block_set_return(m.ctx, b, 1, &r);
       return b;
     },
     [](lir_block *b) {
       for (lir_node *n : blockNodes(b))
         if (n->opcode == 33)
           return lir_node_get_operand(n, 0)->opcode == LIR_OP_CONSTANT;
       return false;
     }},
    {"transform_vector_combine", buildCombineOfAdds, [](lir_block *b) { return returned(b)->opcode == kOpAdd; }},
    {"split_vector_combine",
     [](IrModule &m) {
       // A combine of two lanes read by two swizzles of one lane each.
       lir_type v2 = lir_type_make(lir_kind_int, lir_width_32, 2);
       lir_type results[2] = {kI32, kI32}, params[2] = {v2, v2};
       lir_function *f = lir_module_add_function(m.ctx, 2, results, "main", 1, 2, params);
       lir_block *b = lir_block_new(m.ctx, f);
       lir_node *ops[2] = {lir_build_parameter(m.ctx, b, v2, 0), lir_build_parameter(m.ctx, b, v2, 1)};
       uint32_t sel[4] = {0x0100u, 0, 0, 0}, lane0[4] = {0xffffff00u, ~0u, ~0u, ~0u},
                lane1[4] = {0xffffff01u, ~0u, ~0u, ~0u};
       lir_node *c = lir_build_vector_combine(m.ctx, b, v2, sel, 2, ops);
       lir_node *r[2] = {lir_build_swizzle(m.ctx, b, kI32, lane0, c), lir_build_swizzle(m.ctx, b, kI32, lane1, c)};
       lir_block_set_return(m.ctx, b, 2, r);
       return b;
     },
     [](lir_block *b) {
       for (lir_node *n : blockNodes(b))
         if (n->opcode == LIR_OP_VECTOR_COMBINE)
           return false;
       return true;
     }},
};

TEST(LirPassRegistry, PassesOfThePartTwoRunAndChange) {
  for (const ChangingRun &run : kChangingRuns) {
    IrModule m;
    lir_block *b = run.build(m);
    ASSERT_NE(b, nullptr) << run.name;
    ASSERT_EQ(verifyFunction(b->function), "") << run.name;
    EXPECT_FALSE(run.changed(b)) << run.name;
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    const lir_pass_descriptor *d = lir_pass_find(run.name);
    ASSERT_NE(d, nullptr) << run.name;
    EXPECT_EQ(lir_run_pass(&s, d), 1) << run.name;
    EXPECT_TRUE(run.changed(b)) << run.name;
    EXPECT_EQ(verifyFunction(b->function), "") << run.name;
  }
}

// With the pool failing after k more blocks, for every k until the run succeeds: each pass of the table answers 0
// only when the pool failed, and the sanitizers see nothing.
TEST(LirPassRegistry, PassesOfThePartTwoFailCleanlyWhenMemoryRunsOut) {
  for (const ChangingRun &run : kChangingRuns) {
    bool succeeded = false;
    long k = 0;
    for (; k < 4000 && !succeeded; ++k) {
      IrModule m(256);
      lir_block *b = run.build(m);
      ASSERT_NE(b, nullptr) << run.name;
      lir_pass_state s{};
      s.context = m.ctx;
      s.module = m.ctx->module;
      m.testPool.failAfter(k);
      succeeded = lir_run_pass(&s, lir_pass_find(run.name)) != 0;
      if (!succeeded)
        EXPECT_TRUE(m.testPool.failed()) << run.name << ": failed without a pool failure at k = " << k;
    }
    EXPECT_TRUE(succeeded) << run.name;
    EXPECT_GT(k, 1) << run.name << ": the run never met a pool failure";
  }
}

// "lir2llvm" is found only once registered; registering is idempotent, a name is not taken twice.
TEST(LirPassRegistry, RegisteringAPassDefinedElsewhere) {
  static const lir_pass_descriptor lir2llvm = {"lir2llvm", 0, lir_pass_noop_count, 0};
  static const lir_pass_descriptor impostor = {"lir2llvm", 0, lir_pass_noop_count, 0};
  static const lir_pass_descriptor builtInName = {"simplify_nodes", 1, lir_pass_noop_count, 0};
  EXPECT_EQ(lir_pass_find("lir2llvm"), nullptr);
  EXPECT_EQ(lir_pass_register(&lir2llvm), 1);
  EXPECT_EQ(lir_pass_find("lir2llvm"), &lir2llvm);
  EXPECT_EQ(lir_pass_register(&lir2llvm), 1);
  EXPECT_EQ(lir_pass_register(&impostor), 0);
  EXPECT_EQ(lir_pass_register(&builtInName), 0);
  EXPECT_EQ(lir_pass_find("lir2llvm"), &lir2llvm);
  EXPECT_NE(lir_pass_find("simplify_nodes"), &builtInName);

  lir_pass_state s{};
  EXPECT_EQ(lir_pass_noop_count(&s), 1);
  EXPECT_EQ(s.passes_run, 1u);
}

} // namespace
