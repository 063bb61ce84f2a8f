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
  // This must be set before translation, which main starts only after the builder has returned the
  // shader.
  s->options.llvm_fast_math = 1;
  // The first list holds the return types and the second the parameter types, so the values given
  // to ret must stay one kF32 and one two-lane kI32, in that order.
  lir_function *fn = s->function("main", {kF32, vec(kI32, 2)}, {kF32, kF32, kI32, kI32, vec(kI32, 2)});
  lir_block *b = s->entry(fn);
  lir_node *x = s->param(b, 0), *y = s->param(b, 1), *i = s->param(b, 2), *j = s->param(b, 3), *v = s->param(b, 4);
  lir_node *q = s->op(b, LIR_OP_FDIV, kF32, {x, y});
  lir_node *n = s->op(b, LIR_OP_FNEG, kF32, {q});
  lir_node *f = s->op(b, LIR_OP_FRACT, kF32, {n});
  // Condition word 15 is LIR_CMP_OLT, so lt holds f < x; the select below takes it as its last
  // operand, after the two values.
  lir_node *lt = s->op(b, LIR_OP_FCMP, kB32, {f, x}, 15);
  lir_node *sel = s->op(b, LIR_OP_SELECT, kF32, {f, y, lt});
  lir_node *sh = s->op(b, LIR_OP_SHL, kI32, {i, j});
  lir_node *cls = s->op(b, LIR_OP_CLS, kI32, {sh});
  lir_node *andn = s->op(b, LIR_OP_AND_NOT, kI32, {cls, s->constI(b, kI32, {0xf0})});
  lir_node *splat = s->constI(b, vec(kI32, 2), {1, 2});
  lir_node *sum = s->op(b, LIR_OP_IADD, vec(kI32, 2), {v, splat});
  // Condition word 7 is LIR_CMP_UGT, so each lane tells whether sum is above v, unsigned. With v =
  // {5, 7}, sum is {6, 9} and both lanes hold. The result type needs one bool for each lane of
  // sum.
  lir_node *eq = s->op(b, LIR_OP_ICMP, lir_type_make(lir_kind_bool, 2, 2), {sum, v}, 7);
  lir_node *any = s->op(b, LIR_OP_BOOL_ANY, kB32, {eq});
  lir_node *clamp = s->op(b, LIR_OP_SCLAMP, kI32, {andn, i, j});
  // Type 0 marks an operation without a result. This is the sole use of any and clamp, and so of
  // the shift, sign count and and-not that lead to clamp.
  s->op(b, LIR_OP_DISCARD, 0, {any, clamp});
  s->ret(b, {sel, sum});
  return s;
}

// A counted loop whose header phis take their body values after the body exists.
std::unique_ptr<Shader> loop() {
  // The loop multiplies acc by 1, 2, 3 and so on up to limit. For limit 3, acc runs 1, 1, 2, 6
  // while i runs 0, 1, 2, 3, and 6 is returned.
  auto s = std::make_unique<Shader>(LIR_STAGE_COMPUTE);
  lir_function *fn = s->function("main", {kI32}, {kI32});
  lir_block *pre = s->entry(fn);
  lir_block *header = lir_block_new(s->ctx, fn), *body = lir_block_new(s->ctx, fn), *exit = lir_block_new(s->ctx, fn);
  lir_node *limit = s->param(pre, 0);
  lir_node *zero = s->constI(pre, kI32, {0}), *one = s->constI(pre, kI32, {1});
  // A null condition with a null second target makes the branch unconditional.
  lir_block_set_terminator(s->ctx, pre, LIR_TERM_BRANCH, nullptr, header, nullptr);
  // The phis start without incoming values because next and grown are computed from them and
  // cannot exist yet.
  lir_node *i = lir_build_phi_typed(s->ctx, header, kI32);
  lir_node *acc = lir_build_phi_typed(s->ctx, header, kI32);
  // Condition word 5 is LIR_CMP_SLT, a signed i < limit tested before the body, so a zero or
  // negative limit skips the body and returns the initial 1.
  lir_node *cond = s->op(header, LIR_OP_ICMP, kB32, {i, limit}, 5);
  lir_block_set_terminator(s->ctx, header, LIR_TERM_BRANCH, cond, body, exit);
  lir_node *next = s->op(body, LIR_OP_IADD, kI32, {i, one});
  lir_node *grown = s->op(body, LIR_OP_IMUL, kI32, {acc, next});
  lir_block_set_terminator(s->ctx, body, LIR_TERM_BRANCH, nullptr, header, nullptr);
  // Each phi needs one value for each predecessor of header, which are pre and body. A new branch
  // to header would need a further entry in both phis.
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
  // It has the same three numbers as gl_Position, so the name alone tells the two apart.
  s->symbol("tmp", 5, 16, 16);
  lir_symbol *u = s->symbol("u", 9, 32, 16);
  u->location = 65539;
  u->binding = 0;
  s->symbol("shared", 6, 64, 16);
  lir_symbol *table = s->symbol("table", 8, 3, 4);
  // The symbol keeps a pointer to this array, and translation runs after the builder has returned,
  // so the array needs static storage. The second entry is not assigned and stays null.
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
  // The length must match the size of counts, since the pointer does not carry it.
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
  // Only y is one wide, so one id vector covers both cases: y comes from the workgroup id, while x
  // and z do not.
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
  // The two writes mirror each other: this one has a real depth and an undefined stencil, the next
  // an undefined depth and a real stencil.
  s->op(b, LIR_OP_RESERVED_21, 0, {depth, s->op(b, LIR_OP_UNDEF, kI8)});
  s->op(b, LIR_OP_RESERVED_21, 0, {s->op(b, LIR_OP_UNDEF, kF32), stencil});
  s->op(b, LIR_OP_ALPHA_TEST, 0, {s->op(b, LIR_OP_UNDEF, kI32), depth});
  s->op(b, LIR_OP_FENCE, 0);
  s->op(b, LIR_OP_INDIRECT_CALL, 0, {s->param(b, 2), s->param(b, 3)});
  s->ret(b);
  return s;
}

// Lanes, conversions, transcendental functions and memory of one fragment shader.
std::unique_ptr<Shader> lanesAndMemory() {
  auto s = std::make_unique<Shader>(LIR_STAGE_FRAGMENT, LIR_GPU_TQAX_R0P0);
  const lir_type v4 = vec(kF32, 4), p0 = lir_type_make_pointer(lir_width_64, 0), p6 = lir_type_make_pointer(2, 6);
  lir_function *fn = s->function("main", {kF32, kF16}, {v4, v4, kI32, kF16, p0, p6, kI16});
  lir_block *b = s->entry(fn);
  lir_node *x = s->param(b, 0), *y = s->param(b, 1), *i = s->param(b, 2), *h = s->param(b, 3);
  lir_node *dst = s->param(b, 4), *src = s->param(b, 5), *n = s->param(b, 6);
  // The lowest byte belongs to result lane 0, so 0x02 there puts source lane 2 first.
  const uint32_t swz[4] = {0xff000102u, 0xffffffffu, 0xffffffffu, 0xffffffffu}; // lanes 2, 1, 0, unused
  lir_node *sw = lir_build_swizzle(s->ctx, b, v4, swz, x);
  lir_node *pair[2] = {sw, y};
  const uint32_t sel[4] = {0x01000100u, 0xffffffffu, 0xffffffffu, 0xffffffffu}; // 0, 1, 0, 1
  lir_node *mixed = lir_build_vector_combine(s->ctx, b, v4, sel, 2, pair);
  lir_node *norm = s->op(b, LIR_OP_NORMALIZE, v4, {mixed});
  lir_node *lane = s->op(b, LIR_OP_EXTRACT_DYNAMIC, kF32, {norm, i});
  lir_node *asInt = s->op(b, LIR_OP_FLOAT_TO_SINT, kI16, {lane}, 1);
  // The 16-bit integer is widened with its sign first, so -3 is still -3 when it is converted to
  // fp16.
  lir_node *back = s->op(b, LIR_OP_SINT_TO_FLOAT, kF16, {s->op(b, LIR_OP_SIGN_EXTEND, kI32, {asInt})}, 3);
  lir_node *power = s->op(b, LIR_OP_POW, kF16, {s->op(b, LIR_OP_COS, kF16, {h}), back});
  lir_node *volatility = s->constI(b, kI32, {0});
  lir_node *copy[5] = {dst, src, n, volatility, volatility};
  lir_build_op250(s->ctx, b, 8, copy);
  lir_node *old = s->op(b, LIR_OP_ATOMIC_CMPXCHG, kI32, {dst, i, s->constI(b, kI32, {1})});
  // The atomic is built as an argument, so it exists before the store that writes its result back
  // to the same pointer.
  s->op(b, LIR_OP_STORE, 0, {src, s->op(b, LIR_OP_ATOMIC_ADD, kF32, {src, lane})});
  s->op(b, LIR_OP_STORE, 0, {dst, old});
  s->ret(b, {lane, power});
  return s;
}

// Attribute and varying accesses, an image and a texture of one vertex shader.
std::unique_ptr<Shader> resources() {
  auto s = std::make_unique<Shader>(LIR_STAGE_VERTEX);
  s->symbol("gl_vesk_non_rmu_buffer", 9, 128, 16);
  lir_symbol *attr = s->symbol("position", 0, 16, 16);
  lir_symbol_set_location64(attr, 0);
  lir_symbol *vid = s->symbol("gl_VertexID", 0, 4, 4);
  vid->builtin_index = 32;
  lir_symbol *out = s->symbol("out0", 5, 16, 16);
  lir_symbol_set_location64(out, 1);
  lir_function *fn = s->function("main", {vec(kF32, 2)}, {kI32, kI32, kF32});
  lir_block *b = s->entry(fn);
  // The symbol travels in the node's payload and not as an operand, so each address node must have
  // payload_ptr set before the shader is translated.
  auto ref = [&](lir_symbol *sym, lir_type type) {
    lir_node *r = s->op(b, LIR_OP_SYMBOL_ADDRESS, type);
    r->payload_ptr = sym;
    return r;
  };
  lir_node *position = s->op(b, LIR_OP_ATTRIBUTE_LOAD, vec(kF32, 4), {ref(attr, lir_type_make_pointer(2, 0))});
  lir_node *id = s->op(b, LIR_OP_ATTRIBUTE_LOAD, kI32, {ref(vid, lir_type_make_pointer(2, 0))});
  s->op(b, LIR_OP_ATTRIBUTE_STORE, 0, {ref(out, lir_type_make_pointer(2, 0)), position});
  // The vertex id loaded above is the second operand here, and the texel is then what the image
  // store writes. Parameter 0 serves both of them and the access below.
  lir_node *texel = s->op(b, LIR_OP_TEXEL_LOAD, vec(kF32, 4), {s->param(b, 0), id});
  s->op(b, LIR_OP_IMAGE_STORE, 0, {s->param(b, 0), s->param(b, 1), texel});
  lir_node *ops[4] = {s->param(b, 0), s->param(b, 1), s->param(b, 2), s->constF(b, kF32, {0.0})};
  const uint32_t words[8] = {0, 0, 0, 0, 5, 0, 0, 0};
  s->ret(b, {lir_build_access211(s->ctx, b, vec(kF32, 2), words, ops)});
  return s;
}

// The table holds builder functions and not built shaders, so a run builds only the fixture it was
// asked for. A new fixture needs an entry here to be reachable, and its name is compared exactly,
// hyphens included.
const struct {
  const char *name;
  std::unique_ptr<Shader> (*build)();
} kFixtures[] = {{"arithmetic", arithmetic}, {"loop", loop},        {"symbols", symbols},
                 {"geometry", geometry},     {"work-ids", workIds}, {"fragment-outputs", fragmentOutputs},
                 {"lanes-and-memory", lanesAndMemory}, {"resources", resources}};

} // namespace

// Exit code 0 means the module was printed, 1 that translation or verification failed, and 2 that
// the argument count was wrong or the name is unknown. Messages go to stderr, so stdout carries
// nothing but the module text.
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
      // The reason can be null, which %s must not be given.
      std::fprintf(stderr, "translation failed: %s\n", shader->failure() ? shader->failure() : "(no reason)");
      return 1;
    }
    // An empty report means the module verified; the check comes before printing, so a module that
    // fails it never reaches stdout.
    std::string report = shader->verify();
    if (!report.empty()) {
      std::fprintf(stderr, "the module does not verify:\n%s", report.c_str());
      return 1;
    }
    // LLVM text is full of % signs, so it is written with fputs and not used as a printf format.
    std::fputs(shader->text().c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "no fixture named '%s'\n", argv[1]);
  return 2;
}
