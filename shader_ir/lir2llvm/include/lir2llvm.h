/* The translation of an LIR module into LLVM IR: the last pass of the shader middle end ("lir2llvm").
 *
 * The pass leaves the module "GLES shader" (triple "sarvoth---qvb2") in the context's llvm_module slot, on the
 * context's LLVM context, for the back end. GPU operations become calls of the catalogue's "llvm.sarvoth."
 * intrinsics, module symbols shader-metadata entries and named lists.
 *
 * The translator keeps one record per run. Every node's LLVM value lives in the node's value slot, valid while the
 * node carries the function's node mark; every block's LLVM block in its llvm_block slot under the block mark.
 * Hand-built LIR that the translation cannot express fails the run with a reason (lir2llvm_failure), never with a
 * null value built on. */
#ifndef LIR2LLVM_H
#define LIR2LLVM_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/IR/IRBuilder.h"

#include "lir_ir.h"
#include "lir_pass.h"

namespace llvm {
class ShaderMDWriter;
class ShaderMDBuilder;
} // namespace llvm

/* Slots of the type cache: 32 per kind group (bool, integer and pointer, float), 4 per count code, one per width
 * class; slot 95 is void. */
#define LIR2LLVM_TYPE_SLOTS 96u
#define LIR2LLVM_VOID_SLOT 95u

typedef struct lir2llvm_translator {
  llvm::LLVMContext *context = nullptr;
  llvm::Module *module = nullptr;
  llvm::ShaderMDWriter *writer = nullptr; /* alive during the module translation */
  lir_pass_state *state = nullptr;
  lir_context *lir = nullptr;
  /* Records that live for one run (container type records), through lir2llvm_scratch: the pass state's scratch
   * pool, or the run's own, made on first use, when it has none. Never the context's pool, which would grow with
   * every translation of the context. */
  cmpbe_mempool *scratch = nullptr;
  cmpbe_mempool own_scratch = {};
  lir_shader_desc *desc = nullptr;       /* never null: an empty description when the context has none */
  lir_compile_options *options = nullptr; /* never null */
  llvm::IRBuilder<> *builder = nullptr;
  llvm::Type *slots[LIR2LLVM_TYPE_SLOTS] = {};
  llvm::Function *function = nullptr;
  lir_function *lir_fn = nullptr; /* the function being translated */
  lir_mark block_mark = LIR_MARK_NONE;
  lir_mark node_mark = LIR_MARK_NONE;
  std::vector<lir_node *> pending_phis;
  llvm::BasicBlock *entry = nullptr;
  bool instance_index_done = false; /* the instance-index set-up of this function was emitted */
  const char *failure = nullptr;    /* the first reason the run failed */
  /* Named types of the run. */
  llvm::Type *void_ty = nullptr, *i1 = nullptr, *i8 = nullptr, *i16 = nullptr, *i32 = nullptr, *i64 = nullptr;
  llvm::Type *half_ty = nullptr, *float_ty = nullptr, *double_ty = nullptr;
} lir2llvm_translator;

/* ---- the pass (lir2llvm_module.cpp) ---- */

/* Registers the "lir2llvm" module pass with the pass registry; idempotent and thread-safe. 1, or 0 when the
 * registry refuses it. */
int lir2llvm_register_pass(void);
const lir_pass_descriptor *lir2llvm_pass_descriptor(void);
/* The pass run: translates state->context's module into a fresh LLVM module in the context; 1 or 0. */
int lir2llvm_run(lir_pass_state *state);
/* Why the context's last translation failed; null after a success or before any run. */
const char *lir2llvm_failure(const lir_context *context);
/* Creates the context's LLVM context on first use and installs the deleter of the context's LLVM objects; 1. */
int lir_context_ensure_llvm_context(lir_context *context);
/* Deletes the context's LLVM module and LLVM context. */
void lir_context_release_llvm(lir_context *context);
/* Deletes the context's LLVM module only. */
void lir_context_release_module(lir_context *context);
inline llvm::Module *lir_context_llvm_module(const lir_context *context) {
  return static_cast<llvm::Module *>(context->llvm_module);
}

/* The pool for records of this run (see lir2llvm_translator::scratch); null when it cannot be made. */
cmpbe_mempool *lir2llvm_scratch(lir2llvm_translator *t);
int lir2llvm_translate_module(lir2llvm_translator *t);
int lir2llvm_translate_function(lir2llvm_translator *t, lir_function *function);
llvm::BasicBlock *lir2llvm_translate_blocks(lir2llvm_translator *t, lir_block *block);

/* ---- translator state (lir2llvm_state.cpp) ---- */

uint32_t lir2llvm_type_slot(lir_type type);
void lir2llvm_init_type_cache(lir2llvm_translator *t);
/* The LLVM type of a LIR type; null (with the failure recorded) for an empty slot. */
llvm::Type *lir2llvm_type(lir2llvm_translator *t, lir_type type);
/* Records the first failure of the run; answers null so that translators can return it. */
std::nullptr_t lir2llvm_fail(lir2llvm_translator *t, const char *reason);
/* The value recorded for a node in the current function, or null. */
llvm::Value *lir2llvm_node_value(const lir2llvm_translator *t, const lir_node *node);
void lir2llvm_set_node_value(lir2llvm_translator *t, lir_node *node, llvm::Value *value);
/* The value of operand 0, 1 or i; null when the slot is empty or its node has no value of this function. */
llvm::Value *lir2llvm_operand_value(const lir2llvm_translator *t, const lir_node *node);
llvm::Value *lir2llvm_operand1_value(const lir2llvm_translator *t, const lir_node *node);
llvm::Value *lir2llvm_operand_value_at(const lir2llvm_translator *t, const lir_node *node, uint32_t slot);
/* The same, recording a failure when the value is missing: what every translator uses. */
llvm::Value *lir2llvm_need_operand(lir2llvm_translator *t, const lir_node *node, uint32_t slot);
/* Operand 0 whose type passes the test (isIntOrIntVectorTy and the like), and operands 0 and 1 of one type that
 * passes it; null or false with the failure recorded (reason names what the node wanted). */
llvm::Value *lir2llvm_operand_of_kind(lir2llvm_translator *t, const lir_node *node, bool (llvm::Type::*test)() const,
                                      const char *reason);
bool lir2llvm_operand_pair(lir2llvm_translator *t, const lir_node *node, llvm::Value *&a, llvm::Value *&b,
                           bool (llvm::Type::*test)() const, const char *reason);
int lir2llvm_uses_resource_tables(const lir2llvm_translator *t);
/* The symbol a node refers to through operand 0 (itself included): the payload of the first symbol reference
 * (opcode 62 or 63); null when the walk ends first. */
lir_symbol *lir2llvm_walk_to_symbol(const lir_node *node);
int64_t lir2llvm_resource_srt_index(const lir2llvm_translator *t, const lir_node *node);

/* One call of an intrinsic: a catalogue identifier (fext::gpuintr::ID) or an upstream one (llvm::Intrinsic::ID),
 * declared with the overload types; every argument must have its parameter's type. Null (failure recorded) when
 * the declaration or an argument does not fit. */
llvm::CallInst *lir2llvm_call(lir2llvm_translator *t, unsigned id, llvm::ArrayRef<llvm::Type *> overloads,
                              llvm::ArrayRef<llvm::Value *> args, const llvm::Twine &name = "");
/* An address or integer value brought to the integer or pointer type `to` by its real LLVM type: ptrtoint of a
 * pointer, zext or trunc of an integer, inttoptr to a pointer, nothing when the types are equal; null (failure
 * recorded) for any other pair. signExtend widens integers with sext instead of zext. */
llvm::Value *lir2llvm_cast_address(lir2llvm_translator *t, llvm::Value *value, llvm::Type *to, bool signExtend = false);

/* ---- symbols, globals and module metadata (lir2llvm_symbols.cpp) ---- */

/* Every entry of a LIR metadata store in its iteration order, with its value as LLVM metadata: an integer as an
 * i32 constant, a string as a metadata string, a pointer as an i1 constant of whether it is set. */
void lir2llvm_for_each_metadata(llvm::LLVMContext &context, const lir_metadata *metadata,
                                llvm::function_ref<void(const char *key, llvm::Metadata *value)> fn);
int lir2llvm_write_metadata(lir2llvm_translator *t, llvm::ShaderMDBuilder &entry, const lir_metadata *metadata);
int lir2llvm_declare_symbols(lir2llvm_translator *t, lir_symbol *list, int *has_ranges);
int lir2llvm_write_uniform_offsets(lir2llvm_translator *t, lir_symbol *list);
int lir2llvm_declare_workgroup_globals(lir2llvm_translator *t, lir_module *module);
int lir2llvm_declare_constant_arrays(lir2llvm_translator *t, lir_module *module);
int lir2llvm_finish_stage(lir2llvm_translator *t);
int lir2llvm_is_builtin_input(const char *name, size_t length);
lir_symbol *lir2llvm_find_symbol(lir_symbol *list, const char *name);
int lir2llvm_write_image_indexes(lir2llvm_translator *t, lir_symbol *list, uint32_t mode);
int lir2llvm_write_pilot_indexes(llvm::Module *module, lir_module *lir);
int lir2llvm_write_attribute_indexes(llvm::Module *module, lir_module *lir, const cmpbe_dict *map);
int lir2llvm_write_geometry_info(lir2llvm_translator *t, llvm::Module *module, lir_module *lir);
llvm::MDNode *lir2llvm_index_entry(const lir_symbol *symbol, int32_t kind, uint64_t index);
uint64_t lir2llvm_entry_address(const llvm::MDNode *entry);
uint64_t lir2llvm_entry_location(const llvm::MDNode *entry);
uint32_t lir_symbol_type_slot_count(const lir_symbol_type *type);
/* The symbol's finished shader-metadata entry as a call argument; null (failure recorded) when the symbol was
 * not declared. */
llvm::Value *lir2llvm_symbol_entry_value(lir2llvm_translator *t, const lir_symbol *symbol);

/* ---- node translation (lir2llvm_dispatch.cpp and the translators) ---- */

/* The node's LLVM value, null for nodes without one; a failure is recorded in the translator. */
llvm::Value *lir2llvm_translate_node(lir2llvm_translator *t, lir_node *node);

llvm::Value *lir2llvm_emit_binop(lir2llvm_translator *t, lir_node *node, llvm::Instruction::BinaryOps op);
llvm::Value *lir2llvm_emit_ineg(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_fneg(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_not(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_xor(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_icmp(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_int_to_bool(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_fdiv(lir2llvm_translator *t, lir_node *node);

llvm::Value *lir2llvm_emit_intrinsic1(lir2llvm_translator *t, lir_node *node, unsigned id);
llvm::Value *lir2llvm_emit_intrinsic2(lir2llvm_translator *t, lir_node *node, unsigned id);
llvm::Value *lir2llvm_emit_intrinsic3(lir2llvm_translator *t, lir_node *node, unsigned id);
llvm::Value *lir2llvm_emit_clz(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_derivative(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_discard(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_clamp_from_zero(lir2llvm_translator *t, lir_node *node, double upper);
llvm::Value *lir2llvm_emit_clamp_snorm(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_work_id(lir2llvm_translator *t, lir_node *node, unsigned id);
llvm::Value *lir2llvm_emit_depth_stencil(lir2llvm_translator *t, lir_node *node);

llvm::Value *lir2llvm_emit_constant(lir2llvm_translator *t, lir_node *node);
llvm::Constant *lir2llvm_constant_component(lir2llvm_translator *t, const lir_node *node, uint32_t i);
llvm::Value *lir2llvm_emit_alloca(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_buffer_ref(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_varying_at(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_load_non_rmu_word(lir2llvm_translator *t, uint32_t offset, const llvm::Twine &name);
int lir2llvm_setup_instance_index_base(lir2llvm_translator *t);
llvm::Value *lir2llvm_interpolation_descriptor(lir2llvm_translator *t, uint32_t flags, int use_undef,
                                               const llvm::Twine &name);
int64_t lir2llvm_resource_srt_index_for_stage(lir2llvm_translator *t, const lir_node *node, int stage_default);
/* The lanes of a value: its vector's element count, 1 for a scalar. */
inline unsigned lir2llvm_lane_count(const llvm::Value *value) {
  auto *vt = llvm::dyn_cast<llvm::FixedVectorType>(value->getType());
  return vt ? vt->getNumElements() : 1u;
}
llvm::Value *lir2llvm_as_vector(lir2llvm_translator *t, llvm::Value *value, const llvm::Twine &name);

uint32_t lir2llvm_address_space(uint32_t lir_space);
llvm::Value *lir2llvm_emit_int_add(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_bool_reduce(lir2llvm_translator *t, lir_node *node, int any);
llvm::Value *lir2llvm_emit_fcmp(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_float_to_bool(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_and(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_or(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_shift(lir2llvm_translator *t, lir_node *node, llvm::Instruction::BinaryOps op);
llvm::Value *lir2llvm_emit_sign(lir2llvm_translator *t, lir_node *node);

/* The five families of conversions with a rounding mode; the rounding word 0 up, 1 down, 2 toward zero, any other
 * value to nearest picks the member. */
enum lir2llvm_rounding_family { LIR2LLVM_FPTOSI, LIR2LLVM_FPTOUI, LIR2LLVM_SITOFP, LIR2LLVM_UITOFP, LIR2LLVM_FPTRUNC };
unsigned lir2llvm_rounding_intrinsic(lir2llvm_rounding_family family, uint32_t code);
llvm::Value *lir2llvm_emit_reinterpret(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_fpext(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_uitofp(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_zext(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_trunc(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_sext(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_fp_to_int(lir2llvm_translator *t, lir_node *node, int is_signed);
llvm::Value *lir2llvm_emit_int_to_fp(lir2llvm_translator *t, lir_node *node, int is_signed);
llvm::Value *lir2llvm_emit_to_high_part(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_from_high_part(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_saturate_narrow(lir2llvm_translator *t, lir_node *node, int is_signed);
llvm::Value *lir2llvm_emit_quantize_f16(lir2llvm_translator *t, lir_node *node);

/* One evaluation in single precision: fpext to the 32-bit shape, the intrinsic, llvm.sarvoth.fptrunc.te back. */
llvm::Value *lir2llvm_emit_via_f32(lir2llvm_translator *t, lir_node *node, unsigned id);
/* The single-precision intrinsic for 32-bit nodes, the other one through lir2llvm_emit_via_f32 for half nodes. */
llvm::Value *lir2llvm_emit_exp_log(lir2llvm_translator *t, lir_node *node, unsigned single_id, unsigned other_id);
llvm::Value *lir2llvm_emit_cos(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_sin(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_pow(lir2llvm_translator *t, lir_node *node);

/* The LLVM pointer to `element` for the address in operand 0: a pointer cast of an LLVM pointer, inttoptr of an
 * integer of any width, in the LLVM address space of operand 0's LIR address space. */
llvm::Value *lir2llvm_address_to_pointer(lir2llvm_translator *t, lir_node *node, llvm::Type *element);
llvm::Value *lir2llvm_emit_load(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_store(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_memcpy(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_cmpxchg(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_atomic_rmw(lir2llvm_translator *t, llvm::AtomicRMWInst::BinOp op, lir_node *node,
                                      llvm::Value *value);
llvm::Value *lir2llvm_emit_atomic_rmw_operand(lir2llvm_translator *t, llvm::AtomicRMWInst::BinOp op, lir_node *node);

llvm::Value *lir2llvm_emit_symbol_ref(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_uniform_load(lir2llvm_translator *t, lir_node *node);
/* A load from the default uniform block (LIR address space 9): the default uniform buffer of the built-in uniform
 * that operand 0's chain names, at the address value. */
llvm::Value *lir2llvm_emit_default_uniform_load(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_load_uniform(lir2llvm_translator *t, llvm::Value *buffer, llvm::Value *offset, lir_node *node);

llvm::Value *lir2llvm_emit_attribute_load(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_varying_load(lir2llvm_translator *t, lir_node *node);
/* gl_FragCoord for a varying load with the interpolation flags: pixel position plus centre or sample position,
 * the offset uniform when the module has one, z and w from the varying unit. */
llvm::Value *lir2llvm_emit_frag_coord(lir2llvm_translator *t, lir_node *node, uint32_t flags);
llvm::Value *lir2llvm_emit_attribute_store(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_local_invocation_id(lir2llvm_translator *t, lir_node *node);

/* The texel coordinates as two <2 x i16> halves: a 32-bit value is lo with hi zero; a 64-bit value gives lanes
 * (0, 1) and (2, 0) of its <4 x i16> form. 0 (failure recorded) for other widths. */
int lir2llvm_split_coordinates(lir2llvm_translator *t, const lir_node *coordinates, llvm::Value *&lo,
                               llvm::Value *&hi);
llvm::Value *lir2llvm_emit_texel_load(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_image_store(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_image_address(lir2llvm_translator *t, lir_node *node);
/* Tile load (store 0) or store (store 1); a store node without a type takes its intrinsic from the stored value. */
llvm::Value *lir2llvm_emit_tile_access(lir2llvm_translator *t, lir_node *node, int store);

/* Texture samples and fetches (211..215): one call of the texture intrinsic with its packed descriptor word. */
llvm::Value *lir2llvm_emit_texture(lir2llvm_translator *t, lir_node *node);

llvm::Value *lir2llvm_emit_swizzle(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_vector_combine(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_dynamic_extract(lir2llvm_translator *t, lir_node *node);
/* The sum of the squares of every lane of operand 0: fmul of lane 0, then one llvm.fma per further lane. */
llvm::Value *lir2llvm_emit_dot_self(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_normalize(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_cubemap(lir2llvm_translator *t, lir_node *node);
/* Division by lane 1, 2 or 3 of operand 0; that lane becomes exactly 1.0. */
llvm::Value *lir2llvm_emit_projective_divide(lir2llvm_translator *t, lir_node *node, uint32_t lane);

llvm::Value *lir2llvm_emit_phi(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_return(lir2llvm_translator *t, lir_node *node);
llvm::Value *lir2llvm_emit_indirect_call(lir2llvm_translator *t, lir_node *node);

#endif /* LIR2LLVM_H */
