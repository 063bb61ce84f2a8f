//===- StageInfo.cpp - Per-stage program information chunks ---------------===//

#include "ProgramInfo.h"

#include "SarvothQVB2Builder.h"
#include "SarvothSubtarget.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCContext.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {
/// The stage list of a builder; a compile error when it is missing.
const NamedMDNode *stageList(ProgramInfoContext &C, StringRef Name) {
  // A null result has already been reported through C.error, so callers only need to give up and
  // return null themselves.
  const NamedMDNode *List = C.M.getNamedMetadata(Name);
  if (!List)
    C.error("the module has no \"" + Name + "\" list");
  return List;
}

const Function *firstFunction(ProgramInfoContext &C, const NamedMDNode &List) {
  // An empty list and a first entry without a function in operand 0 end in the same error and the
  // same null result.
  const Function *F = List.getNumOperands() ? mdFunction(List.getOperand(0), 0) : nullptr;
  if (!F)
    C.error("the first entry of \"" + List.getName() + "\" names no function");
  return F;
}

// A missing list and an empty one differ: the first gives Absent, the second 0. Otherwise the low
// 32 bits of the first entry's first operand are returned.
uint32_t firstListInt(const Module &M, StringRef Name, uint32_t Absent) {
  const NamedMDNode *List = M.getNamedMetadata(Name);
  if (!List)
    return Absent;
  uint64_t V = 0;
  if (List->getNumOperands())
    mdInt(List->getOperand(0), 0, V);
  return uint32_t(V);
}

// Shared by the control and evaluation stages, so both chunks decode the same module values in the
// same way. Mode and ordering numbers without a case of their own become UNSET.
void buildTessellationModes(ProgramInfoContext &C, cmpbe_chunk_MTES &T) {
  T.n_vertices = uint32_t(C.tuInt("gles.tess.n_vertices"));
  switch (C.tuInt("gles.tess.primitive_mode")) {
  case 1: T.primitive_mode = CMPBE_MTES_PRIMITIVE_MODE_TRIANGLES; break;
  case 2: T.primitive_mode = CMPBE_MTES_PRIMITIVE_MODE_QUADS; break;
  case 3: T.primitive_mode = CMPBE_MTES_PRIMITIVE_MODE_ISOLINES; break;
  default: T.primitive_mode = CMPBE_MTES_PRIMITIVE_MODE_UNSET; break;
  }
  uint64_t Spacing = C.tuInt("gles.tess.vertex_spacing");
  // Only 1 to 4 pass straight through as enumerator values; a 5 is stored as 0 instead of becoming
  // an enumerator that does not exist.
  T.vertex_spacing = cmpbe_chunk_MTES_vertex_spacing(Spacing >= 1 && Spacing <= 4 ? Spacing : 0);
  switch (C.tuInt("gles.tess.ordering")) {
  case 1: T.ordering = CMPBE_MTES_ORDERING_CW; break;
  case 2: T.ordering = CMPBE_MTES_ORDERING_CCW; break;
  default: T.ordering = CMPBE_MTES_ORDERING_UNSET; break;
  }
  T.point_mode = C.tuBool("gles.tess.point_mode");
  T.max_tessfactor = uint32_t(C.tuInt("dx.tess.max_tessfactor"));
  T.n_vertices_in = uint8_t(C.tuInt("dx.tess.n_vertices_in"));
  T.has_control_point_phase = C.tuBool("dx.tess.has_control_point_phase");
}

/// The kernel chunk common to OpenCL kernels and compute shaders.
cmpbe_chunk_CCOM *buildComputeChunk(ProgramInfoContext &C, bool Kernel) {
  const NamedMDNode *List = stageList(C, "compute.shaders");
  if (!List)
    return nullptr;
  auto *Com = C.alloc<cmpbe_chunk_CCOM>();
  if (!Com)
    return nullptr;
  buildStageCommon(C, Com->cmmn, *List, StageCompute);
  cmpbe_chunk_KERN &K = Com->kern;
  // Kernels take their name, thread limit and arguments from the first function of the list; other
  // compute shaders need none of these and skip the function lookup.
  if (Kernel) {
    const Function *F = firstFunction(C, *List);
    if (!F)
      return nullptr;
    // The entry is the kernel's name followed by ".entry".
    StringRef Name = F->getName();
    // The suffix is 6 characters long, so "blur.entry" yields "blur". A function called just
    // ".entry" is refused because its kernel name would be empty.
    if (!Name.endswith(".entry") || Name.size() == 6) {
      C.error("kernel entry '" + Name + "' is not named after a kernel followed by \".entry\"");
      return nullptr;
    }
    K.name = C.string(Name.drop_back(6));
    GlobalShaderMD MD(const_cast<Function &>(*F));
    if (const MDNode *Hint = MD.getAttachment("zov_thread_limit_hint")) {
      uint64_t V;
      // 0xffff is stored when the attachment exists but its first operand is not an integer.
      // Without the attachment the field is not touched.
      K.thread_limit_hint = mdInt(Hint, 0, V) ? uint16_t(V) : 0xffff;
    }
    if (const MDNode *Names = MD.getAttachment("kernel_arg_name")) {
      unsigned N = Names->getNumOperands();
      if ((K.kpar = C.alloc<cmpbe_chunk_KPAR>(N))) {
        // The count is set only once the array exists, so a failed allocation never leaves a count
        // over a null pointer.
        K.nof_kpar = N;
        for (unsigned I = 0; I < N; ++I) {
          cmpbe_chunk_KPAR &P = K.kpar[I];
          P.declared_name = C.string(mdString(Names, I));
          // Arguments are tied to their symbols by position alone: argument 2 is looked up as
          // "kernel_param_2". The string dies at the end of the iteration, which is why it goes
          // through copyString and not string.
          std::string Uniform = "kernel_param_" + utostr(I);
          P.uniform_name = C.copyString(Uniform);
          uint32_t Flags = 0;
          if (const SymbolMD *S = C.Symbols.findSymbol(Uniform)) {
            uint64_t Class = S->getAddressSpace();
            // The symbol's address space decides which map holds its location. indexMapOf in
            // SymbolTables.cpp makes the same choice, and the two have to stay in step.
            const StringMap<uint32_t> &Map = Class == 'd'                  ? C.UniformOffset
                                             : Class == 'j' || Class == 'k' ? C.ImageIndex
                                                                            : C.AttributeIndex;
            auto It = Map.find(Uniform);
            // The flag means that the argument was given a location; a map entry of 0xffffffff
            // counts as none. Class 'j' arguments may sit in AttributeIndex instead, where
            // buildSymbolTable also looks for them in OpenCL.
            if ((It != Map.end() && It->second != 0xffffffffu) ||
                (Class == 'j' && C.AttributeIndex.count(Uniform)))
              Flags = 1;
          }
          P.flags = cmpbe_chunk_KPAR_flags(Flags);
        }
      }
    }
  } else {
    K.name = C.string("main");
  }
  // 0xffffffff tells a module without the list apart from one whose list gives 0.
  K.workgroup_local_size = firstListInt(C.M, "sarvoth.wls_size", 0xffffffffu);
  uint64_t X = C.tuInt("workgroup_size.x"), Y = C.tuInt("workgroup_size.y"), Z = C.tuInt("workgroup_size.z");
  // One nonzero dimension is enough for the chunk, and the others are stored as they are: 8, 0, 0
  // is written unchanged, while 0, 0, 0 leaves the pointer unset.
  if (X || Y || Z)
    if ((K.workgroup_size = C.alloc<cmpbe_chunk_KWGS>()))
      *K.workgroup_size = {uint32_t(X), uint32_t(Y), uint32_t(Z)};
  return Com;
}
} // namespace

// The list comes from C.StageList, which has to be set before the call. When it is null the
// function returns null without reporting an error of its own.
cmpbe_chunk_CVER *Sarvoth::buildVertexInfo(ProgramInfoContext &C) {
  auto *Ver = C.alloc<cmpbe_chunk_CVER>();
  if (!Ver || !C.StageList)
    return nullptr;
  buildStageCommon(C, Ver->cmmn, *C.StageList, StageVertex);
  // A view count of 0 produces no chunk at all.
  if (uint64_t Views = C.tuInt("gles.vert.num_views"))
    if ((Ver->vmvw = C.alloc<cmpbe_chunk_VMVW>()))
      Ver->vmvw->num_views = uint8_t(Views);
  return Ver;
}

// Fills OutputSymbols, OutputTypes and OutputCount, which buildFragmentInfo and
// buildFragmentSpecifics read, so it has to run before both. The arrays are indexed by output
// location, 0 to 7, and are cleared first so that nothing survives from an earlier call.
void Sarvoth::collectFragmentOutputs(ProgramInfoContext &C) {
  for (unsigned I = 0; I < 8; ++I)
    C.OutputSymbols[I] = nullptr, C.OutputTypes[I] = nullptr;
  C.OutputCount = 0;
  StringRef Outputs = C.tuString("entry_point_output_syms");
  // Without symbol names, SPIR-V outputs are described by two parallel letter strings, one letter
  // per location. Only types result from them; OutputSymbols stays null.
  if (C.Language == LangSPIRV && Outputs.empty()) {
    StringRef Types = C.tuString("spirv.spdf_scalar_types");
    StringRef Sizes = C.tuString("spirv.spdf_scalar_sizes");
    // Letter strings shorter than eight letters end the outputs early.
    for (unsigned I = 0; I < 8 && I < Types.size() && I < Sizes.size(); ++I) {
      // 'A' marks a location without an output. It is skipped but still uses up its index, so with
      // the types "AB" location 0 stays empty and location 1 gets scalar type 1.
      if (Types[I] == 'A')
        continue;
      auto *Type = C.alloc<cmpbe_chunk_TYPE>();
      auto *Scalar = C.alloc<cmpbe_chunk_TPGE>();
      // Running out of memory keeps the locations collected so far, and OutputCount matches them.
      if (!Type || !Scalar)
        return;
      Scalar->scalar_type = cmpbe_chunk_TPGE_scalar_type(uint8_t(Types[I] - 'A'));
      Scalar->scalar_size = cmpbe_chunk_TPGE_scalar_size(uint8_t(Sizes[I] - 'A'));
      Type->tpge = Scalar;
      C.OutputTypes[I] = Type;
      ++C.OutputCount;
    }
    return;
  }
  if (!Outputs.empty()) {
    SmallVector<StringRef, 8> Parts;
    // The position in the list is the location, and split keeps empty parts, so "a$$b" puts a at
    // location 0 and b at 2. Dropping the empty parts would shift every later output.
    Outputs.split(Parts, '$');
    for (unsigned J = 0; J < Parts.size() && J < 8; ++J) {
      StringRef Part = Parts[J];
      if (Part.empty() || Part.startswith("."))
        continue;
      const SymbolMD *S = C.Symbols.findSymbol(Part);
      // A name whose symbol is missing or lies in another address space leaves its location empty.
      // Address space 0 is accepted for HLSL only.
      if (S && (S->getAddressSpace() == 'g' || (C.Language == LangHLSL && S->getAddressSpace() == 0)))
        C.OutputSymbols[J] = S;
    }
  }
  // An array output takes one location per element. An array of 3 at location 1 sets the types of
  // locations 1 to 3 and the walk goes on at 4, while OutputCount rises by one, since it counts
  // variables and not locations.
  for (unsigned Loc = 0; Loc < 8;) {
    const SymbolMD *S = C.OutputSymbols[Loc];
    if (!S) {
      ++Loc;
      continue;
    }
    ++C.OutputCount;
    const cmpbe_chunk_TYPE *Type = S->getType(C.Pool);
    C.OutputTypes[Loc] = Type;
    uint64_t N = Type && Type->tpar ? Type->tpar->array_size : 1;
    if (N >= 2) {
      for (uint64_t K = Loc + 1; K < Loc + N && K < 8; ++K)
        C.OutputTypes[K] = Type;
      // Eight is enough to end the loop from any location, so larger sizes are cut to it before
      // the narrowing cast.
      Loc += unsigned(std::min<uint64_t>(N, 8));
    } else {
      ++Loc;
    }
  }
}

// Relies on collectFragmentOutputs having run, because OutputCount sizes the output array and the
// symbols and types are read by location.
cmpbe_chunk_CFRA *Sarvoth::buildFragmentInfo(ProgramInfoContext &C) {
  const NamedMDNode *List = stageList(C, "fragment.shaders");
  auto *Fra = List ? C.alloc<cmpbe_chunk_CFRA>() : nullptr;
  if (!Fra)
    return nullptr;
  buildStageCommon(C, Fra->cmmn, *List, StageFragment);
  if (uint64_t Local = C.tuInt("gles.local_storage_size"))
    if ((Fra->lcal = C.alloc<cmpbe_chunk_LCAL>()))
      Fra->lcal->local_storage_size = uint8_t(Local);
  // SPIR-V gets no output list here; its count may stem from the letter strings, which leave no
  // symbol to take a name from.
  if (C.Language != LangSPIRV && C.OutputCount) {
    auto *Fotv = C.alloc<cmpbe_chunk_FOTV>();
    auto *Outs = C.alloc<cmpbe_chunk_OUTV>(C.OutputCount);
    if (Fotv && Outs) {
      unsigned N = 0;
      // Repeats the walk of collectFragmentOutputs, stepping over the locations an array covers.
      // The bound on N keeps writes inside Outs, which has OutputCount elements.
      for (unsigned Loc = 0; Loc < 8 && N < C.OutputCount;) {
        const SymbolMD *S = C.OutputSymbols[Loc];
        if (!S) {
          ++Loc;
          continue;
        }
        cmpbe_chunk_OUTV &O = Outs[N++];
        O.name = C.string(S->getName());
        if (C.OutputTypes[Loc])
          O.type = *C.OutputTypes[Loc];
        O.location = uint16_t(Loc);
        uint64_t Used = C.OutputTypes[Loc] && C.OutputTypes[Loc]->tpar ? C.OutputTypes[Loc]->tpar->array_size : 1;
        // An array size of 0 counts as one location, like a plain variable.
        O.nb_locations_used = uint16_t(Used ? Used : 1);
        Loc += O.nb_locations_used;
      }
      Fotv->nb_outputs = uint8_t(N);
      Fotv->outputs = Outs;
      Fra->output_vars = Fotv;
    }
  }
  if (const NamedMDNode *Alpha = C.M.getNamedMetadata("sarvoth.alpha_info")) {
    unsigned Count = 0;
    uint64_t Kind;
    // The first pass only counts the usable entries, to size the array. The second pass must apply
    // the same test, or N would no longer end at Count.
    for (const MDNode *E : Alpha->operands())
      if (mdInt(E, 0, Kind) && Kind != 0 && Kind <= CMPBE_ACHN_KIND_MAX_VALUE_ALLOWED)
        ++Count;
    if (Count) {
      auto *Info = C.alloc<cmpbe_chunk_AINF>();
      auto *Chains = C.alloc<cmpbe_chunk_ACHN>(Count);
      if (Info && Chains) {
        unsigned N = 0;
        for (unsigned I = 0; I < Alpha->getNumOperands(); ++I) {
          const MDNode *E = Alpha->getOperand(I);
          if (!mdInt(E, 0, Kind) || Kind == 0 || Kind > CMPBE_ACHN_KIND_MAX_VALUE_ALLOWED)
            continue;
          cmpbe_chunk_ACHN &A = Chains[N++];
          // The render target is the entry's place in the metadata list, not in the packed array:
          // if only entry 2 is usable, it is stored in Chains[0] with rt 2.
          A.rt = uint8_t(I);
          A.kind = cmpbe_chunk_ACHN_kind(Kind);
          uint64_t V = 0;
          // Operands 1 and 2 hold the uniform for kinds 4 and 5 but the sampler for kind 3. Kind 5
          // has both, so its sampler follows in operands 3 and 4. A component that is not an
          // integer becomes 0.
          if (Kind == 4 || Kind == 5) {
            A.uniform_name = C.string(mdString(E, 1));
            A.uniform_component = mdInt(E, 2, V) ? uint8_t(V) : 0;
          }
          if (Kind == 3) {
            A.sampler_name = C.string(mdString(E, 1));
            A.sampler_component = mdInt(E, 2, V) ? uint8_t(V) : 0;
          }
          if (Kind == 5) {
            A.sampler_name = C.string(mdString(E, 3));
            A.sampler_component = mdInt(E, 4, V) ? uint8_t(V) : 0;
          }
        }
        Info->count = N;
        Info->achn = Chains;
        Fra->alpha_info = Info;
      }
    }
  }
  // The order is part of the output format, since entry N sets bit N: "screen" gives 2 and
  // "overlay" gives 4. A new name belongs at the end, and the literal bound of the loop below has
  // to grow with it.
  static const char *const Advanced[] = {"multiply",   "screen",     "overlay",   "darken",     "lighten",
                                         "colordodge", "colorburn",  "hardlight", "softlight",  "difference",
                                         "exclusion",  "hsl_hue",    "hsl_saturation", "hsl_color",
                                         "hsl_luminosity"};
  uint32_t Blend = 0;
  for (unsigned N = 0; N < 15; ++N)
    if (C.tuBool((Twine("gles.blend_advanced.") + Advanced[N]).str()))
      Blend |= 1u << N;
  if (Blend)
    if ((Fra->bldm = C.alloc<cmpbe_chunk_BLDM>()))
      Fra->bldm->flags = cmpbe_chunk_BLDM_flags(Blend);
  return Fra;
}

// Describes the render targets that function F writes, taking their types from OutputTypes, so
// collectFragmentOutputs must have run. The chunk is attached to Svtx at once, and the early
// returns after that leave it with its preload mask but without targets.
void Sarvoth::buildFragmentSpecifics(ProgramInfoContext &C, cmpbe_chunk_SVTX &Svtx, const Function &F) {
  auto *Spdf = C.alloc<cmpbe_chunk_SPDf>();
  if (!Spdf)
    return;
  Svtx.spdf = Spdf;
  Spdf->r62_alias = 62;
  uint16_t Preload = preloadMask(C, F, {FeatureProgramCounter, FeaturePrimitiveId, FeaturePrimitiveFlags, FeatureFragmentPosition, FeatureRasterizerCoverage});
  // Bit 7 is added on top of the mask only for ESSL and SPIR-V, and only on subtargets where
  // hasMallocedidvs is false.
  if (!C.ST.hasMallocedidvs() && (isESSLLanguage(C.Language) || C.Language == LangSPIRV))
    Preload |= 128;
  Spdf->preload_fragment = Preload;
  if (C.tuBool("buffer_usage.local_storage_write"))
    return;
  SmallVector<const MDNode *, 8> Targets;
  // The module-wide list may mix entries of several functions, so operand 0 selects those naming
  // F. Their order in the list becomes the order of the records.
  if (const NamedMDNode *Blend = C.M.getNamedMetadata("sarvoth.blend"))
    for (const MDNode *E : Blend->operands())
      if (mdString(E, 0) == F.getName())
        Targets.push_back(E);
  if (Targets.empty())
    return;
  // ESSL1 gets a single record however many entries matched. Targets is not empty here, so reading
  // Targets[0] is valid.
  unsigned N = C.Language == LangESSL1 ? 1 : Targets.size();
  Spdf->rt_index = C.alloc<uint8_t>(N);
  Spdf->size = C.alloc<cmpbe_chunk_TPGE_scalar_size>(N);
  Spdf->type = C.alloc<cmpbe_chunk_TPGE_scalar_type>(N);
  Spdf->return_addr = C.alloc<uint32_t>(N);
  if (!Spdf->rt_index || !Spdf->size || !Spdf->type || !Spdf->return_addr)
    return;
  // Set only after all four arrays exist, because the count applies to each of them.
  Spdf->rt_count = N;
  for (unsigned I = 0; I < N; ++I) {
    const MDNode *E = Targets[I];
    uint64_t Rt = 0, Width = 0;
    mdInt(E, 1, Rt);
    mdInt(E, 3, Width);
    // Every width other than 16 is recorded as 32.
    Spdf->size[I] = Width == 16 ? CMPBE_TPGE_SCALAR_SIZE_16 : CMPBE_TPGE_SCALAR_SIZE_32;
    if (C.Language == LangESSL1) {
      Spdf->rt_index[I] = 0;
      Spdf->type[I] = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
      Spdf->return_addr[I] = 0xffffffffu;
      continue;
    }
    Spdf->rt_index[I] = uint8_t(Rt);
    // Render targets from 8 up have no collected type, and then the scalar type is not written.
    // For an array output the element's scalar type is used.
    const cmpbe_chunk_TYPE *T = Rt < 8 ? C.OutputTypes[Rt] : nullptr;
    if (T && T->tpar)
      T = &T->tpar->element_type;
    if (T && T->tpge)
      Spdf->type[I] = T->tpge->scalar_type;
    StringRef Label = mdString(E, 2);
    // 0xffffffff means no return address and stays in place when the entry has no label.
    Spdf->return_addr[I] = 0xffffffffu;
    if (!Label.empty()) {
      // The offset is not known yet, so the builder gets the function and label symbols with a
      // callback that stores it. Slot points into the return_addr array, which has to stay
      // allocated until that callback has run.
      uint32_t *Slot = &Spdf->return_addr[I];
      C.Builder.addReturnAddressFill({C.Ctx.getOrCreateSymbol(F.getName()), C.Ctx.getOrCreateSymbol(Label)},
                                     [Slot](uint32_t Offset) { *Slot = Offset; });
    }
  }
}

cmpbe_chunk_CCOM *Sarvoth::buildKernelInfo(ProgramInfoContext &C) { return buildComputeChunk(C, true); }

cmpbe_chunk_CCOM *Sarvoth::buildComputeInfo(ProgramInfoContext &C) { return buildComputeChunk(C, false); }

cmpbe_chunk_CTSC *Sarvoth::buildTessControlInfo(ProgramInfoContext &C) {
  const NamedMDNode *List = stageList(C, "tessellationControl.shaders");
  // The list is tested before allocating because buildStageCommon dereferences it; a null Tsc thus
  // covers both a missing list and a failed allocation.
  auto *Tsc = List ? C.alloc<cmpbe_chunk_CTSC>() : nullptr;
  if (!Tsc)
    return nullptr;
  buildStageCommon(C, Tsc->cmmn, *List, StageTessControl);
  Tsc->workgroup_local_size = firstListInt(C.M, "sarvoth.wls_size", 0xffffffffu);
  buildTessellationModes(C, Tsc->mtes);
  return Tsc;
}

// Differs from the control stage in that no workgroup local size is recorded.
cmpbe_chunk_CTSE *Sarvoth::buildTessEvalInfo(ProgramInfoContext &C) {
  const NamedMDNode *List = stageList(C, "tessellationEvaluation.shaders");
  auto *Tse = List ? C.alloc<cmpbe_chunk_CTSE>() : nullptr;
  if (!Tse)
    return nullptr;
  buildStageCommon(C, Tse->cmmn, *List, StageTessEval);
  buildTessellationModes(C, Tse->mtes);
  return Tse;
}

cmpbe_chunk_CGEO *Sarvoth::buildGeometryInfo(ProgramInfoContext &C) {
  const NamedMDNode *List = stageList(C, "geometry.shaders");
  auto *Geo = List ? C.alloc<cmpbe_chunk_CGEO>() : nullptr;
  if (!Geo)
    return nullptr;
  buildStageCommon(C, Geo->cmmn, *List, StageGeometry);
  cmpbe_chunk_MGEO &G = Geo->mgeo;
  G.n_invocations = uint16_t(C.tuInt("gles.geom.invocations"));
  G.max_vertices = uint16_t(C.tuInt("gles.geom.max_vertices"));
  G.layered_rendering = C.tuBool("gles.geom.layered_rendering");
  // The numbering has a gap: 5 has no case and ends up as PATCH, together with 0 and everything
  // above 6.
  switch (C.tuInt("gles.geom.in_primitive_mode")) {
  case 1: G.input_primitive_mode = CMPBE_MGEO_INPUT_POINTS; break;
  case 2: G.input_primitive_mode = CMPBE_MGEO_INPUT_LINES; break;
  case 3: G.input_primitive_mode = CMPBE_MGEO_INPUT_TRIANGLES; break;
  case 4: G.input_primitive_mode = CMPBE_MGEO_INPUT_LINES_ADJACENCY; break;
  case 6: G.input_primitive_mode = CMPBE_MGEO_INPUT_TRIANGLES_ADJACENCY; break;
  default: G.input_primitive_mode = CMPBE_MGEO_INPUT_PATCH; break;
  }
  switch (C.tuInt("gles.geom.out_primitive_mode")) {
  case 1: G.output_primitive_mode = CMPBE_MGEO_OUTPUT_POINTS; break;
  case 2: G.output_primitive_mode = CMPBE_MGEO_OUTPUT_LINE_STRIP; break;
  // Any output mode other than 1 or 2 is treated as a triangle strip.
  default: G.output_primitive_mode = CMPBE_MGEO_OUTPUT_TRIANGLE_STRIP; break;
  }
  G.stream_mask = uint8_t(C.tuInt("dx.geom.stream_mask"));
  G.rasterizer_pos_slot = uint8_t(C.tuInt("dx.geom.rasterizer_pos_slot"));
  G.nb_patch_vertices = uint8_t(C.tuInt("dx.geom.nb_patch_vertices"));
  if (const NamedMDNode *Info = C.M.getNamedMetadata("gles.geometry_info")) {
    const MDNode *E = Info->getNumOperands() ? Info->getOperand(0) : nullptr;
    auto *Gsvc = C.alloc<cmpbe_chunk_GSVC>();
    uint64_t Layers = 0, V = 0;
    // E is dereferenced only after mdInt has read operand 0 from it, so it has at least one
    // operand and the subtraction below cannot wrap.
    if (Gsvc && mdInt(E, 0, Layers)) {
      // Layers past the operands are not there.
      uint64_t Available = E->getNumOperands() - 1;
      // The operands are the layer count, one index count per layer, then the vertex and primitive
      // totals. With 2 layers the counts are operands 1 and 2 and the totals 3 and 4. The limit of
      // 0xffff keeps the value within the 16-bit nof_layers.
      Layers = std::min<uint64_t>({Layers, Available, 0xffff});
      Gsvc->nof_layers = uint16_t(Layers);
      Gsvc->index_counts = C.alloc<uint32_t>(Layers);
      for (unsigned I = 0; I < Layers && Gsvc->index_counts; ++I)
        Gsvc->index_counts[I] = mdInt(E, 1 + I, V) ? uint32_t(V) : 0;
      // A failed allocation resets only the stored count. Layers keeps its value, since it is
      // still needed to find the two totals behind the index counts.
      if (!Gsvc->index_counts)
        Gsvc->nof_layers = 0;
      Gsvc->nof_vertices = mdInt(E, unsigned(1 + Layers), V) ? uint32_t(V) : 0;
      Gsvc->primitives_generated = mdInt(E, unsigned(2 + Layers), V) ? uint32_t(V) : 0;
      Geo->gsvc = Gsvc;
    }
  }
  return Geo;
}

// Works on one function, the first of the list, and emits its code plus two symbol tables instead
// of the common stage data.
cmpbe_chunk_CBLE *Sarvoth::buildBlendInfo(ProgramInfoContext &C) {
  const NamedMDNode *List = stageList(C, "blend.shaders");
  const Function *F = List ? firstFunction(C, *List) : nullptr;
  auto *Ble = F ? C.alloc<cmpbe_chunk_CBLE>() : nullptr;
  if (!Ble)
    return nullptr;
  buildExecutable(C, Ble->ebin, *F, StageGeometry, 0);
  // A shader without matching symbols still gets its chunk, because buildSymbolTable reports
  // success for an empty table; only a real failure drops the result. The null argument turns off
  // the tracking of semantics.
  if (!buildSymbolTable(C, Ble->suni, 0, 'd', nullptr) || !buildSymbolTable(C, Ble->svar, 4, 'i', nullptr))
    return nullptr;
  return Ble;
}
