//===- SarvothIRHelpers.cpp - IR helpers shared by the back end -----------===//

#include "SarvothIRHelpers.h"

#include "SarvothMachineFunctionInfo.h"
#include "SarvothTargetMachine.h"
#include "ShaderMetadata.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

// Answers the questions back-end passes ask about IR calls, constants and metadata, and builds
// texture calls and intrinsic declarations. Texture data follows one path: pack() folds the fields
// into a word, createTextureIntrinsicCall places it at argument 2, and getTextureDescriptorWord
// reads it back from there for the predicates on texture calls. Intrinsic identity goes through
// getIntrinsicIDOfCallee, which IntrinsicIDCache puts behind a map; that map is the one piece of
// state kept between calls. Unexpected shapes mostly yield false, zero or null, so callers can
// probe arbitrary IR.
bool llvm::isInNamedMDList(const Value *V, const NamedMDNode *List) {
  if (!List)
    return false;
  for (const MDNode *Node : List->operands()) {
    if (!Node || Node->getNumOperands() == 0)
      continue;
    // Values are compared by identity, so a function listed through a constant cast does not match
    // the bare function.
    if (const auto *VM = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get()))
      if (VM->getValue() == V)
        return true;
  }
  return false;
}

uint64_t llvm::getLow64Bits(const ConstantInt &C) {
  // An APInt keeps the bits above its width clear, so its first word is the
  // low 64 bits zero-extended whatever the width.
  return C.getValue().getRawData()[0];
}

TextureDescriptorWord TextureDescriptorFields::pack() const {
  // Nothing is masked, so an oversized value would spill into its neighbour's bits, and -1 is the
  // one negative index allowed. With no indices, operation 7, dimension 2 and level-of-detail mode
  // 6, the parts are 0x10, 0x400, 0x7000, 0x80000 and 0x600000, giving 0x687410.
  uint32_t Word = (Index0 == -1 ? TextureDescriptorWord::NoIndex : uint32_t(Index0)) |
                  (Index1 == -1 ? TextureDescriptorWord::NoIndex : uint32_t(Index1)) << 6 |
                  Operation << 12 | TexelOffset << 15 | Shadow << 16 | ArrayEnable << 17 |
                  Dimension << 18 | LodMode << 20 | ResultFormat << 24 | uint32_t(Flag28) << 28;
  return TextureDescriptorWord{Word};
}

/// Operand I of a call's arguments as an integer constant, or null.
static const ConstantInt *constantArgument(const CallBase &Call, unsigned I) {
  return I < Call.arg_size() ? dyn_cast<ConstantInt>(Call.getArgOperand(I)) : nullptr;
}

Optional<TextureDescriptorWord> llvm::getTextureDescriptorWord(const CallBase &Call) {
  const ConstantInt *Word = constantArgument(Call, 2);
  if (!Word)
    return None;
  return TextureDescriptorWord{uint32_t(getLow64Bits(*Word))};
}

CallInst *llvm::createTextureIntrinsicCall(IRBuilderBase &B, Module &M, ArrayRef<Value *> Operands,
                                           const Twine &Name, const TextureDescriptorFields &Fields) {
  assert(Operands.size() >= 2 && "a texture call takes two coordinates at least");
  TextureDescriptorWord Word = Fields.pack();
  // The word goes between the coordinates and the rest, so the caller's Operands[2] and
  // Operands[3] end up as arguments 3 and 4, where hasSmallSlots and packTexturePairWord look for
  // the slots.
  SmallVector<Value *, 8> Args{Operands[0], Operands[1], B.getInt32(Word.Word)};
  Args.append(Operands.begin() + 2, Operands.end());
  // The callee is chosen from the packed word, so it cannot disagree with the descriptor the call
  // carries: operation 7 with mode 7 takes texture_conv (7 & 5 is 5), with mode 6 it takes texture
  // (6 & 5 is 4).
  Function *Callee = gpuintr::getDeclaration(
      M, Word.needsConvergentForm() ? gpuintr::texture_conv : gpuintr::texture, {Fields.ResultType});
  assert(Callee && "a texture call returns floating-point values");
  // The call takes the builder's fpmath tag but none of its fast-math flags;
  // the guard gives the builder its flags back.
  IRBuilderBase::FastMathFlagGuard KeepFlags(B);
  B.clearFastMathFlags();
  return B.CreateCall(Callee->getFunctionType(), Callee, Args, Name);
}

// The index fields and flag 28 are not examined, so a call that uses table indices can still count
// as plain.
bool llvm::isPlain2DTextureCall(const CallBase &Call) {
  Optional<TextureDescriptorWord> W = getTextureDescriptorWord(Call);
  if (!W || Call.arg_size() > 5)
    return false;
  return W->operation() == 7 && W->dimension() == 2 && (W->lodMode() == 6 || W->lodMode() == 7) &&
         (W->resultFormat() == 0 || W->resultFormat() == 4) && !W->arrayEnable() && !W->shadow() &&
         !W->texelOffset();
}

// Operation, dimension, result format and the flags are not compared, so a caller that needs those
// equal must check them itself. Coordinates must be the very same values; equal but separately
// computed ones do not match.
bool llvm::areTextureCallsCompatible(const CallBase &A, const CallBase &B) {
  Optional<TextureDescriptorWord> WA = getTextureDescriptorWord(A), WB = getTextureDescriptorWord(B);
  if (!WA || !WB || WA->lodMode() != WB->lodMode())
    return false;
  const Function *F = A.getFunction();
  // A's function alone decides the shader stage for both calls.
  bool IsFragment = F && classifyShaderKind(*F) == Fragment;
  unsigned Lod = WA->lodMode();
  if ((IsFragment && Lod == 6) || (!IsFragment && Lod == 7))
    return false;
  // Both calls have a descriptor word, so both have their two coordinates.
  return WA->index0() == WB->index0() && WA->index1() == WB->index1() &&
         A.getArgOperand(0) == B.getArgOperand(0) && A.getArgOperand(1) == B.getArgOperand(1);
}

/// Whether operands 3 and 4 of a call are integer constants below 4.
static bool hasSmallSlots(const CallBase &Call) {
  for (unsigned I : {3u, 4u}) {
    const ConstantInt *Slot = constantArgument(Call, I);
    // The unsigned comparison uses the constant's full width, so -1 fails and a wide constant is
    // not accepted for its low bits.
    if (!Slot || Slot->getValue().uge(4))
      return false;
  }
  return true;
}

// Only the slots are tested; whether the two calls share coordinates is the separate question
// areTextureCallsCompatible answers.
bool llvm::canPairTextureCalls(const CallBase &A, const CallBase &B) {
  return hasSmallSlots(A) && hasSmallSlots(B);
}

uint32_t llvm::packTexturePairWord(const CallBase &A, const CallBase &B) {
  auto Slot = [](const CallBase &Call, unsigned I) {
    const ConstantInt *C = constantArgument(Call, I);
    // Without canPairTextureCalls first, a missing slot would read as 0 and slot 5 would be cut to
    // 1.
    return C ? uint32_t(getLow64Bits(*C) & 3) : 0u;
  };
  // A vector result counts by its element, so four halves give 16 and leave the bit clear.
  auto Is32Bit = [](const CallBase &Call) { return Call.getType()->getScalarSizeInBits() == 32; };
  // The order of A and B matters, since each has its own bits. Slots 1 and 2 for A, 3 and 0 for B,
  // give 0xe5 in the low bits; with both results 32-bit the whole word is 0xf9f000e5.
  return Slot(A, 3) | 1u << 2 | Slot(A, 4) << 4 | Slot(B, 3) << 6 | Slot(B, 4) << 8 |
         uint32_t(Is32Bit(B)) << 20 | 0xfu << 21 | uint32_t(Is32Bit(A)) << 27 | 0xfu << 28;
}

uint8_t llvm::getConstantByte0(const ConstantInt &C) { return uint8_t(getLow64Bits(C)); }

uint8_t llvm::getConstantByte1(const ConstantInt &C) { return uint8_t(getLow64Bits(C) >> 8); }

uint16_t llvm::getConstantLow16(const ConstantInt &C) { return uint16_t(getLow64Bits(C)); }

// 0xff000000 is the smallest 32-bit value whose top byte is all ones, so one comparison suffices.
// Bits above 31 are dropped first: 0x1ff123456 is tested as 0xff123456.
bool llvm::hasAllOnesTopByte(const ConstantInt &C) { return uint32_t(getLow64Bits(C)) >= 0xff000000u; }

void llvm::copyAAMetadata(const Instruction &From, Instruction &To) {
  // Setting a null node erases the kind, which keeps stale alias facts from surviving on To.
  // Metadata of other kinds stays as it was.
  for (unsigned Kind : {LLVMContext::MD_tbaa, LLVMContext::MD_alias_scope, LLVMContext::MD_noalias})
    To.setMetadata(Kind, From.getMetadata(Kind));
}

bool llvm::isVaryingModeIntrinsic(unsigned Id) {
  switch (Id) {
  case fext::gpuintr::ldvar_and:
  case fext::gpuintr::ldvar_center:
  case fext::gpuintr::ldvar_centroid:
  case fext::gpuintr::ldvar_explicit:
  case fext::gpuintr::ldvar_flat:
  case fext::gpuintr::ldvar_noperspective:
  case fext::gpuintr::ldvar_or:
  case fext::gpuintr::ldvar_perspective:
  case fext::gpuintr::ldvar_provoking:
  case fext::gpuintr::ldvar_sample:
    return true;
  default:
    return false;
  }
}

bool llvm::isGraphicsShaderLanguage(const Module &M) {
  const MDNode *Pairs = getTranslationUnitAttributes(M);
  // The node is a flat list of keys and values, so the second pair sits at operands 2 and 3. The
  // key is looked for in that position alone.
  if (!Pairs || Pairs->getNumOperands() < 4)
    return false;
  const auto *Key = dyn_cast<MDString>(Pairs->getOperand(2));
  if (!Key || Key->getString() != "shader_lang")
    return false;
  const auto *Lang = mdconst::dyn_extract_or_null<ConstantInt>(Pairs->getOperand(3));
  if (!Lang)
    return false;
  // Saturating instead of truncating keeps a wide value such as 2^32 + 1 from passing as 1; it
  // becomes UINT32_MAX and takes the default case.
  switch (uint32_t(Lang->getValue().getLimitedValue(UINT32_MAX))) {
  case 1:
  case 2:
  case 4:
  case 7:
  case 8:
    return true;
  default:
    return false;
  }
}

CallInst *llvm::findIntrinsicBase(Value *V, unsigned Intrinsic, int64_t &Offset) {
  using namespace PatternMatch;
  auto IsBase = [Intrinsic](Value *Candidate) -> CallInst * {
    auto *Call = dyn_cast<CallInst>(Candidate);
    return Call && fext::gpuintr::getIntrinsicID(*Call) == unsigned(Intrinsic) ? Call : nullptr;
  };
  // Set before any match, so Offset is defined even when the result is null.
  Offset = 0;
  Value *Inner;
  ConstantInt *C;
  if (CallInst *Call = IsBase(V))
    return Call;
  if (match(V, m_ZExt(m_Trunc(m_Value(Inner)))))
    return IsBase(Inner);
  if (match(V, m_And(m_Value(Inner), m_SpecificInt(0xffff))))
    return IsBase(Inner);
  // The constant must be the right-hand operand of the add. It is read as signed: adding i16
  // 0xffff yields Offset -1.
  if (match(V, m_Add(m_Value(Inner), m_ConstantInt(C))) ||
      match(V, m_ZExt(m_Add(m_Trunc(m_Value(Inner)), m_ConstantInt(C))))) {
    CallInst *Call = IsBase(Inner);
    // getSExtValue needs a value that fits 64 bits, so wider constants are refused, here and in
    // the result below.
    if (Call && C->getBitWidth() <= 64)
      Offset = C->getSExtValue();
    return Call && C->getBitWidth() <= 64 ? Call : nullptr;
  }
  return nullptr;
}

unsigned llvm::getIntrinsicIDOfCallee(const Function &F) {
  if (!F.getName().startswith("llvm."))
    return 0;
  if (unsigned Id = F.getIntrinsicID())
    return Id;
  // Reached only when LLVM does not know the name. A catalogue name declared with a different type
  // yields 0, just like an unknown name.
  gpuintr::ID Id = gpuintr::getIntrinsicID(F);
  return Id != gpuintr::NotGpuIntrinsic && gpuintr::isValidDeclaration(F) ? unsigned(Id) : 0;
}

unsigned IntrinsicIDCache::get(const Function &F) {
  // LLVM's identifiers are kept in the function; only the catalogue's are
  // worth remembering.
  if (!F.getName().startswith("llvm."))
    return 0;
  if (unsigned Id = F.getIntrinsicID())
    return Id;
  // A single lookup both finds and reserves the entry, and a result of 0 is remembered too. The
  // iterator stays valid because getIntrinsicIDOfCallee does not touch the map. Keys are bare
  // pointers, so call clear() before a deleted function's address can be reused.
  auto Inserted = IDs.try_emplace(&F, 0);
  if (Inserted.second)
    Inserted.first->second = getIntrinsicIDOfCallee(F);
  return Inserted.first->second;
}

unsigned IntrinsicIDCache::get(const CallBase &Call) {
  const Function *Callee = Call.getCalledFunction();
  return Callee ? get(*Callee) : 0;
}

Function *llvm::getIntrinsicDeclarationOfType(Module &M, unsigned Id, FunctionType *FT) {
  if (gpuintr::isGpuIntrinsic(Id)) {
    SmallVector<Type *, 3> Overloads;
    if (!gpuintr::matchSignature(gpuintr::ID(Id), FT, Overloads))
      return nullptr;
    Function *F = gpuintr::getDeclaration(M, gpuintr::ID(Id), Overloads);
    // The type is checked again because the declaration obtained for the name need not have type
    // FT.
    return F && F->getFunctionType() == FT ? F : nullptr;
  }
  if (Id == Intrinsic::not_intrinsic || Id >= Intrinsic::num_intrinsics)
    return nullptr;
  SmallVector<Intrinsic::IITDescriptor, 8> Table;
  Intrinsic::getIntrinsicInfoTableEntries(Intrinsic::ID(Id), Table);
  ArrayRef<Intrinsic::IITDescriptor> Rest = Table;
  SmallVector<Type *, 4> Overloads;
  // Matching the signature consumes descriptors from Rest, and the vararg check inspects what is
  // left, so the two must run in this order. Both calls work from FT alone, before the module is
  // touched.
  if (Intrinsic::matchIntrinsicSignature(FT, Rest, Overloads) != Intrinsic::MatchIntrinsicTypes_Match ||
      Intrinsic::matchIntrinsicVarArg(FT->isVarArg(), Rest))
    return nullptr;
  // Intrinsic::getDeclaration cannot take a name another global holds.
  const std::string Name = Intrinsic::isOverloaded(Intrinsic::ID(Id))
                               ? Intrinsic::getName(Intrinsic::ID(Id), Overloads, &M, FT)
                               : Intrinsic::getName(Intrinsic::ID(Id)).str();
  if (const GlobalValue *Existing = M.getNamedValue(Name))
    return isa<Function>(Existing) && cast<Function>(Existing)->getFunctionType() == FT
               ? const_cast<Function *>(cast<Function>(Existing))
               : nullptr;
  Function *F = Intrinsic::getDeclaration(&M, Intrinsic::ID(Id), Overloads);
  return F->getFunctionType() == FT ? F : nullptr;
}

const SarvothSubtarget *llvm::findSarvothSubtarget(const Pass &P, const SarvothTargetMachine *TM) {
  if (TM)
    return TM->getSubtargetImpl();
  // Created by name, as LLVM's own IR passes are under llc: the machine of
  // the pass configuration, when it is one of ours.
  auto *Config = P.getAnalysisIfAvailable<TargetPassConfig>();
  if (!Config)
    return nullptr;
  auto &Machine = Config->getTM<TargetMachine>();
  const Target *T = &Machine.getTarget();
  // The cast below is unchecked, so the machine must first be shown to belong to one of the two
  // registered targets; under another target it would be an unrelated class.
  if (T != &getTheSarvothTarget() && T != &getTheSarvoth32Target())
    return nullptr;
  return static_cast<SarvothTargetMachine &>(Machine).getSubtargetImpl();
}
