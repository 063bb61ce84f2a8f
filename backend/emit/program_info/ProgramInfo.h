//===- ProgramInfo.h - Program information of a QVB2 binary -----*- C++ -*-===//
//
// Builds the chunk tree of a QVB2 binary from the module's metadata once
// every function was emitted: the GPU, the stage and its executables, the
// symbol tables and the stage's own parameters. What only assembly knows
// (code bytes, data offsets, relocations, fix-ups, return addresses) is
// registered as deferred fills with the builder.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_PROGRAMINFO_PROGRAMINFO_H
#define SARVOTH_EMIT_PROGRAMINFO_PROGRAMINFO_H

#include "cmpbe_chunk.h"
#include "cmpbe_mempool.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <map>
#include <vector>

namespace llvm {
class Constant;
class DataLayout;
class Function;
class MCContext;
class MDNode;
class Module;
class NamedMDNode;
class SarvothQVB2Builder;
class SarvothSubtarget;
class SymbolMD;
class SymbolTableMD;
class TargetMachine;

namespace Sarvoth {

/// "shader_lang" values, the container's language enumeration.
enum ShaderLanguage : uint32_t {
  LangInvalid = 0,
  LangESSL1 = 1,
  LangESSL3 = 2,
  LangOpenCL = 3,
  LangESSL310 = 4,
  LangOpenCL2 = 5,
  LangHLSL = 6,
  LangSPIRV = 7,
  LangESSL320 = 8,
};

bool isOpenCLLanguage(uint64_t Lang);
bool isESSLLanguage(uint64_t Lang);

/// Stage kinds of the common stage part.
enum StageKind : unsigned {
  StageVertex = 0,
  StageFragment = 1,
  StageCompute = 2,
  StageTessControl = 3,
  StageTessEval = 4,
  StageGeometry = 5,
};

/// The working record of one program-information build.
struct ProgramInfoContext {
  SarvothQVB2Builder &Builder;
  cmpbe_mempool &Pool;
  const Module &M;
  const TargetMachine &TM;
  const SarvothSubtarget &ST;
  MCContext &Ctx;
  const NamedMDNode *StageList = nullptr;
  const SymbolTableMD &Symbols;
  StringMap<uint32_t> AttributeIndex;
  StringMap<uint32_t> ImageIndex;
  StringMap<uint32_t> UniformOffset;
  StringMap<std::vector<cmpbe_chunk_RLOC>> FAURAMLocations;
  /// "sarvoth.set.needs.uniform.buffer.memory" names.
  StringMap<bool> UniformBufferMemoryNames;
  /// Fragment outputs by location.
  const SymbolMD *OutputSymbols[8] = {};
  const cmpbe_chunk_TYPE *OutputTypes[8] = {};
  unsigned OutputCount = 0;
  uint64_t Language = 0;
  /// Feature number to register bit of the preload masks (r48 + bit).
  std::map<unsigned, uint16_t> PreloadBits;
  static constexpr uint16_t NoPreloadBit = 0xffff;
  /// Set by the first failure that makes the tree unusable.
  bool Failed = false;

  /// Module-level lists every executable reads, looked up once; null when
  /// the module has none.
  const NamedMDNode *VertexPieces = nullptr;
  const NamedMDNode *TlsSize = nullptr;
  const NamedMDNode *ImageSamplerIndices = nullptr;
  const NamedMDNode *YUVTexelFetch = nullptr;
  const NamedMDNode *PrimaryShaderWait = nullptr;
  const NamedMDNode *VaryingPreload = nullptr;

  ProgramInfoContext(SarvothQVB2Builder &Builder, cmpbe_mempool &Pool, const Module &M, const TargetMachine &TM,
                     const SymbolTableMD &Symbols);

  /// Zeroed pool memory for N records of T; null (and Failed) when the pool
  /// is exhausted.
  template <typename T> T *alloc(size_t N = 1) {
    if (N == 0)
      return nullptr;
    void *P = cmpbe_mempool_alloc(&Pool, sizeof(T) * N);
    if (!P)
      Failed = true;
    return static_cast<T *>(P);
  }
  /// A pool copy of S, NUL-terminated.
  cmpbe_chunk_STRI copyString(StringRef S);
  /// A string chunk over S's bytes (pool copy, so that it is terminated).
  cmpbe_chunk_STRI string(StringRef S) { return copyString(S); }
  /// Reports a compile error through the MC context.
  void error(const Twine &Message);

  /// A "tu.attribs" value.
  uint64_t tuInt(StringRef Key) const;
  bool tuBool(StringRef Key) const;
  StringRef tuString(StringRef Key) const;
};

/// Builds the program information of M: the root chunk, or null (after a
/// compile error) when none can be built.
cmpbe_chunk_QVB2 *buildProgramInfo(SarvothQVB2Builder &Builder, const Module &M, const TargetMachine &TM,
                                   cmpbe_mempool &Pool);
cmpbe_chunk_QVB2 *buildShaderDescriptor(ProgramInfoContext &C);

/// The GPU of a "hwver" value; false for an unsupported product.
bool decodeHardwareVersion(uint64_t HwVer, cmpbe_chunk_VEHW &Out);

// Metadata operand readers: each answers false (or null) for an operand that
// is missing or of another kind.
bool mdInt(const MDNode *N, unsigned I, uint64_t &Out);
StringRef mdString(const MDNode *N, unsigned I);
const MDNode *mdNode(const MDNode *N, unsigned I);
const Function *mdFunction(const MDNode *N, unsigned I);

// Symbol tables and uniform-buffer sizes.
bool buildSymbolTable(ProgramInfoContext &C, cmpbe_chunk_SSYM &Table, unsigned TableKind, uint64_t Class,
                      bool *SeenSemantics);
bool buildUniformBufferSizes(ProgramInfoContext &C, cmpbe_chunk_UBUF &Sizes);
/// Writes C in the layout's memory image at Dest (of Size bytes) and
/// returns the bytes written; the offsets of pointers are appended to
/// Relocations.
uint64_t writeConstantBytes(const Constant *C, const DataLayout &DL, uint8_t *Dest, uint64_t Size,
                            std::vector<uint32_t> &Relocations, uint64_t Position);

// The common stage part, executables and shader headers.
void buildStageCommon(ProgramInfoContext &C, cmpbe_chunk_CMMN &Common, const NamedMDNode &Entries,
                      StageKind Kind);
void buildExecutable(ProgramInfoContext &C, cmpbe_chunk_EBIN &Exe, const Function &F, unsigned Kind,
                     uint32_t RtNum);
void buildShaderHeader(ProgramInfoContext &C, cmpbe_chunk_FSHA &Header, const Function &F);
uint16_t preloadMask(ProgramInfoContext &C, const Function &F, ArrayRef<unsigned> Features);
/// The preload mask of a vertex executable.
uint16_t vertexPreloadMask(ProgramInfoContext &C, const Function &F);
/// True when Code is the 128-byte pattern of a shader that does nothing.
bool isEmptyCodePattern(ArrayRef<uint8_t> Code);

// Stage builders.
cmpbe_chunk_CVER *buildVertexInfo(ProgramInfoContext &C);
void collectFragmentOutputs(ProgramInfoContext &C);
cmpbe_chunk_CFRA *buildFragmentInfo(ProgramInfoContext &C);
void buildFragmentSpecifics(ProgramInfoContext &C, cmpbe_chunk_SVTX &Svtx, const Function &F);
cmpbe_chunk_CCOM *buildKernelInfo(ProgramInfoContext &C);
cmpbe_chunk_CCOM *buildComputeInfo(ProgramInfoContext &C);
cmpbe_chunk_CTSC *buildTessControlInfo(ProgramInfoContext &C);
cmpbe_chunk_CTSE *buildTessEvalInfo(ProgramInfoContext &C);
cmpbe_chunk_CGEO *buildGeometryInfo(ProgramInfoContext &C);
cmpbe_chunk_CBLE *buildBlendInfo(ProgramInfoContext &C);

} // namespace Sarvoth
} // namespace llvm

#endif
