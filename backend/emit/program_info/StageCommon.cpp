//===- StageCommon.cpp - Common stage part, executables, shader headers ---===//

#include "ProgramInfo.h"

#include "SarvothQVB2Builder.h"
#include "SarvothSubtarget.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCContext.h"

#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;

// Fills the part that the stages share. buildStageCommon gives every function of the stage list an
// executable record, has buildExecutable fill its header, entry-point tables and resource
// defaults, adds the preload masks, then builds the symbol tables and copies the uniforms'
// locations into each executable. Code, relocations and data offsets arrive later through fills
// that write straight into those records, so the records and the pool must stay in place until the
// fills have run. The svtx part must be attached before buildExecutable is called, and the uniform
// table must exist before its locations are copied.
static bool hasFeature(uint64_t Features, unsigned F) { return F < 64 && (Features >> F & 1); }

// Only features that are both requested and set on the function count. A function with workgroup
// ids 0 and 1 gets bits 9 and 10, which is 0x600.
uint16_t Sarvoth::preloadMask(ProgramInfoContext &C, const Function &F, ArrayRef<unsigned> Features) {
  uint64_t Set = getFunctionFeatures(F);
  uint16_t Mask = 0;
  for (unsigned Feature : Features) {
    if (!hasFeature(Set, Feature))
      continue;
    auto It = C.PreloadBits.find(Feature);
    // The loop goes on after the error so that every feature without an entry is reported; the
    // error also makes buildProgramInfo return null.
    if (It == C.PreloadBits.end()) {
      C.error("shader feature " + Twine(Feature) + " of '" + F.getName() +
              "' has no preload register on this subtarget");
      continue;
    }
    // NoPreloadBit means the feature is known but takes no register. It must not reach the shift,
    // which is undefined for such a count.
    if (It->second != ProgramInfoContext::NoPreloadBit)
      Mask |= uint16_t(1u << It->second);
  }
  return Mask;
}

uint16_t Sarvoth::vertexPreloadMask(ProgramInfoContext &C, const Function &F) {
  uint16_t Mask = preloadMask(C, F, {FeatureVertexIndex, FeatureInstanceIndex, FeatureInternalVertexId});
  uint64_t Variant = GlobalShaderMD(const_cast<Function &>(F)).getCurrentVariantFlags();
  // Flag words from 0x4000 up count as no variant: 0x4100 has bit 0x100 but is refused. The
  // position pointers are asked for only with that bit, so a function that has these features
  // without it raises no error on a subtarget lacking rows for them.
  if (Variant < 0x4000 && (Variant & 0x100))
    Mask |= preloadMask(C, F, {FeaturePositionResultPointerLow, FeaturePositionResultPointerHigh});
  return Mask;
}

// The size is tested first, which keeps the later reads in range. Bytes 0 to 10 must match, byte
// 11 may have two values, and bytes 12 and 15 must be zero; the others are not compared.
bool Sarvoth::isEmptyCodePattern(ArrayRef<uint8_t> Code) {
  static const uint8_t Head[11] = {0x49, 0x00, 0x00, 0x00, 0x44, 0x18, 0xcb, 0x80, 0x93, 0x65, 0x07};
  return Code.size() == 128 && std::memcmp(Code.data(), Head, sizeof Head) == 0 &&
         (Code[11] == 0x0c || Code[11] == 0x00) && Code[12] == 0 && Code[15] == 0;
}

void Sarvoth::buildShaderHeader(ProgramInfoContext &C, cmpbe_chunk_FSHA &H, const Function &F) {
  GlobalShaderMD MD(const_cast<Function &>(F));
  const Module &M = C.M;
  bool Pieces = C.VertexPieces != nullptr;
  H.tls_size = 0xffffffffu;
  if (const NamedMDNode *Tls = C.TlsSize) {
    uint64_t V = 0;
    // 0xffffffff stands for a size that is not given: no list, an empty list, or a first operand
    // that is no integer.
    H.tls_size = Tls->getNumOperands() && mdInt(Tls->getOperand(0), 0, V) ? uint32_t(V) : 0xffffffffu;
  }
  // Has to follow the metadata lookup, since with vertex pieces the size is 0 whatever the list
  // says.
  if (Pieces)
    H.tls_size = 0;
  H.offset = 0;
  H.nof_reg = getFunctionRegisterWidth(M, F);
  // This count is taken over the whole module, while the register count above belongs to the one
  // function.
  H.nof_rmu = getFAURAMOffsetExtent(M);
  uint64_t Variant = MD.getCurrentVariantFlags();
  // The same limit as in vertexPreloadMask: flag words from 0x4000 up are written as 0.
  H.variant = cmpbe_chunk_FSHA_variant(Variant < 0x4000 ? Variant : 0);

  uint64_t Set = getFunctionFeatures(F);
  bool Pilot = MD.getBool("gles.is_pilot");
  uint64_t Mrtt = MD.getInt("mrtt");
  const NamedMDNode *ImageSamplers = C.ImageSamplerIndices;
  uint32_t Flags = 0;
  // Only ever adds bits, so the order of the calls below does not matter. A function whose sole
  // feature is a barrier gets 0x10000.
  auto Set1 = [&](unsigned Bit, bool On) { Flags |= On ? 1u << Bit : 0; };
  Set1(0, hasFeature(Set, FeatureReadsColorBuffer));
  // The bit comes from either a module-wide attribute or the function's own feature; several flags
  // below mix the two sources in the same way.
  Set1(1, C.tuBool("coverage_modified") || hasFeature(Set, FeatureContainsDiscard));
  Set1(2, hasFeature(Set, FeatureReadsDepthBuffer));
  Set1(3, hasFeature(Set, FeatureWritesDepthBuffer));
  Set1(4, hasFeature(Set, FeatureReadsStencilBuffer));
  Set1(5, hasFeature(Set, FeatureWritesStencilBuffer));
  // Bit 6 repeats bit 0; writing the colour buffer sets no bit.
  Set1(6, hasFeature(Set, FeatureReadsColorBuffer));
  Set1(7, C.tuBool("buffer_usage.local_storage_read"));
  Set1(8, C.tuBool("buffer_usage.local_storage_write"));
  Set1(10, C.tuBool("gles.per_sample_shading"));
  Set1(16, hasFeature(Set, FeatureContainsBarrier));
  Set1(18, hasFeature(Set, FeatureHasSideEffects) || Pilot || C.tuBool("gles.read_helper_invocation"));
  Set1(19, hasFeature(Set, FeatureHasPrintf));
  Set1(20, C.tuBool("gles.early_fragment_tests"));
  // An empty list does not count: the pilot must come with at least one image sampler entry.
  Set1(21, Pilot && ImageSamplers && ImageSamplers->getNumOperands() != 0);
  Set1(22, C.tuBool("gles.yuv_output"));
  Set1(23, Mrtt == 2);
  Set1(24, C.YUVTexelFetch != nullptr);
  Set1(29, Pilot);
  H.flags = cmpbe_chunk_FSHA_flags(Flags);
}

/// The name of a "symbols" entry as the entry-point tables give it.
static StringRef tableSymbolName(const MDNode *Entry) {
  if (!Entry)
    return StringRef();
  SymbolMD Symbol(Entry);
  StringRef Named = Symbol.getString("gles.is_named_name");
  // The key's presence decides, not its value, so an entry with an empty "gles.is_named_name"
  // yields an empty name and not the plain one.
  return Symbol.hasKey("gles.is_named_name") ? Named : Symbol.getName();
}

// The language picks the table form: a flat list of four-operand groups for ESSL and SPIR-V,
// nested lists for HLSL. Other languages get no table.
static void buildEntryPointTables(ProgramInfoContext &C, cmpbe_chunk_EBIN &Exe, const Function &F) {
  GlobalShaderMD MD(const_cast<Function &>(F));
  if (isESSLLanguage(C.Language) || C.Language == LangSPIRV) {
    const MDNode *Table = MD.getAttachment("eptaMD");
    if (!Table || !(MD.getCurrentVariantFlags() & 2))
      return;
    // Each group is symbol, integer, symbol, integer. Ten operands make two groups, and the last
    // two operands are ignored.
    unsigned Groups = Table->getNumOperands() / 4;
    auto *Epta = C.alloc<cmpbe_chunk_EPTA>(Groups);
    // alloc returns null for zero groups without setting Failed, so a table of fewer than four
    // operands simply leaves the executable without one.
    if (!Epta)
      return;
    for (unsigned G = 0; G < Groups; ++G) {
      // Preset because mdInt leaves them alone when an operand is missing, which then reads as 0.
      uint64_t L = 0, R = 0;
      mdInt(Table, 4 * G + 1, L);
      mdInt(Table, 4 * G + 3, R);
      Epta[G] = {C.string(tableSymbolName(mdNode(Table, 4 * G))), uint32_t(L),
                 C.string(tableSymbolName(mdNode(Table, 4 * G + 2))), uint32_t(R)};
    }
    Exe.nof_epta = Groups;
    Exe.epta = Epta;
    return;
  }
  if (C.Language != LangHLSL)
    return;
  const MDNode *Table = MD.getAttachment("gles.xpta");
  if (!Table)
    return;
  auto *Xpta = C.alloc<cmpbe_chunk_XPTA>();
  unsigned N = Table->getNumOperands();
  auto *Lists = C.alloc<cmpbe_chunk_XPTL>(N);
  // With no operands Lists is null by design, not through a failure, and the executable still gets
  // a table of zero lists.
  if (!Xpta || (N && !Lists))
    return;
  for (unsigned I = 0; I < N; ++I) {
    const MDNode *L = mdNode(Table, I);
    cmpbe_chunk_XPTL &Out = Lists[I];
    Out.sym_lhs_name = C.string(tableSymbolName(mdNode(L, 0)));
    uint64_t Offset = 0, Count = 0;
    mdInt(L, 1, Offset);
    mdInt(L, 2, Count);
    Out.sym_lhs_offset = uint32_t(Offset);
    // Groups past the end of the list are not there.
    uint64_t Available = L && L->getNumOperands() > 3 ? (L->getNumOperands() - 3) / 6 : 0;
    // Three leading operands are followed by groups of six. A node of 15 operands has room for two
    // groups, so a stated count of 5 is cut to 2.
    Count = std::min(Count, Available);
    Out.nof_rhs = uint32_t(Count);
    Out.xptr = C.alloc<cmpbe_chunk_XPTR>(Count);
    for (unsigned R = 0; R < Count && Out.xptr; ++R) {
      // A group holds the source, its offset and four components. For R = 1 the source is operand
      // 9, the offset operand 10 and the components operands 11 to 14.
      unsigned Base = 3 + 6 * R;
      cmpbe_chunk_XPTR &X = Out.xptr[R];
      uint64_t V = 0;
      mdInt(L, Base + 1, V);
      X.offset = uint32_t(V);
      const MDNode *Source = mdNode(L, Base);
      uint8_t *Swizzle[4] = {&X.swizzle_x, &X.swizzle_y, &X.swizzle_z, &X.swizzle_w};
      uint32_t *Constants[4] = {&X.constant_0, &X.constant_1, &X.constant_2, &X.constant_3};
      for (unsigned K = 0; K < 4; ++K) {
        // V still holds the previous number when the read fails, so it may be used only if Known
        // is true.
        bool Known = mdInt(L, Base + 2 + K, V);
        // With a source symbol the four operands are swizzles. Without one they are constants, and
        // each given component selects itself: a lone first value 7 gives constant_0 = 7,
        // swizzle_x = 0 and 255 for the other swizzles. 255 marks a component that is not given.
        if (Source) {
          *Swizzle[K] = Known ? uint8_t(V) : 255;
        } else {
          *Constants[K] = Known ? uint32_t(V) : 0;
          *Swizzle[K] = Known ? uint8_t(K) : 255;
        }
      }
      // A group of constants keeps a null name, which tells it apart from one that reads a symbol.
      if (Source)
        if ((X.sym_rhs_name = C.alloc<cmpbe_chunk_STRI>()))
          *X.sym_rhs_name = C.string(tableSymbolName(Source));
    }
  }
  Xpta->nof_xptl = N;
  Xpta->xptl = Lists;
  Exe.xpta = Xpta;
}

/// The MC symbol of a function, made when it does not exist yet.
static const MCSymbol *symbolOf(ProgramInfoContext &C, StringRef Name) { return C.Ctx.getOrCreateSymbol(Name); }

/// Gives the executable a pool copy of its code; none for the empty code
/// pattern when MayDropEmpty.
static void fillCode(cmpbe_chunk_EBIN &Target, cmpbe_mempool *Pool, ArrayRef<uint8_t> Code, bool MayDropEmpty) {
  if (MayDropEmpty && Sarvoth::isEmptyCodePattern(Code)) {
    Target.objc = {0, nullptr};
    return;
  }
  // Asks for at least one byte so that empty code still gets a non-null pointer, unlike the
  // dropped pattern above. The pool is used directly because this runs from a fill, when the build
  // context may be gone.
  auto *Bytes = static_cast<uint8_t *>(cmpbe_mempool_alloc(Pool, Code.size() ? Code.size() : 1));
  if (!Bytes)
    return;
  std::memcpy(Bytes, Code.data(), Code.size());
  Target.objc = {uint32_t(Code.size()), Bytes};
}

void Sarvoth::buildExecutable(ProgramInfoContext &C, cmpbe_chunk_EBIN &Exe, const Function &F, unsigned Kind,
                              uint32_t RtNum) {
  GlobalShaderMD MD(const_cast<Function &>(F));
  bool Pieces = C.VertexPieces != nullptr;
  Exe.rt_num = RtNum;
  // 0xffffffff means no pilot. Otherwise this is the position of the first entry in the stage list
  // whose function has the pilot's name, so a pilot listed third gives 2.
  Exe.aux_idx = 0xffffffffu;
  if (MD.hasKey("gles.pilot") && C.StageList) {
    StringRef Pilot = MD.getString("gles.pilot");
    for (unsigned I = 0; I < C.StageList->getNumOperands(); ++I)
      if (const Function *G = mdFunction(C.StageList->getOperand(I), 0))
        if (G->getName() == Pilot) {
          Exe.aux_idx = I;
          break;
        }
  }
  if (isOpenCLLanguage(C.Language) || Pieces)
    if ((Exe.entrypoint_name = C.alloc<cmpbe_chunk_STRI>()))
      *Exe.entrypoint_name = C.string(F.getName());
  buildShaderHeader(C, Exe.fsha, F);

  // All the fills below are registered under the symbol of this function's name, which is how the
  // builder's results find this executable.
  const MCSymbol *Key = symbolOf(C, F.getName());
  cmpbe_mempool *Pool = &C.Pool;
  cmpbe_chunk_EBIN *Target = &Exe;
  // The fills capture two pointers at most, which the fill tables hold
  // without an allocation: the relocation section is the executable's
  // render-target number, set above.
  C.Builder.addRelocationFill(Key, [Target, Pool](ArrayRef<QVB2DataRelocation> List) {
    uint8_t Section = uint8_t(Target->rt_num);
    auto *Grel = static_cast<cmpbe_chunk_GREL *>(cmpbe_mempool_alloc(Pool, sizeof(cmpbe_chunk_GREL)));
    if (!Grel)
      return;
    // An executable without relocations still gets a section, with count 0 and no array.
    Grel->nof_global_relo = uint32_t(List.size());
    if (!List.empty()) {
      Grel->relo = static_cast<cmpbe_chunk_RELO *>(cmpbe_mempool_alloc(Pool, sizeof(cmpbe_chunk_RELO) * List.size()));
      if (!Grel->relo) {
        // The count goes back to 0 so that it never promises entries that the null array does not
        // have.
        Grel->nof_global_relo = 0;
      } else {
        for (size_t I = 0; I < List.size(); ++I)
          Grel->relo[I] = {List[I].Offset, List[I].Is32Bit ? CMPBE_RELO_KIND_ABS32 : CMPBE_RELO_KIND_ABS64, Section};
      }
    }
    Target->grel = Grel;
  });
  uint64_t Variant = MD.getCurrentVariantFlags();
  // Dropping empty code is allowed for variants with bit 0 set and for vertex pieces; other
  // executables keep their code even if it matches the pattern.
  bool MayDropEmpty = (Variant < 0x4000 && (Variant & 1)) || Pieces;
  // The flag is written as a literal in two lambdas because capturing it would add a third value
  // to the two pointers.
  if (MayDropEmpty)
    C.Builder.addCodeFill(Key, [Target, Pool](ArrayRef<uint8_t> Code) { fillCode(*Target, Pool, Code, true); });
  else
    C.Builder.addCodeFill(Key, [Target, Pool](ArrayRef<uint8_t> Code) { fillCode(*Target, Pool, Code, false); });
  C.Builder.addDataOffsetFill(Key, [Target](uint32_t Start) { Target->data_section_offset = Start; });

  buildEntryPointTables(C, Exe, F);
  if (C.Language == LangHLSL) {
    if ((Exe.fd3d = C.alloc<cmpbe_chunk_FD3D>()))
      Exe.fd3d->output_type = cmpbe_chunk_FD3D_output_type(C.tuInt("dx.output_type"));
  } else if (C.Language == LangSPIRV) {
    if ((Exe.vlkn = C.alloc<cmpbe_chunk_VLKN>()))
      Exe.vlkn->used_set_bitmask = uint16_t(C.tuInt("spirv.used_sets"));
  }

  // The blend executable has no architecture part to hold these.
  if (!Exe.svtx)
    return;
  const NamedMDNode *Wait = C.PrimaryShaderWait;
  const NamedMDNode *Varying = C.VaryingPreload;
  if (Wait || Varying) {
    // Once the module has either list, each executable with an svtx part gets this record; one
    // that no entry names keeps zeros.
    if (auto *Pdsc = C.alloc<cmpbe_chunk_PDSC>()) {
      uint64_t V;
      if (Wait)
        for (const MDNode *E : Wait->operands())
          if (mdFunction(E, 0) == &F && mdInt(E, 1, V)) {
            Pdsc->primary_shader_wait = uint8_t(V);
            break;
          }
      if (Varying)
        for (const MDNode *E : Varying->operands())
          if (mdFunction(E, 0) == &F) {
            if (mdInt(E, 1, V))
              Pdsc->varying0 = uint16_t(V);
            // The second value is read only from entries of exactly three operands.
            if (E->getNumOperands() == 3 && mdInt(E, 2, V))
              Pdsc->varying1 = uint16_t(V);
            break;
          }
      Exe.svtx->pdsc = Pdsc;
    }
  }
  if (C.ST.hasShaderresourcetables()) {
    cmpbe_chunk_SVTX &S = *Exe.svtx;
    S.default_image_srt = uint8_t(getDefaultSRTIndex(MD, SRTKind::Image));
    S.default_texture_srt = uint8_t(getDefaultSRTIndex(MD, SRTKind::Texture));
    S.default_sampler_srt = uint8_t(getDefaultSRTIndex(MD, SRTKind::Sampler));
    // A fragment executable takes 10 here without consulting its metadata.
    S.default_attribute_srt =
        Kind == StageFragment ? 10 : uint8_t(getDefaultSRTIndex(MD, SRTKind::Attribute));
    S.default_uniform_srt = uint8_t(getDefaultSRTIndex(MD, SRTKind::Uniform));
  }
}

void Sarvoth::buildStageCommon(ProgramInfoContext &C, cmpbe_chunk_CMMN &Common, const NamedMDNode &Entries,
                               StageKind Kind) {
  Common.vela.lang = cmpbe_chunk_VELA_lang(C.Language);
  unsigned N = Entries.getNumOperands();
  Common.ebin = C.alloc<cmpbe_chunk_EBIN>(N);
  // The count follows the array, so after a failed allocation the loops below do nothing. An empty
  // list also ends with 0, without an error, and the symbol tables are still built.
  Common.nof_ebin = Common.ebin ? N : 0;
  for (unsigned I = 0; I < Common.nof_ebin; ++I) {
    const Function *F = mdFunction(Entries.getOperand(I), 0);
    if (!F) {
      C.error("entry " + Twine(I) + " of a shader list names no function");
      return;
    }
    cmpbe_chunk_EBIN &Exe = Common.ebin[I];
    // Must come before buildExecutable, which skips the pilot wait, varying and resource table
    // parts when svtx is null.
    if (!(Exe.svtx = C.alloc<cmpbe_chunk_SVTX>()))
      return;
    switch (Kind) {
    case StageVertex:
    case StageTessEval:
      buildExecutable(C, Exe, *F, Kind, 0);
      if ((Exe.svtx->spdv = C.alloc<cmpbe_chunk_SPDv>()))
        Exe.svtx->spdv->preload_vertex = vertexPreloadMask(C, *F);
      break;
    case StageFragment: {
      uint32_t RtNum = 0;
      if (GlobalShaderMD(const_cast<Function &>(*F)).getInt("mrtt") == 2)
        if (const NamedMDNode *Blend = C.M.getNamedMetadata("sarvoth.blend"))
          for (const MDNode *E : Blend->operands()) {
            uint64_t V;
            // Builds a mask of render targets: blend entries for 0 and 2 give 5. Numbers from 32
            // up are left out, as the shift would be undefined. Outside the mrtt mode 2 the mask
            // stays 0.
            if (mdInt(E, 1, V) && V < 32)
              RtNum |= 1u << V;
          }
      buildExecutable(C, Exe, *F, Kind, RtNum);
      buildFragmentSpecifics(C, *Exe.svtx, *F);
      break;
    }
    // Compute, geometry and tessellation control all come here and take the compute preload mask.
    default:
      buildExecutable(C, Exe, *F, Kind, 0);
      if ((Exe.svtx->spdc = C.alloc<cmpbe_chunk_SPDc>()))
        Exe.svtx->spdc->preload_compute = preloadMask(C, *F, {FeatureProgramCounter, FeatureLocalId01, FeatureLocalId2f, FeatureWorkgroupId0, FeatureWorkgroupId1, FeatureWorkgroupId2, FeatureGlobalId0, FeatureGlobalId1, FeatureGlobalId2});
      break;
    }
  }

  // One flag is handed to both the suni and the s3bo build, so what the first call leaves in it
  // reaches the second.
  bool SeenSemantics = false;
  // The letter selects the symbol class, and its side depends on the stage: 'i' is the output of a
  // vertex or tessellation evaluation shader and the input of a fragment shader.
  switch (Kind) {
  case StageTessControl:
    buildSymbolTable(C, Common.sinp, 1, 'h', nullptr);
    buildSymbolTable(C, Common.sout, 4, 'm', nullptr);
    break;
  case StageTessEval:
    buildSymbolTable(C, Common.sinp, 1, 'o', nullptr);
    buildSymbolTable(C, Common.sout, 4, 'i', nullptr);
    break;
  case StageFragment:
    buildSymbolTable(C, Common.sinp, 1, 'i', nullptr);
    buildSymbolTable(C, Common.sout, 4, 'h', nullptr);
    break;
  default:
    if (C.Language != LangOpenCL) {
      buildSymbolTable(C, Common.sinp, 1, 'h', nullptr);
      buildSymbolTable(C, Common.sout, 4, 'i', nullptr);
    }
    break;
  }
  buildSymbolTable(C, Common.suni, 0, 'd', &SeenSemantics);
  buildSymbolTable(C, Common.s3bo, 3, 1, &SeenSemantics);
  buildSymbolTable(C, Common.simg, 2, 'j', nullptr);
  buildSymbolTable(C, Common.ssmp, 2, 'k', nullptr);
  buildUniformBufferSizes(C, Common.ubuf);

  // Every executable lists the FAU-RAM locations of the uniforms, in suni
  // order, each pointing back at its uniform.
  size_t Total = 0;
  // Counts first so that each executable needs a single array. Uniforms with 2, 0 and 1 locations
  // give a total of 3.
  for (unsigned K = 0; K < Common.suni.count; ++K)
    Total += Common.suni.symb[K].nof_rloc;
  if (Total == 0)
    return;
  for (unsigned I = 0; I < Common.nof_ebin; ++I) {
    cmpbe_chunk_EBIN &Exe = Common.ebin[I];
    // Each executable gets an array of its own, not a shared one.
    if (!(Exe.rloc = C.alloc<cmpbe_chunk_RLOC>(Total)))
      return;
    size_t At = 0;
    for (unsigned K = 0; K < Common.suni.count; ++K)
      for (unsigned R = 0; R < Common.suni.symb[K].nof_rloc; ++R) {
        Exe.rloc[At] = Common.suni.symb[K].rloc[R];
        // The index moves on only here, so both statements write the same slot. In the example
        // above the three slots get sym_idx 0, 0 and 2.
        Exe.rloc[At++].sym_idx = uint16_t(K);
      }
    Exe.nof_rloc = uint32_t(Total);
  }
}
