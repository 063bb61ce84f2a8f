//===- ProgramInfo.cpp - Program information of a QVB2 binary -------------===//

#include "ProgramInfo.h"

#include "SarvothQVB2Builder.h"
#include "SarvothSubtarget.h"
#include "SarvothTargetMachine.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/ADT/Twine.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCContext.h"
#include "llvm/Support/Format.h"

#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;

// Turns the module's metadata into the root chunk of the binary. buildProgramInfo makes one
// ProgramInfoContext, puts the language and the preload table in it, and passes it to
// buildShaderDescriptor, which reads the index maps, decodes the GPU version and calls the builder
// of the first stage whose list is present. The language and the maps must be in place before a
// stage builder runs, because the stage code reads them from the context. Failures are collected
// in Failed, which buildProgramInfo tests once at the end. The md readers accept null nodes, so
// lookups can be chained without checks between them.
bool Sarvoth::isOpenCLLanguage(uint64_t Lang) { return Lang == LangOpenCL || Lang == LangOpenCL2; }

bool Sarvoth::isESSLLanguage(uint64_t Lang) {
  return Lang == LangESSL1 || Lang == LangESSL3 || Lang == LangESSL310 || Lang == LangESSL320;
}

// Leaves Out untouched when it answers false, so a caller must preset the variable or test the
// result.
bool Sarvoth::mdInt(const MDNode *N, unsigned I, uint64_t &Out) {
  if (!N || I >= N->getNumOperands())
    return false;
  const auto *V = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(I).get());
  const auto *CI = V ? dyn_cast<ConstantInt>(V->getValue()) : nullptr;
  // The test is on the value, not the type: an i128 holding 5 passes, while 2^64 needs 65 bits and
  // is refused, since getZExtValue cannot return it. Values are zero-extended, so an i32 of -1
  // reads as 4294967295.
  if (!CI || CI->getValue().getActiveBits() > 64)
    return false;
  Out = CI->getZExtValue();
  return true;
}

// The result points into the MDString and is not a copy. A missing operand and an empty string
// look the same to the caller.
StringRef Sarvoth::mdString(const MDNode *N, unsigned I) {
  if (!N || I >= N->getNumOperands())
    return StringRef();
  const auto *S = dyn_cast_or_null<MDString>(N->getOperand(I).get());
  return S ? S->getString() : StringRef();
}

const MDNode *Sarvoth::mdNode(const MDNode *N, unsigned I) {
  if (!N || I >= N->getNumOperands())
    return nullptr;
  return dyn_cast_or_null<MDNode>(N->getOperand(I).get());
}

// Casts are not looked through: a function wrapped in a constant expression gives null.
const Function *Sarvoth::mdFunction(const MDNode *N, unsigned I) {
  if (!N || I >= N->getNumOperands())
    return nullptr;
  const auto *V = dyn_cast_or_null<ValueAsMetadata>(N->getOperand(I).get());
  return V ? dyn_cast<Function>(V->getValue()) : nullptr;
}

// TM is cast without a check, so it must be a SarvothTargetMachine. The named lists are looked up
// here once and stay null when the module lacks them, which later code uses as a presence test.
ProgramInfoContext::ProgramInfoContext(SarvothQVB2Builder &Builder, cmpbe_mempool &Pool, const Module &M,
                                       const TargetMachine &TM, const SymbolTableMD &Symbols)
    : Builder(Builder), Pool(Pool), M(M), TM(TM),
      ST(*static_cast<const SarvothTargetMachine &>(TM).getSubtargetImpl()),
      Ctx(Builder.getAssembler().getContext()), Symbols(Symbols),
      VertexPieces(M.getNamedMetadata("vertex.shader.pieces")), TlsSize(M.getNamedMetadata("sarvoth.tls_size")),
      ImageSamplerIndices(M.getNamedMetadata("sarvoth.set.imagesampler.index")),
      YUVTexelFetch(M.getNamedMetadata("sarvoth.tqax.8343.yuv.texel.fetch")),
      PrimaryShaderWait(M.getNamedMetadata("sarvoth.primary.shader.wait")),
      VaryingPreload(M.getNamedMetadata("sarvoth.varying.preload")) {}

// The size leaves out the terminator: "abc" takes four pool bytes and reports 3. The last byte is
// never written here, as alloc hands out zeroed memory. When the pool is exhausted the result is
// an empty chunk and Failed is set.
cmpbe_chunk_STRI ProgramInfoContext::copyString(StringRef S) {
  cmpbe_chunk_STRI Out{};
  auto *Bytes = alloc<uint8_t>(S.size() + 1);
  if (!Bytes)
    return Out;
  // An empty StringRef may hold a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!S.empty())
    std::memcpy(Bytes, S.data(), S.size());
  Out.size = uint32_t(S.size());
  Out.data = Bytes;
  return Out;
}

// Does not stop the build: callers go on or return by themselves, so one run can report several
// errors before the tree is dropped.
void ProgramInfoContext::error(const Twine &Message) {
  Failed = true;
  Ctx.reportError(SMLoc(), Message);
}

uint64_t ProgramInfoContext::tuInt(StringRef Key) const { return Symbols.getInt(Key); }
bool ProgramInfoContext::tuBool(StringRef Key) const { return Symbols.getBool(Key); }
StringRef ProgramInfoContext::tuString(StringRef Key) const { return Symbols.getString(Key); }

// The product is the part above the low 16 bits: 0xd0001 gives product 13, core 12, major 0 and
// minor 1. Low parts other than those tested give 0 for both major and minor. Out is untouched for
// an unsupported product.
bool Sarvoth::decodeHardwareVersion(uint64_t HwVer, cmpbe_chunk_VEHW &Out) {
  uint64_t Product = HwVer >> 16;
  if (Product < 12 || Product > 17)
    return false;
  Out.core = cmpbe_chunk_VEHW_core(Product - 1);
  Out.major = HwVer == 0xd0100 ? 1 : 0;
  Out.minor = HwVer == 0xd0001 || HwVer == 0xe0001 ? 1 : 0;
  return true;
}

/// Name of the "symbols" entry held by operand I of N.
static StringRef symbolEntryName(const MDNode *N, unsigned I) { return mdString(mdNode(N, I), 0); }

static void readIndexList(ProgramInfoContext &C, StringRef ListName, StringMap<uint32_t> &Map, bool Nested) {
  const NamedMDNode *List = C.M.getNamedMetadata(ListName);
  if (!List)
    return;
  for (const MDNode *Entry : List->operands()) {
    // {node holding a symbol entry, index}: the symbol entry is operand 0
    // of the node.
    StringRef Name = Nested ? mdString(mdNode(mdNode(Entry, 0), 0), 0) : symbolEntryName(Entry, 0);
    // When operand 0 is the symbol entry itself, its first operand is a string and the nested
    // lookup finds no name, so the flat form is tried.
    if (Nested && Name.empty())
      Name = symbolEntryName(Entry, 0);
    uint64_t Index;
    if (Name.empty() || !mdInt(Entry, 1, Index))
      continue;
    // A name listed twice keeps the index of its last entry.
    Map[Name] = uint32_t(Index);
  }
}

static void readMaps(ProgramInfoContext &C) {
  readIndexList(C, "sarvoth.set.attribute.index", C.AttributeIndex, true);
  // The three lists share one map, so a name found in several of them ends with the index from the
  // last list read.
  for (StringRef List : {"sarvoth.set.image.index", "sarvoth.set.imagesampler.index", "sarvoth.set.sampler.index"})
    readIndexList(C, List, C.ImageIndex, true);
  if (const NamedMDNode *List = C.M.getNamedMetadata("sarvoth.set.uniform.buffer.offset"))
    for (const MDNode *Entry : List->operands()) {
      StringRef Name = symbolEntryName(Entry, 0);
      uint64_t Offset, Buffer;
      // The buffer number goes above the low 16 bits: offset 0x40 in buffer 2 becomes 0x20040. The
      // two are added, so the offset has to stay below 0x10000.
      if (!Name.empty() && mdInt(Entry, 1, Offset) && mdInt(Entry, 2, Buffer))
        C.UniformOffset[Name] = uint32_t(Offset + (Buffer << 16));
    }
  if (const NamedMDNode *List = C.M.getNamedMetadata("sarvoth.set.fau.ram.offset"))
    for (const MDNode *Entry : List->operands()) {
      StringRef Name = symbolEntryName(Entry, 0);
      uint64_t Uniform, Size, Register;
      if (Name.empty() || !mdInt(Entry, 1, Uniform) || !mdInt(Entry, 2, Size) || !mdInt(Entry, 3, Register))
        continue;
      // A name may be listed several times, and each complete entry adds one more location in list
      // order.
      C.FAURAMLocations[Name].push_back({0, uint16_t(Uniform), uint16_t(Register), uint16_t(Size)});
    }
  if (const NamedMDNode *List = C.M.getNamedMetadata("sarvoth.set.needs.uniform.buffer.memory"))
    for (const MDNode *Entry : List->operands()) {
      StringRef Name = mdString(Entry, 0);
      if (!Name.empty())
        C.UniformBufferMemoryNames[Name] = true;
    }
}

// Bits are reused between stages: 11 serves both the fragment position and workgroup id 2. A mask
// is therefore meaningful only for features of one stage, which the callers of preloadMask choose.
static void fillPreloadTable(ProgramInfoContext &C) {
  using Row = std::pair<unsigned, uint16_t>;
  static const Row Fixed[] = {
      {FeatureFragmentPosition, 11}, {FeatureGlobalId0, 12},    {FeatureGlobalId1, 13},
      {FeatureGlobalId2, 14},        {FeatureLocalId01, 7},     {FeatureLocalId2f, 8},
      {FeaturePrimitiveId, 9},       {FeatureRasterizerCoverage, 13}, {FeatureWorkgroupId0, 9},
      {FeatureWorkgroupId1, 10},     {FeatureWorkgroupId2, 11}, {FeaturePrimitiveFlags, 10},
  };
  // NoPreloadBit: the feature has an entry that sets no bit. Without an
  // entry, a set feature is an error.
  static const Row Malloced[] = {
      {FeatureProgramCounter, 15}, {FeatureInstanceIndex, 13}, {FeatureVertexIndex, 12}, {FeatureInternalVertexId, 11}};
  static const Row Plain[] = {{FeatureProgramCounter, 6},         {FeatureInstanceIndex, 14},
                              {FeatureVertexIndex, 13},           {FeatureInternalVertexId, ProgramInfoContext::NoPreloadBit},
                              {FeaturePositionResultPointerHigh, 11}, {FeaturePositionResultPointerLow, 10}};
  for (const Row &R : Fixed)
    C.PreloadBits.insert(R);
  // The first table has no rows for the position result pointers, so asking preloadMask for them
  // on such a subtarget is an error if the function has the feature.
  for (const Row &R : C.ST.hasMallocedidvs() ? makeArrayRef(Malloced) : makeArrayRef(Plain))
    C.PreloadBits.insert(R);
}

cmpbe_chunk_QVB2 *Sarvoth::buildProgramInfo(SarvothQVB2Builder &Builder, const Module &M, const TargetMachine &TM,
                                            cmpbe_mempool &Pool) {
  // Symbols and C end with this call. Work deferred to the builder must capture pool memory, never
  // the context.
  SymbolTableMD Symbols(M);
  ProgramInfoContext C(Builder, Pool, M, TM, Symbols);
  C.Language = C.tuInt("shader_lang");
  fillPreloadTable(C);
  cmpbe_chunk_QVB2 *Root = buildShaderDescriptor(C);
  // Root can be non-null here although a later step failed, so the flag decides and a partial tree
  // is not handed out.
  if (C.Failed)
    return nullptr;
  return Root;
}

// Out is written only on success; a key that is present but cannot be read counts as absent.
static bool decodeHex(ProgramInfoContext &C, StringRef Key, cmpbe_chunk_STRI &Out) {
  if (!C.Symbols.hasKey(Key))
    return false;
  uint32_t Count = 0;
  const uint8_t *Bytes = C.Symbols.readHexBytes(Key, Count, C.Pool);
  if (!Bytes)
    return false;
  Out.size = Count;
  Out.data = const_cast<uint8_t *>(Bytes);
  return true;
}

cmpbe_chunk_QVB2 *Sarvoth::buildShaderDescriptor(ProgramInfoContext &C) {
  readMaps(C);
  auto *Root = C.alloc<cmpbe_chunk_QVB2>();
  if (!Root)
    return nullptr;
  uint64_t HwVer = C.tuInt("hwver");
  if (!decodeHardwareVersion(HwVer, Root->vehw)) {
    C.error("unsupported GPU version " + Twine::utohexstr(HwVer) + " in \"hwver\"");
    return nullptr;
  }
  if (const NamedMDNode *Variants = C.M.getNamedMetadata("variants"))
    if (Variants->getNumOperands() != 0) {
      StringRef S = mdString(Variants->getOperand(0), 0);
      if (auto *V = C.alloc<cmpbe_chunk_STRI>())
        *V = C.string(S), Root->variants = V;
    }

  // Besides answering, this records the list in StageList, where buildExecutable later looks up
  // the pilot shader's index.
  auto Has = [&](StringRef Name) {
    const NamedMDNode *List = C.M.getNamedMetadata(Name);
    if (List)
      C.StageList = List;
    return List != nullptr;
  };
  // The order of the tests decides: a module with several stage lists gets only the first one
  // tested. The short circuit keeps StageList on "vertex.shaders" when the pieces list exists too.
  // With no list at all, no stage part is built and no error is raised.
  if (Has("vertex.shaders") || Has("vertex.shader.pieces")) {
    Root->cver = buildVertexInfo(C);
  } else if (Has("fragment.shaders")) {
    collectFragmentOutputs(C);
    Root->cfra = buildFragmentInfo(C);
  } else if (Has("opencl.kernels")) {
    Root->ccom = buildKernelInfo(C);
  } else if (Has("compute.shaders")) {
    Root->ccom = buildComputeInfo(C);
  } else if (Has("geometry.shaders")) {
    Root->cgeo = buildGeometryInfo(C);
  } else if (Has("tessellationControl.shaders")) {
    Root->ctsc = buildTessControlInfo(C);
  } else if (Has("tessellationEvaluation.shaders")) {
    Root->ctse = buildTessEvalInfo(C);
  } else if (Has("blend.shaders")) {
    Root->cble = buildBlendInfo(C);
  }

  cmpbe_chunk_STRI Source{};
  if (decodeHex(C, "shader_src", Source)) {
    if (auto *Ssrc = C.alloc<cmpbe_chunk_SSRC>()) {
      Ssrc->shader_src = Source;
      cmpbe_chunk_STRI Linked{};
      // The linked source is looked at only when "shader_src" was decoded, because it is stored in
      // the same chunk.
      if (decodeHex(C, "shader_src_lto", Linked))
        if ((Ssrc->linked_shader_src = C.alloc<cmpbe_chunk_STRI>()))
          *Ssrc->linked_shader_src = Linked;
      Root->ssrc = Ssrc;
    }
  }
  cmpbe_chunk_STRI D3ds{};
  if (decodeHex(C, "dx.d3ds", D3ds))
    if ((Root->d3ds = C.alloc<cmpbe_chunk_D3DS>()))
      Root->d3ds->size = D3ds.size, Root->d3ds->data = D3ds.data;
  return Root;
}
