// The lir2llvm pass: the LLVM module "GLES shader", the order of the module translation, functions and the
// depth-first block walk.
#include "lir2llvm.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/IR/CFG.h"

#include "ShaderMDWriter.h"
#include "frontend_ext/FastMathNSRnd.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include "lir_metadata.h"

#include <cstdio>
#include <cstring>

using namespace llvm;

namespace {

const lir_pass_descriptor kPass = {"lir2llvm", 0, lir2llvm_run, 0};

void releaseLLVM(lir_context *context) { lir_context_release_llvm(context); }

uint32_t languageCode(const char *version) {
  if (!version || std::strcmp(version, "VERSION_100") == 0)
    return 1;
  if (std::strcmp(version, "VERSION_300_ES") == 0)
    return 2;
  if (std::strcmp(version, "VERSION_310_ES") == 0)
    return 4;
  return 8;
}

// Outgoing CFG edges of a block, in list order.
template <typename Fn> void forEachSuccEdge(const lir_block *block, Fn fn) {
  for (lir_edge *edge = block->graph.lists[0][1]; edge; edge = edge->next[1])
    fn(edge);
}

// Asks for the cache lines of a record the translation reads soon. The records of a large function outgrow the
// caches, and the walk knows them a step ahead.
template <typename T> void prefetchRecord(const T *record) {
  if (!record)
    return;
  const char *bytes = reinterpret_cast<const char *>(record);
  for (size_t offset = 0; offset < sizeof(T); offset += 64)
    __builtin_prefetch(bytes + offset);
}

lir_block *edgeTarget(const lir_edge *edge) { return reinterpret_cast<lir_block *>(edge->ends[1]); }

BasicBlock *markedBlock(const lir2llvm_translator *t, const lir_block *block) {
  if (!block || !lir_graph_node_is_marked(&block->graph, t->block_mark))
    return nullptr;
  return static_cast<BasicBlock *>(block->llvm_block);
}

// Function metadata: each key as metadata of its own kind holding one operand.
void attachFunctionMetadata(lir2llvm_translator *t, Function *function, const lir_metadata *metadata) {
  lir2llvm_for_each_metadata(*t->context, metadata, [&](const char *key, Metadata *value) {
    function->setMetadata(key, MDTuple::get(*t->context, {value}));
  });
}

void registerWithWriter(lir2llvm_translator *t, lir_function *lir, Function &function) {
  ShaderMDWriter &w = *t->writer;
  switch (t->desc->stage) {
  case LIR_STAGE_VERTEX:
    if (lir->vertex_piece)
      w.addVertexShaderPiece(function);
    else
      w.addVertexShader(function);
    break;
  case LIR_STAGE_FRAGMENT: w.addFragmentShader(function); break;
  case LIR_STAGE_COMPUTE: w.addComputeShader(function); break;
  case LIR_STAGE_TESS_CONTROL: w.addTessControlShader(function); break;
  case LIR_STAGE_TESS_EVALUATION: w.addTessEvalShader(function); break;
  case LIR_STAGE_GEOMETRY: w.addGeometryShader(function); break;
  default: w.addBlendShader(function); break;
  }
}

// Ends a translated block by its control node (see lir2llvm_translate_blocks).
bool terminateBlock(lir2llvm_translator *t, lir_block *block, BasicBlock *bb) {
  IRBuilder<> &b = *t->builder;
  b.SetInsertPoint(bb);
  lir_node *condition = lir_block_control_node(block);
  if (block->terminator != LIR_TERM_EXIT && bb->getTerminator())
    return lir2llvm_fail(t, "a return in a block that is not the exit"), false;
  if (block->terminator == LIR_TERM_EXIT) {
    if (condition)
      return bb->getTerminator() ? true : (lir2llvm_fail(t, "an exit block whose return was not translated"), false);
    if (!t->function->getReturnType()->isVoidTy())
      return lir2llvm_fail(t, "a return without a value from a function with results"), false;
    if (bb->getTerminator())
      return lir2llvm_fail(t, "a return node that is not its block's return"), false;
    b.CreateRetVoid();
    return true;
  }
  lir_edge *first = nullptr, *second = nullptr;
  forEachSuccEdge(block, [&](lir_edge *edge) {
    if (!first)
      first = edge;
    else if (!second)
      second = edge;
  });
  if (second && second->next[1])
    return lir2llvm_fail(t, "a block with more than two successors"), false;
  if (condition) {
    Value *value = lir2llvm_node_value(t, condition);
    BasicBlock *onTrue = second ? markedBlock(t, edgeTarget(second)) : nullptr;
    BasicBlock *onFalse = first ? markedBlock(t, edgeTarget(first)) : nullptr;
    if (!value || !onTrue || !onFalse)
      return lir2llvm_fail(t, "a branch without its condition value or its two successors"), false;
    if (!value->getType()->isIntegerTy(1))
      return lir2llvm_fail(t, "a branch condition that is not a boolean"), false;
    b.CreateCondBr(value, onTrue, onFalse);
    return true;
  }
  BasicBlock *next = first ? markedBlock(t, edgeTarget(first)) : nullptr;
  if (!next)
    return lir2llvm_fail(t, "a block without a successor that does not return"), false;
  b.CreateBr(next);
  return true;
}

} // namespace

const lir_pass_descriptor *lir2llvm_pass_descriptor(void) { return &kPass; }

int lir2llvm_register_pass(void) { return lir_pass_register(&kPass); }

const char *lir2llvm_failure(const lir_context *context) { return context->llvm_failure; }

int lir_context_ensure_llvm_context(lir_context *context) {
  if (!context->llvm_context)
    context->llvm_context = new LLVMContext();
  context->release_llvm = releaseLLVM;
  return 1;
}

void lir_context_release_module(lir_context *context) {
  delete static_cast<Module *>(context->llvm_module);
  context->llvm_module = nullptr;
}

void lir_context_release_llvm(lir_context *context) {
  lir_context_release_module(context);
  delete static_cast<LLVMContext *>(context->llvm_context);
  context->llvm_context = nullptr;
  context->release_llvm = nullptr;
}

int lir2llvm_run(lir_pass_state *state) {
  lir_context *context = state->context;
  lir_context_ensure_llvm_context(context);
  lir2llvm_translator t;
  t.state = state;
  t.lir = context;
  t.context = static_cast<LLVMContext *>(context->llvm_context);
  // A context without a shader description translates as a blend-less, option-less compute-free shader: every
  // read of the description goes through these, never through null.
  lir_shader_desc noDesc = {};
  lir_compile_options noOptions = {};
  t.desc = context->shader_desc ? context->shader_desc : &noDesc;
  t.options = t.desc->options ? t.desc->options : &noOptions;

  IRBuilder<> builder(*t.context);
  if (t.options->llvm_fast_math) {
    FastMathFlags flags;
    fext::setNSRnd(flags);
    builder.setFastMathFlags(flags);
  }
  t.builder = &builder;

  lir_context_release_module(context);
  auto *module = new Module("GLES shader", *t.context);
  module->setTargetTriple("sarvoth---qvb2");
  context->llvm_module = module;
  t.module = module;

  t.scratch = state->scratch_pool;
  lir2llvm_init_type_cache(&t);
  int ok = lir2llvm_translate_module(&t);
  if (!ok && !t.failure)
    t.failure = "the translation ran out of memory";
  // Null unless this run made its own.
  cmpbe_mempool_term(&t.own_scratch);
  context->llvm_failure = ok ? nullptr : t.failure;
  return ok ? 1 : 0;
}

cmpbe_mempool *lir2llvm_scratch(lir2llvm_translator *t) {
  // A caller outside the pass driver (which hands every pass a scratch pool) gets one for the run, made only when
  // a record needs it.
  if (!t->scratch && !t->own_scratch.head) {
    if (!cmpbe_mempool_init(&t->own_scratch, 0, cmpbe_mempool_get_allocator(t->lir->pool))) {
      cmpbe_mempool_term(&t->own_scratch);
      return nullptr;
    }
    t->scratch = &t->own_scratch;
  }
  return t->scratch;
}

int lir2llvm_translate_module(lir2llvm_translator *t) {
  lir_module *lir = t->lir->module;
  const char *version = lir->metadata ? lir_metadata_get_string(lir->metadata, "gles.lang_desc") : nullptr;
  uint32_t language = languageCode(version);
  if (version)
    cmpbe_dict_remove(&lir->metadata->dict, "gles.lang_desc", static_cast<int32_t>(std::strlen("gles.lang_desc")));

  ShaderMDWriter writer(*t->module, t->options->gpu_id, language);
  t->writer = &writer;
  struct WriterReset {
    lir2llvm_translator *t;
    ~WriterReset() { t->writer = nullptr; }
  } reset{t};
  lir2llvm_write_metadata(t, writer, lir->metadata);

  static const uint32_t kClassOrder[] = {5, 0, 1, 2, 3, 4, 7};
  for (uint32_t cls : kClassOrder)
    if (!lir2llvm_declare_symbols(t, lir->symbols[cls], nullptr))
      return 0;
  int hasRanges = 0;
  if (!lir2llvm_declare_symbols(t, lir->symbols[9], &hasRanges))
    return 0;
  if (t->options->force_uniform_offset_lists || hasRanges)
    lir2llvm_write_uniform_offsets(t, lir->symbols[9]);

  if (!lir2llvm_declare_workgroup_globals(t, lir) || !lir2llvm_declare_constant_arrays(t, lir))
    return 0;

  for (lir_list_cell *cell = lir->function_list; cell; cell = cell->next)
    if (!lir2llvm_translate_function(t, static_cast<lir_function *>(cell->item)))
      return 0;

  writer.finish();
  lir2llvm_write_image_indexes(t, lir->symbols[3], t->options->image_binding_mode);
  if (!lir2llvm_finish_stage(t))
    return 0;

  NamedMDNode *features = t->module->getOrInsertNamedMetadata("sarvoth.features");
  if (const char *const *names = lir_gpu_feature_names(t->options->gpu_id))
    for (; *names; ++names)
      features->addOperand(MDTuple::get(*t->context, {MDString::get(*t->context, *names)}));
  return 1;
}

int lir2llvm_translate_function(lir2llvm_translator *t, lir_function *fn) {
  if (!fn || !fn->cfg || !fn->cfg->entry || !fn->nodes || !fn->cfg->blocks)
    return lir2llvm_fail(t, "a function without an entry block"), 0;
  // Signature.
  Type *result = t->void_ty;
  if (fn->result_count == 1) {
    result = lir2llvm_type(t, fn->result_types[0]);
  } else if (fn->result_count > 1) {
    std::vector<Type *> members;
    for (uint32_t i = 0; i < fn->result_count; ++i) {
      Type *member = lir2llvm_type(t, fn->result_types[i]);
      if (!member || member->isVoidTy())
        return lir2llvm_fail(t, "a function result without a value type"), 0;
      members.push_back(member);
    }
    result = StructType::get(*t->context, members);
  }
  if (!result)
    return 0;
  std::vector<Type *> params;
  for (uint32_t i = 0; i < fn->param_count; ++i) {
    Type *param = lir2llvm_type(t, fn->param_types[i]);
    if (!param || param->isVoidTy())
      return lir2llvm_fail(t, "a parameter without a value type"), 0;
    params.push_back(param);
  }
  auto *function = Function::Create(FunctionType::get(result, params, false), GlobalValue::ExternalLinkage,
                                    fn->name ? fn->name : "", t->module);
  for (Argument &arg : function->args()) {
    char name[16];
    std::snprintf(name, sizeof name, "param_%u", arg.getArgNo());
    arg.setName(name);
  }
  t->function = function;
  t->lir_fn = fn;
  t->instance_index_done = false;
  t->pending_phis.clear();

  t->block_mark = lir_graph_new_mark(fn->cfg->blocks);
  t->node_mark = lir_graph_new_mark(fn->nodes);
  struct MarkRelease {
    lir2llvm_translator *t;
    lir_function *fn;
    ~MarkRelease() {
      if (t->block_mark != LIR_MARK_NONE)
        lir_graph_release_mark(fn->cfg->blocks, t->block_mark);
      if (t->node_mark != LIR_MARK_NONE)
        lir_graph_release_mark(fn->nodes, t->node_mark);
      t->block_mark = t->node_mark = LIR_MARK_NONE;
    }
  } release{t, fn};
  if (t->block_mark == LIR_MARK_NONE || t->node_mark == LIR_MARK_NONE)
    return lir2llvm_fail(t, "no free visit mark"), 0;

  t->entry = BasicBlock::Create(*t->context, "entry", function);
  BasicBlock *first = lir2llvm_translate_blocks(t, fn->cfg->entry);
  if (!first)
    return 0;
  t->builder->SetInsertPoint(t->entry);
  t->builder->CreateBr(first);

  // Phi inputs: a predecessor the walk never reached contributes nothing; any other missing piece fails. The
  // phis of a large function have left the caches by now: what the loop reads is fetched a few phis ahead, each
  // level of records once the one above it has arrived.
  const std::vector<lir_node *> &phis = t->pending_phis;
  for (size_t i = 0; i < phis.size(); ++i) {
    if (i + 8 < phis.size())
      prefetchRecord(phis[i + 8]);
    if (i + 4 < phis.size())
      for (lir_edge *edge = phis[i + 4]->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0])
        prefetchRecord(reinterpret_cast<const lir_node_edge *>(edge));
    if (i + 2 < phis.size())
      for (lir_edge *edge = phis[i + 2]->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
        const auto *data = reinterpret_cast<const lir_node_edge *>(edge);
        if (data->cfg_edge)
          __builtin_prefetch(data->cfg_edge->ends[0]);
        __builtin_prefetch(edge->ends[0]);
      }
    lir_node *phi = phis[i];
    auto *llvmPhi = cast<PHINode>(lir2llvm_node_value(t, phi));
    for (lir_edge *edge = phi->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
      const auto *data = reinterpret_cast<const lir_node_edge *>(edge);
      if (!data->phi_input || !data->cfg_edge)
        continue;
      BasicBlock *pred = markedBlock(t, reinterpret_cast<lir_block *>(data->cfg_edge->ends[0]));
      if (!pred)
        continue;
      Value *value = lir2llvm_node_value(t, reinterpret_cast<lir_node *>(edge->ends[0]));
      if (!value || value->getType() != llvmPhi->getType())
        return lir2llvm_fail(t, "a phi input without a value of the phi's type"), 0;
      llvmPhi->addIncoming(value, pred);
    }
    // LLVM wants one input per edge: a branch whose two edges reach the block repeats the input of its block. A
    // LIR phi that lacks the input of a reached predecessor, or gives one predecessor two values, has no LLVM form.
    SmallDenseMap<BasicBlock *, unsigned, 8> edges;
    for (BasicBlock *pred : predecessors(llvmPhi->getParent()))
      ++edges[pred];
    for (const auto &edge : edges) {
      int index = llvmPhi->getBasicBlockIndex(edge.first);
      if (index < 0)
        return lir2llvm_fail(t, "a phi without an input from a predecessor of its block"), 0;
      Value *value = llvmPhi->getIncomingValue(static_cast<unsigned>(index));
      unsigned inputs = 0;
      for (unsigned i = 0; i < llvmPhi->getNumIncomingValues(); ++i)
        if (llvmPhi->getIncomingBlock(i) == edge.first) {
          if (llvmPhi->getIncomingValue(i) != value)
            return lir2llvm_fail(t, "a phi with two values from one predecessor"), 0;
          ++inputs;
        }
      if (inputs > edge.second)
        return lir2llvm_fail(t, "a phi with more inputs from a block than it has edges"), 0;
      for (; inputs < edge.second; ++inputs)
        llvmPhi->addIncoming(value, edge.first);
    }
  }

  registerWithWriter(t, fn, *function);
  attachFunctionMetadata(t, function, fn->metadata);
  return 1;
}

namespace {

// Creates a block's LLVM block and translates its nodes; null on failure.
BasicBlock *translateBlockBody(lir2llvm_translator *t, lir_block *block) {
  char name[16];
  std::snprintf(name, sizeof name, "bb%u", block->graph.id);
  BasicBlock *bb = BasicBlock::Create(*t->context, name, t->function);
  lir_graph_node_set_mark(&block->graph, t->block_mark);
  block->llvm_block = bb;

  t->builder->SetInsertPoint(bb);
  // The translation reads the block and never changes it: its own list is walked, no snapshot taken. The next
  // node, the control node that ends the block and the successors the walk goes to next are fetched while this
  // one is translated.
  prefetchRecord(block->control);
  forEachSuccEdge(block, [](lir_edge *edge) { prefetchRecord(edgeTarget(edge)); });
  for (lir_node *node = block->first; node; node = node->next) {
    prefetchRecord(node->next);
    if (bb->getTerminator())
      return lir2llvm_fail(t, "a node after the block's return");
    Value *value = lir2llvm_translate_node(t, node);
    if (t->failure)
      return nullptr;
    lir2llvm_set_node_value(t, node, value);
  }
  return bb;
}

} // namespace

BasicBlock *lir2llvm_translate_blocks(lir2llvm_translator *t, lir_block *block) {
  // Depth-first pre-order over the successors, each block ended once all its successors exist. An explicit stack
  // keeps deep control flow off the machine stack.
  struct Frame {
    lir_block *block;
    BasicBlock *bb;
    lir_edge *next; // the next outgoing edge to follow
  };
  BasicBlock *first = translateBlockBody(t, block);
  if (!first)
    return nullptr;
  std::vector<Frame> stack{{block, first, block->graph.lists[0][1]}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.next) {
      lir_block *succ = edgeTarget(top.next);
      top.next = top.next->next[1];
      if (markedBlock(t, succ))
        continue;
      BasicBlock *bb = translateBlockBody(t, succ);
      if (!bb)
        return nullptr;
      stack.push_back({succ, bb, succ->graph.lists[0][1]});
      continue;
    }
    if (!terminateBlock(t, top.block, top.bb))
      return nullptr;
    stack.pop_back();
  }
  return first;
}
