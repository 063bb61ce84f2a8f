// vesk-lir2llvm-fixture <name>: builds a named LIR shader, translates it and prints the LLVM module, for the lit
// suite's golden checks. Test-only; a failed translation prints its reason and exits 1.
#include "lir2llvm_test_support.h"
#include "llvm/Support/raw_ostream.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace lir2llvm_test;

namespace {

// Arithmetic, comparisons, logic and a two-value return.
std::unique_ptr<Shader> arithmetic() {
  auto s = std::make_unique<Shader>(LIR_STAGE_FRAGMENT);
  s->options.llvm_fast_math = 1;
  lir_function *fn = s->function("main", {kF32, vec(kI32, 2)}, {kF32, kF32, kI32, kI32, vec(kI32, 2)});
  lir_block *b = s->entry(fn);
  lir_node *x = s->param(b, 0), *y = s->param(b, 1), *i = s->param(b, 2), *j = s->param(b, 3), *v = s->param(b, 4);
  lir_node *q = s->op(b, LIR_OP_FDIV, kF32, {x, y});
  lir_node *n = s->op(b, LIR_OP_FNEG, kF32, {q});
  lir_node *f = s->op(b, LIR_OP_FRACT, kF32, {n});
  lir_node *lt = s->op(b, LIR_OP_FCMP, kB32, {f, x}, 15);
  lir_node *sel = s->op(b, LIR_OP_SELECT, kF32, {f, y, lt});
  lir_node *sh = s->op(b, LIR_OP_SHL, kI32, {i, j});
  lir_node *cls = s->op(b, LIR_OP_CLS, kI32, {sh});
  lir_node *andn = s->op(b, LIR_OP_AND_NOT, kI32, {cls, s->constI(b, kI32, {0xf0})});
  lir_node *splat = s->constI(b, vec(kI32, 2), {1, 2});
  lir_node *sum = s->op(b, LIR_OP_IADD, vec(kI32, 2), {v, splat});
  lir_node *eq = s->op(b, LIR_OP_ICMP, lir_type_make(lir_kind_bool, 2, 2), {sum, v}, 7);
  lir_node *any = s->op(b, LIR_OP_BOOL_ANY, kB32, {eq});
  lir_node *clamp = s->op(b, LIR_OP_SCLAMP, kI32, {andn, i, j});
  s->op(b, LIR_OP_DISCARD, 0, {any, clamp});
  s->ret(b, {sel, sum});
  return s;
}

// A counted loop whose header phis take their body values after the body exists.
std::unique_ptr<Shader> loop() {
  auto s = std::make_unique<Shader>(LIR_STAGE_COMPUTE);
  lir_function *fn = s->function("main", {kI32}, {kI32});
  lir_block *pre = s->entry(fn);
  lir_block *header = lir_block_new(s->ctx, fn), *body = lir_block_new(s->ctx, fn), *exit = lir_block_new(s->ctx, fn);
  lir_node *limit = s->param(pre, 0);
  lir_node *zero = s->constI(pre, kI32, {0}), *one = s->constI(pre, kI32, {1});
  lir_block_set_terminator(s->ctx, pre, LIR_TERM_BRANCH, nullptr, header, nullptr);
  lir_node *i = lir_build_phi_typed(s->ctx, header, kI32);
  lir_node *acc = lir_build_phi_typed(s->ctx, header, kI32);
  lir_node *cond = s->op(header, LIR_OP_ICMP, kB32, {i, limit}, 5);
  lir_block_set_terminator(s->ctx, header, LIR_TERM_BRANCH, cond, body, exit);
  lir_node *next = s->op(body, LIR_OP_IADD, kI32, {i, one});
  lir_node *grown = s->op(body, LIR_OP_IMUL, kI32, {acc, next});
  lir_block_set_terminator(s->ctx, body, LIR_TERM_BRANCH, nullptr, header, nullptr);
  lir_phi_add_incoming(s->ctx, header, i, zero, pre);
  lir_phi_add_incoming(s->ctx, header, i, next, body);
  lir_phi_add_incoming(s->ctx, header, acc, one, pre);
  lir_phi_add_incoming(s->ctx, header, acc, grown, body);
  s->ret(exit, {acc});
  return s;
}

// Symbols of every class, the globals and the vertex stage's lists.
std::unique_ptr<Shader> symbols() {
  auto s = std::make_unique<Shader>(LIR_STAGE_VERTEX);
  lir_metadata_set_string(s->ctx->module->metadata, "gles.lang_desc", "VERSION_310_ES");
  lir_block *b = s->entry(s->function("main"));
  lir_symbol *pos = s->symbol("position", 0, 16, 16);
  lir_metadata_set_int(pos->metadata, "gles.location", 2);
  s->symbol("gl_VertexID", 0, 4, 4);
  s->symbol("gl_Position", 5, 16, 16);
  s->symbol("tmp", 5, 16, 16);
  lir_symbol *u = s->symbol("u", 9, 32, 16);
  u->location = 65539;
  u->binding = 0;
  s->symbol("shared", 6, 64, 16);
  lir_symbol *table = s->symbol("table", 8, 3, 4);
  static lir_node *members[2];
  members[0] = s->constI(b, vec(kI32, 3), {7, 8, 9});
  table->members = members;
  s->ret(b);
  return s;
}

// Geometry info and the stage list of a geometry shader.
std::unique_ptr<Shader> geometry() {
  auto s = std::make_unique<Shader>(LIR_STAGE_GEOMETRY);
  lir_metadata *md = s->ctx->module->metadata;
  const uint8_t counts[8] = {3, 0, 0, 0, 6, 0, 0, 0};
  lir_metadata_set_int(md, "geometry_info.is_present", 1);
  lir_metadata_set_int(md, "geometry_info.nof_layers", 2);
  lir_metadata_set_hex(md, "geometry_info.index_counts", counts, 8);
  lir_metadata_set_int(md, "geometry_info.nof_vertices", 9);
  lir_metadata_set_int(md, "geometry_info.nof_primitives_generated", 3);
  s->ret(s->entry(s->function("main")));
  return s;
}

// Work ids on a GPU whose global ids of one-wide dimensions come from the workgroup id.
std::unique_ptr<Shader> workIds() {
  auto s = std::make_unique<Shader>(LIR_STAGE_COMPUTE, LIR_GPU_TQAX_R0P0);
  lir_metadata *md = s->ctx->module->metadata;
  lir_metadata_set_int(md, "workgroup_size.x", 8);
  lir_metadata_set_int(md, "workgroup_size.y", 1);
  lir_metadata_set_int(md, "workgroup_size.z", 4);
  lir_block *b = s->entry(s->function("main", {vec(kI32, 3)}));
  s->ret(b, {s->op(b, LIR_OP_GLOBAL_INVOCATION_ID, vec(kI32, 3))});
  return s;
}

// Fragment outputs, a fence and the call through a descriptor.
std::unique_ptr<Shader> fragmentOutputs() {
  auto s = std::make_unique<Shader>(LIR_STAGE_FRAGMENT);
  lir_block *b = s->entry(s->function("main", {}, {kF32, kI8, kI32, kI32}));
  lir_node *depth = s->param(b, 0), *stencil = s->param(b, 1);
  s->op(b, LIR_OP_RESERVED_21, 0, {depth, s->op(b, LIR_OP_UNDEF, kI8)});
  s->op(b, LIR_OP_RESERVED_21, 0, {s->op(b, LIR_OP_UNDEF, kF32), stencil});
  s->op(b, LIR_OP_ALPHA_TEST, 0, {s->op(b, LIR_OP_UNDEF, kI32), depth});
  s->op(b, LIR_OP_FENCE, 0);
  s->op(b, LIR_OP_INDIRECT_CALL, 0, {s->param(b, 2), s->param(b, 3)});
  s->ret(b);
  return s;
}

const struct {
  const char *name;
  std::unique_ptr<Shader> (*build)();
} kFixtures[] = {{"arithmetic", arithmetic}, {"loop", loop},        {"symbols", symbols},
                 {"geometry", geometry},     {"work-ids", workIds}, {"fragment-outputs", fragmentOutputs}};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk-lir2llvm-fixture <name>\n");
    return 2;
  }
  for (const auto &fixture : kFixtures) {
    if (std::strcmp(argv[1], fixture.name) != 0)
      continue;
    std::unique_ptr<Shader> shader = fixture.build();
    if (!shader->translate()) {
      std::fprintf(stderr, "translation failed: %s\n", shader->failure() ? shader->failure() : "(no reason)");
      return 1;
    }
    std::string report = shader->verify();
    if (!report.empty()) {
      std::fprintf(stderr, "the module does not verify:\n%s", report.c_str());
      return 1;
    }
    std::fputs(shader->text().c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "no fixture named '%s'\n", argv[1]);
  return 2;
}
