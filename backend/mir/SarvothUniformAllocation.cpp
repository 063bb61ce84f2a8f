//===- SarvothUniformAllocation.cpp - Uniform buffers and FAU RAM ---------===//
//
// Decides where every uniform of the module lives: its byte offset in a
// uniform buffer, and which of its bytes are copied into FAU RAM, the memory
// of 64-bit words instructions read directly. The buffer intrinsics become
// constants, loads whose bytes went to FAU RAM become reads of FAU words, and
// four named lists record the layout for the FAU-RAM allocator and the code
// emitter.
//
// A module compiled from OpenCL C brings no lists and is laid out here; a
// module translated from the shader IR may bring a buffer list, an FAU list
// or both, which are then kept and completed.
//
// Everything this pass reads comes from a program: symbols, sizes, counts
// and given lists are checked first, and a module that does not fit what
// the pass handles is a build error with nothing changed.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"
#include "SarvothOptions.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

#define DEBUG_TYPE "SarvothUniformAllocation"

namespace {

// FAU addresses in this pass are byte addresses: the quotient by this size is the index of a word,
// the remainder the byte within it. Address 20, for example, is byte 4 of word 2.
constexpr uint64_t FAUWordSize = 8;
constexpr uint64_t MaxUniformBufferSize = 0x10000;
// Stored in a placement's Offset once the buffer entry of its symbol is written, so the real
// offset is gone from then on. Whatever needs that offset has to run earlier.
constexpr uint32_t WrittenMarker = 0xFFFFFFFF;
// Index of the operand in the viewport symbol's metadata node that holds its size in bytes.
constexpr unsigned ViewportSizeOperand = 12;
constexpr const char *ViewportSymbolName = "gl_vesk_ViewportTransform";

// Where a symbol starts: a byte offset inside the uniform buffer with the given index. The default
// is offset 0 of buffer 0.
struct UniformBufferPlacement {
  uint32_t Offset = 0;
  uint32_t BufferIndex = 0;
};

// One load of a uniform at a constant offset. The first load of a group acts as its leader and
// carries the size of the whole group, while the others hang off it as Aliases or Members.
struct UniformAccess {
  unsigned Id;
  MDNode *Symbol;
  CallInst *Load;
  // Bytes this load reads. It stays fixed, and the rewriting uses it rather than Size, because
  // Size grows in a leader as its group takes in more loads.
  uint64_t AccessSize;
  uint64_t Size;
  uint64_t Offset;
  uint64_t Granularity;
  /// A member's distance from its leader until the group is placed, then
  /// its FAU byte address.
  uint64_t FAUAddress = 0;
  uint64_t Address; ///< placement offset + Offset
  // Loads starting at the same buffer address as this leader. None is larger than the leader,
  // because the queue puts the larger access first.
  SmallVector<UniformAccess *, 2> Aliases;
  // Loads starting after the leader but inside the range the group had covered so far.
  SmallVector<UniformAccess *, 4> Members;
};

/// A group leader in the group queue, with the keys it had when queued.
struct QueuedGroup {
  // The keys are copies because formGroups queues a leader before the group has grown, and the
  // growth must not change the sort order.
  uint64_t Granularity;
  uint64_t Size;
  unsigned Id;
  UniformAccess *Leader;
};

// One entry of a given FAU list, with its start turned into an address within the buffer so that
// it compares directly with UniformAccess::Address.
struct FAURange {
  uint64_t Start; ///< placement offset + offset within the symbol
  uint64_t Size;
  uint64_t FAUAddress;
};

// A stretch of one load that comes from a single source, either FAU RAM or buffer memory. The
// segments of a load are in address order and together cover it.
struct AccessSegment {
  bool InFAU;
  uint64_t Offset; ///< within the symbol for a buffer chunk, FAU address otherwise
  uint64_t Length;
};

// Selects offset calls by whether their symbol is in FAUSymbols, so that symbols with given FAU
// ranges and the remaining ones can be handled in two separate rounds.
enum class CollectMode { All, FAUSymbols, OtherSymbols };

class SarvothUniformAllocation : public ModulePass {
public:
  static char ID;

  SarvothUniformAllocation() : ModulePass(ID) {
    initializeSarvothUniformAllocationPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Uniform Allocation"; }
  bool runOnModule(Module &M) override;

private:
  // Checking the program's input.
  bool checkInput();
  bool error(const Twine &Message);

  // Layout of the uniform buffers.
  MDNode *findViewportTransformSymbol() const;
  void placeViewportTransform(MDNode *Symbol);
  uint64_t placeYUVTransforms(uint64_t Address);
  uint64_t getFAUListEnd() const;
  void writePreallocBound(uint64_t Bound);
  void assignBufferLayout(uint64_t Start);
  void readBufferLayout();
  void resolveBufferIntrinsics(bool Write);
  void listBufferMemorySymbols();
  void writeBufferEntry(MDNode *Symbol);

  // FAU RAM.
  void collectAccesses(CollectMode Mode);
  void promoteToFAU(uint64_t Start);
  void formGroups();
  void placeGroups(uint64_t Start);
  void rewritePlacedGroups();
  void matchExistingFAURanges();
  void rewriteFromFAU(UniformAccess &A);
  MapVector<Instruction *, SmallVector<Instruction *, 2>> groupUsesByInsertPoint(CallInst &Load) const;
  SmallVector<Value *, 4> readFAURange(IRBuilder<> &B, Type *E, uint64_t Address, uint64_t Length);
  Value *combinePieces(IRBuilder<> &B, ArrayRef<Value *> Pieces, Type *T) const;
  void rewriteMixed(UniformAccess &A, ArrayRef<AccessSegment> Segments);
  Value *createBufferLoad(IRBuilder<> &B, Type *A, uint32_t BufferIndex, uint64_t Offset);

  // The lookup adds a zero placement for a symbol that has none, so it cannot fail. Because it may
  // insert, it can also invalidate a reference returned by an earlier call.
  UniformBufferPlacement &placement(MDNode *Symbol) { return Placements[Symbol]; }
  MDNode *tuple(MDNode *Symbol, ArrayRef<uint64_t> Values) const;
  static MDNode *symbolOf(const CallBase &Call);
  void collectCalls(gpuintr::ID Id, SmallVectorImpl<CallInst *> &Calls) const;

  Module *M = nullptr;
  LLVMContext *Ctx = nullptr;
  IntegerType *I32 = nullptr;
  IntegerType *I64 = nullptr;
  // These three read a 64-bit FAU word, its low 32 bits and its high 32 bits; the argument is the
  // word index, not a byte address.
  Function *LegacyGetUniform = nullptr;
  Function *LegacyGetUniformLow = nullptr;
  Function *LegacyGetUniformHigh = nullptr;
  NamedMDNode *UBList = nullptr;
  NamedMDNode *FAUList = nullptr;
  SmallVector<CallInst *, 16> OffsetCalls;
  SmallVector<CallInst *, 4> BufferOfCalls;
  SmallVector<CallInst *, 16> DefaultBufferCalls;
  DenseMap<MDNode *, UniformBufferPlacement> Placements;
  /// The accesses of each buffer, by index.
  std::map<uint32_t, std::vector<std::unique_ptr<UniformAccess>>> BufferQueues;
  // This queue, PlacedGroups and the Aliases and Members lists hold plain pointers to accesses
  // owned by BufferQueues, and must not be followed once BufferQueues is cleared.
  std::vector<QueuedGroup> GroupQueue;
  std::vector<UniformAccess *> PlacedGroups;
  // Filled only when an FAU list with entries comes without a buffer list; it holds the symbols of
  // the entries that were kept.
  DenseSet<MDNode *> FAUSymbols;
  unsigned NextAccessId = 0;
  // Buffer load declarations by result type: index 1 is for integer elements, index 0 for the
  // others.
  DenseMap<Type *, Function *> LoadDeclarations[2];
};
} // namespace

char SarvothUniformAllocation::ID = 0;

INITIALIZE_PASS(SarvothUniformAllocation, DEBUG_TYPE, "Uniform Allocation", false, false)

ModulePass *llvm::createSarvothUniformAllocationPass() { return new SarvothUniformAllocation(); }

//===----------------------------------------------------------------------===//
// Helpers
//===----------------------------------------------------------------------===//

static uint64_t lowWord(const ConstantInt *C) { return C->getValue().zextOrTrunc(32).getZExtValue(); }

/// The integer at operand I of N, or null.
static const ConstantInt *intOperand(const MDNode &N, unsigned I) {
  // Covers an index past the end, an empty operand and an operand that is not an integer, so
  // callers have a single null check to make.
  if (I >= N.getNumOperands())
    return nullptr;
  return mdconst::dyn_extract_or_null<ConstantInt>(N.getOperand(I));
}

/// The symbol node a call passes as its first argument, or null.
MDNode *SarvothUniformAllocation::symbolOf(const CallBase &Call) {
  if (Call.arg_size() == 0)
    return nullptr;
  if (const auto *MV = dyn_cast<MetadataAsValue>(Call.getArgOperand(0)))
    return dyn_cast<MDNode>(MV->getMetadata());
  return nullptr;
}

MDNode *SarvothUniformAllocation::tuple(MDNode *Symbol, ArrayRef<uint64_t> Values) const {
  SmallVector<Metadata *, 4> Ops;
  // A null Symbol gives a node of integers only, the form writePreallocBound uses.
  if (Symbol)
    Ops.push_back(Symbol);
  for (uint64_t V : Values)
    Ops.push_back(ConstantAsMetadata::get(ConstantInt::get(I32, V)));
  return MDTuple::get(*Ctx, Ops);
}

/// The calls of every declaration of the intrinsic, in module order of the
/// declarations and use-list order within one.
void SarvothUniformAllocation::collectCalls(gpuintr::ID Id, SmallVectorImpl<CallInst *> &Calls) const {
  for (Function &F : *M) {
    // An overloaded intrinsic can have several declarations in one module, one for each type, so
    // the search does not stop at the first match.
    if (!F.isDeclaration() || gpuintr::getIntrinsicID(F) != Id)
      continue;
    // The comparison with the called function leaves out calls that merely pass the declaration as
    // an argument.
    for (User *U : F.users())
      if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledFunction() == &F)
        Calls.push_back(Call);
  }
}

// Returns false so that a check can report and fail in one return statement.
bool SarvothUniformAllocation::error(const Twine &Message) {
  Sarvoth::reportLayoutError(*Ctx, "uniform allocation: " + Message);
  return false;
}

//===----------------------------------------------------------------------===//
// Run
//===----------------------------------------------------------------------===//

bool SarvothUniformAllocation::runOnModule(Module &Mod) {
  // One pass object may run on several modules, and the maps are keyed by metadata nodes and
  // types, so state from an earlier run is dropped before anything else.
  M = &Mod;
  Ctx = &Mod.getContext();
  I32 = Type::getInt32Ty(*Ctx);
  I64 = Type::getInt64Ty(*Ctx);
  OffsetCalls.clear();
  BufferOfCalls.clear();
  DefaultBufferCalls.clear();
  Placements.clear();
  BufferQueues.clear();
  GroupQueue.clear();
  PlacedGroups.clear();
  FAUSymbols.clear();
  NextAccessId = 0;
  LoadDeclarations[0].clear();
  LoadDeclarations[1].clear();

  UBList = Mod.getNamedMetadata("sarvoth.set.uniform.buffer.offset");
  FAUList = Mod.getNamedMetadata("sarvoth.set.fau.ram.offset");
  collectCalls(gpuintr::get_uniform_buffer_offset, OffsetCalls);
  collectCalls(gpuintr::get_buffer_of, BufferOfCalls);
  collectCalls(gpuintr::default_uniform_buffer, DefaultBufferCalls);
  // This stands before the first getDeclaration and getOrInsertNamedMetadata, since both can add
  // to the module and a rejected module has to stay as it was. Later code relies on these checks
  // and casts without testing again.
  if (!checkInput())
    return false;

  gpuintr::getDeclaration(Mod, gpuintr::get_uniform_buffer_offset, {I32});
  gpuintr::getDeclaration(Mod, gpuintr::get_buffer_of);
  gpuintr::getDeclaration(Mod, gpuintr::default_uniform_buffer);
  LegacyGetUniform = gpuintr::getDeclaration(Mod, gpuintr::legacy_get_uniform);
  LegacyGetUniformLow = gpuintr::getDeclaration(Mod, gpuintr::legacy_get_uniform_low);
  LegacyGetUniformHigh = gpuintr::getDeclaration(Mod, gpuintr::legacy_get_uniform_high);

  MDNode *Viewport = findViewportTransformSymbol();
  // The branches share one order: placements first, since collectAccesses computes buffer
  // addresses from them; then the loads; and resolveBufferIntrinsics last, because it replaces the
  // offset calls with constants and so cuts the use chains that collectAccesses follows.
  if (!UBList && !FAUList) {
    UBList = Mod.getOrInsertNamedMetadata("sarvoth.set.uniform.buffer.offset");
    FAUList = Mod.getOrInsertNamedMetadata("sarvoth.set.fau.ram.offset");
    // The FAU list has just been created and is still empty, so the bound recorded here is 0. The
    // YUV entries added below do not count towards it.
    writePreallocBound(getFAUListEnd());
    const uint64_t ViewportSize = Viewport ? lowWord(intOperand(*Viewport, ViewportSizeOperand)) : 0;
    // The YUV matrices follow the viewport transform in FAU RAM, and the groups start after them.
    // In the buffer only the viewport's bytes are set aside, which is why assignBufferLayout gets
    // ViewportSize and not FirstFree.
    const uint64_t FirstFree = placeYUVTransforms(ViewportSize);
    assignBufferLayout(ViewportSize);
    collectAccesses(CollectMode::All);
    promoteToFAU(FirstFree);
    resolveBufferIntrinsics(/*Write=*/true);
  } else if (UBList && !FAUList) {
    // The buffer layout is given, so it is read and no entries are written for it; just the FAU
    // side is worked out here.
    FAUList = Mod.getOrInsertNamedMetadata("sarvoth.set.fau.ram.offset");
    writePreallocBound(0);
    readBufferLayout();
    collectAccesses(CollectMode::All);
    promoteToFAU(0);
    resolveBufferIntrinsics(/*Write=*/false);
  } else if (!UBList && FAUList->getNumOperands() != 0) {
    UBList = Mod.getOrInsertNamedMetadata("sarvoth.set.uniform.buffer.offset");
    assignBufferLayout(0);
    // Taken before entries are dropped, so new groups start above every given range, including
    // those of symbols that are removed below.
    const uint64_t Bound = getFAUListEnd();
    writePreallocBound(Bound);
    // Entries of uniforms the code no longer names go.
    DenseSet<const MDNode *> Named;
    // A symbol counts as named if any call in a function body passes it as a metadata argument,
    // whichever function is called.
    for (Function &F : Mod)
      for (Instruction &I : instructions(F))
        if (auto *Call = dyn_cast<CallBase>(&I))
          for (const Use &Arg : Call->args())
            if (auto *MV = dyn_cast<MetadataAsValue>(Arg.get()))
              if (auto *N = dyn_cast<MDNode>(MV->getMetadata()))
                Named.insert(N);
    SmallVector<MDNode *, 8> Kept;
    for (MDNode *Entry : FAUList->operands())
      if (Named.count(cast<MDNode>(Entry->getOperand(0))))
        Kept.push_back(Entry);
    // The list is emptied and refilled, which keeps the remaining entries in their given order.
    FAUList->clearOperands();
    for (MDNode *Entry : Kept) {
      FAUList->addOperand(Entry);
      FAUSymbols.insert(cast<MDNode>(Entry->getOperand(0)));
    }
    // First round: loads of symbols with given ranges are matched against those ranges.
    // matchExistingFAURanges empties the queues when done, so the second round forms groups from
    // the other symbols alone.
    collectAccesses(CollectMode::FAUSymbols);
    matchExistingFAURanges();
    collectAccesses(CollectMode::OtherSymbols);
    promoteToFAU(Bound);
    resolveBufferIntrinsics(/*Write=*/true);
  } else if (!UBList) {
    // An FAU list that is present but empty means no load is moved to FAU RAM: accesses are not
    // even collected, and just the buffer layout is produced.
    UBList = Mod.getOrInsertNamedMetadata("sarvoth.set.uniform.buffer.offset");
    writePreallocBound(0);
    assignBufferLayout(0);
    listBufferMemorySymbols();
    resolveBufferIntrinsics(/*Write=*/true);
  } else {
    // Both layouts are given, so loads are matched against the existing ranges and no new groups
    // are formed.
    writePreallocBound(getFAUListEnd());
    readBufferLayout();
    collectAccesses(CollectMode::All);
    matchExistingFAURanges();
    listBufferMemorySymbols();
    resolveBufferIntrinsics(/*Write=*/false);
  }
  if (Viewport)
    placeViewportTransform(Viewport);

  BufferQueues.clear();
  GroupQueue.clear();
  PlacedGroups.clear();
  return !OffsetCalls.empty();
}

bool SarvothUniformAllocation::checkInput() {
  // The size is read later through a plain cast to ConstantInt, so anything but a constant has to
  // be turned away here.
  for (CallInst *Call : OffsetCalls)
    if (!symbolOf(*Call) || Call->arg_size() < 2 || !isa<ConstantInt>(Call->getArgOperand(1)))
      return error("a uniform offset call needs a symbol and a constant size");
  for (CallInst *Call : BufferOfCalls)
    if (!symbolOf(*Call) || Call->arg_size() < 2 || !isa<ConstantInt>(Call->getArgOperand(1)))
      return error("a buffer-of call needs a symbol and a constant count");
  for (CallInst *Call : DefaultBufferCalls)
    if (!symbolOf(*Call))
      return error("a default uniform buffer call needs a symbol");
  if (MDNode *Viewport = findViewportTransformSymbol())
    if (!intOperand(*Viewport, ViewportSizeOperand))
      return error(Twine("the symbol \"") + ViewportSymbolName + "\" has no size");
  SmallVector<CallInst *, 4> YUVCalls;
  collectCalls(gpuintr::yuv_fast_transform, YUVCalls);
  for (CallInst *Call : YUVCalls) {
    // The second argument must be an instruction whose own first operand is the symbol;
    // placeYUVTransforms follows the same path with unchecked casts.
    auto *Source = Call->arg_size() >= 2 ? dyn_cast<Instruction>(Call->getArgOperand(1)) : nullptr;
    auto *Arg = Source && Source->getNumOperands() ? dyn_cast<MetadataAsValue>(Source->getOperand(0)) : nullptr;
    if (!Arg || !isa<MDNode>(Arg->getMetadata()))
      return error("a YUV transform call needs a symbol behind its second argument");
  }
  // An entry is a symbol followed by exactly Ints integers: offset and buffer index in the buffer
  // list; offset within the symbol, size and FAU address in the FAU list.
  auto CheckList = [&](const NamedMDNode *List, unsigned Ints) {
    if (!List)
      return true;
    for (const MDNode *Entry : List->operands()) {
      if (Entry->getNumOperands() != Ints + 1 || !isa<MDNode>(Entry->getOperand(0)))
        return false;
      for (unsigned I = 1; I <= Ints; ++I)
        if (!intOperand(*Entry, I))
          return false;
    }
    return true;
  };
  if (!CheckList(UBList, 2))
    return error("malformed entry in \"sarvoth.set.uniform.buffer.offset\"");
  if (!CheckList(FAUList, 3))
    return error("malformed entry in \"sarvoth.set.fau.ram.offset\"");
  return true;
}

//===----------------------------------------------------------------------===//
// Uniform buffers
//===----------------------------------------------------------------------===//

MDNode *SarvothUniformAllocation::findViewportTransformSymbol() const {
  // The symbol matters only when the viewport intrinsic is used. Without a used declaration the
  // result is null, even if the symbol list contains the name.
  Function *Stcvt = nullptr;
  for (Function &F : *M)
    if (F.isDeclaration() && gpuintr::getIntrinsicID(F) == gpuintr::viewport_transform_stcvt && !F.use_empty())
      Stcvt = &F;
  NamedMDNode *Symbols = M->getNamedMetadata("symbols");
  if (!Stcvt || !Symbols)
    return nullptr;
  // The name is operand 0 of a symbol node, and the first node with a matching name is taken.
  for (MDNode *Symbol : Symbols->operands())
    if (Symbol->getNumOperands() != 0)
      if (auto *Name = dyn_cast_or_null<MDString>(Symbol->getOperand(0).get());
          Name && Name->getString() == ViewportSymbolName)
        return Symbol;
  return nullptr;
}

void SarvothUniformAllocation::placeViewportTransform(MDNode *Symbol) {
  UBList->addOperand(tuple(Symbol, {0, 0}));
  FAUList->addOperand(tuple(Symbol, {0, lowWord(intOperand(*Symbol, ViewportSizeOperand)), 0}));
}

// Gives each call 16 bytes of FAU RAM on a word boundary and replaces its second argument with the
// FAU address. Starting from 12, two calls get 16 and 32, and the result is 48, the first free
// byte. Two calls with the same symbol still get separate space.
uint64_t SarvothUniformAllocation::placeYUVTransforms(uint64_t Address) {
  SmallVector<CallInst *, 4> Calls;
  collectCalls(gpuintr::yuv_fast_transform, Calls);
  for (CallInst *Call : Calls) {
    Address = alignTo(Address, FAUWordSize);
    auto *Source = cast<Instruction>(Call->getArgOperand(1));
    auto *Symbol = cast<MDNode>(cast<MetadataAsValue>(Source->getOperand(0))->getMetadata());
    Call->setArgOperand(1, ConstantInt::get(I32, Address));
    UBList->addOperand(tuple(Symbol, {0, 0}));
    FAUList->addOperand(tuple(Symbol, {0, 16, Address}));
    Address += 16;
  }
  return Address;
}

// First byte after the highest range of the FAU list, or 0 without entries. Operand 2 is the size
// and operand 3 the FAU address, so ranges of 16 bytes at 0 and 8 bytes at 32 give 40.
uint64_t SarvothUniformAllocation::getFAUListEnd() const {
  uint64_t End = 0;
  if (FAUList)
    for (const MDNode *Entry : FAUList->operands())
      End = std::max(End, lowWord(intOperand(*Entry, 2)) + lowWord(intOperand(*Entry, 3)));
  return End;
}

void SarvothUniformAllocation::writePreallocBound(uint64_t Bound) {
  M->getOrInsertNamedMetadata("sarvoth.fau.ram.max.prealloc.addr")->addOperand(tuple(nullptr, {Bound}));
}

static uint64_t constantArgument(const CallInst &Call, unsigned I) {
  return lowWord(cast<ConstantInt>(Call.getArgOperand(I)));
}

// Gives each symbol of an offset call a place in a buffer, opening further buffers as they fill
// up, then hands whole buffer indices to the buffer-of symbols.
void SarvothUniformAllocation::assignBufferLayout(uint64_t Start) {
  // Size 0 first, then by the largest power of two dividing the size.
  SmallVector<CallInst *, 16> Sorted(OffsetCalls.begin(), OffsetCalls.end());
  // With Start 0, this order puts a symbol at a multiple of the power of two in its size without
  // padding. Sizes 12, 16 and 4 have keys 2, 4 and 2, are sorted to 16, 12, 4, and land at offsets
  // 0, 16 and 28.
  auto Key = [](const CallInst *Call) -> int {
    uint64_t Size = constantArgument(*Call, 1);
    return Size == 0 ? 64 : countTrailingZeros(Size);
  };
  // The sort is stable so that symbols with equal keys keep the order of their calls and the
  // layout is reproducible.
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [&](const CallInst *A, const CallInst *B) { return Key(A) > Key(B); });

  uint32_t Current = 0;
  uint64_t Offset = Start;
  // Buffers no longer being filled, as pairs of used bytes and index. The set is ordered by used
  // bytes, so its first element has the most room, and if a symbol does not fit there it fits in
  // no other closed buffer.
  std::set<std::pair<uint64_t, uint32_t>> Closed;
  for (CallInst *Call : Sorted) {
    MDNode *Symbol = symbolOf(*Call);
    // Several calls can name one symbol; the first in sorted order places it.
    if (Placements.count(Symbol))
      continue;
    const uint64_t Size = constantArgument(*Call, 1);
    if (Offset + Size <= MaxUniformBufferSize) {
      Placements[Symbol] = {uint32_t(Offset), Current};
      Offset += Size;
    } else if (!Closed.empty() && Closed.begin()->first + Size < MaxUniformBufferSize) {
      auto [Fill, Index] = *Closed.begin();
      // The used size is part of the set's key, so the pair is taken out and put back with the new
      // size. The current buffer remains open for the symbols that follow.
      Closed.erase(Closed.begin());
      Placements[Symbol] = {uint32_t(Fill), Index};
      Closed.insert({Fill + Size, Index});
    } else {
      // With 65000 bytes used, a symbol of 1024 would end at 66024, beyond 65536. Buffer 0 is
      // closed at 65000, and the symbol starts buffer 1 at offset 0.
      Closed.insert({Offset, Current});
      ++Current;
      Placements[Symbol] = {0, Current};
      Offset = Size;
    }
  }

  // A buffer opened for a symbol of size 0 still counts.
  uint32_t NextIndex = Offset != 0 || Current != 0 ? Current + 1 : 0;
  // Each symbol takes as many consecutive buffer indices as its count. If buffer 0 holds ordinary
  // uniforms, a symbol with count 3 gets buffers 1 to 3 and the next one starts at 4. A symbol
  // that an offset call already placed keeps that place.
  for (CallInst *Call : BufferOfCalls) {
    MDNode *Symbol = symbolOf(*Call);
    if (Placements.count(Symbol))
      continue;
    Placements[Symbol] = {0, NextIndex};
    NextIndex += constantArgument(*Call, 1);
  }
}

void SarvothUniformAllocation::readBufferLayout() {
  auto Read = [&](ArrayRef<CallInst *> Calls) {
    for (CallInst *Call : Calls) {
      MDNode *Symbol = symbolOf(*Call);
      if (Placements.count(Symbol))
        continue;
      // Symbols are compared by node identity, and the first entry for a symbol wins.
      for (const MDNode *Entry : UBList->operands())
        if (Entry->getOperand(0).get() == Symbol) {
          Placements[Symbol] = {uint32_t(lowWord(intOperand(*Entry, 1))), uint32_t(lowWord(intOperand(*Entry, 2)))};
          break;
        }
    }
  };
  Read(OffsetCalls);
  Read(BufferOfCalls);
}

// Writes at most one entry for a symbol, however many calls name it, by overwriting the offset
// with the marker afterwards.
void SarvothUniformAllocation::writeBufferEntry(MDNode *Symbol) {
  UniformBufferPlacement &P = placement(Symbol);
  if (P.Offset == WrittenMarker)
    return;
  UBList->addOperand(tuple(Symbol, {P.Offset, P.BufferIndex}));
  P.Offset = WrittenMarker;
}

void SarvothUniformAllocation::resolveBufferIntrinsics(bool Write) {
  // All offsets are replaced before the loop below, since writeBufferEntry destroys them. The
  // calls themselves stay in the module without uses.
  for (CallInst *Call : OffsetCalls)
    Call->replaceAllUsesWith(ConstantInt::get(Call->getType(), placement(symbolOf(*Call)).Offset));
  for (ArrayRef<CallInst *> Calls : {ArrayRef<CallInst *>(BufferOfCalls), ArrayRef<CallInst *>(DefaultBufferCalls)})
    for (CallInst *Call : Calls) {
      MDNode *Symbol = symbolOf(*Call);
      Call->replaceAllUsesWith(ConstantInt::get(Call->getType(), placement(Symbol).BufferIndex));
      // Entries are written only for symbols named by a buffer-of or default-buffer call, not for
      // those that appear in offset calls alone.
      if (Write)
        writeBufferEntry(Symbol);
    }
}

// Must run after loads were rewritten and before the intrinsics are resolved. A load moved to FAU
// RAM remains but has no uses, so a default-buffer call counts only if some user's result is still
// needed; after resolving, the call would have no users at all.
void SarvothUniformAllocation::listBufferMemorySymbols() {
  NamedMDNode *List = M->getOrInsertNamedMetadata("sarvoth.set.needs.uniform.buffer.memory");
  for (CallInst *Call : DefaultBufferCalls)
    if (any_of(Call->users(), [](const User *U) { return !U->use_empty(); }))
      List->addOperand(symbolOf(*Call));
}

//===----------------------------------------------------------------------===//
// Finding the loads
//===----------------------------------------------------------------------===//

/// Bytes the FAU copy of a load of T must be aligned to, or 0 when such a
/// load cannot be read from FAU RAM.
static uint64_t getGranularity(Type *T) {
  const uint64_t Bits = T->getPrimitiveSizeInBits().getFixedSize();
  const uint64_t ElementBits = T->getScalarType()->getPrimitiveSizeInBits().getFixedSize();
  // Types without a primitive size, such as pointers, give 0 bits and are turned down here, as are
  // elements like i1 or i128.
  if (Bits == 0 || Bits % 8 != 0 || !(ElementBits == 8 || ElementBits == 16 || ElementBits == 32 || ElementBits == 64))
    return 0;
  // Small elements in a vector need a 32-bit boundary, so <2 x i16> and <4 x i8> give 4 while a
  // single i16 gives 2 and a single i8 gives 1.
  if ((ElementBits == 8 && Bits >= 16) || (ElementBits == 16 && Bits >= 24))
    return 4;
  return ElementBits / 8;
}

/// The users of V, last first: pushed on a stack, they come off in use-list order.
static SmallVector<User *, 8> reverseUsers(Value *V) {
  SmallVector<User *, 8> Users(V->users());
  std::reverse(Users.begin(), Users.end());
  return Users;
}

// Finds the loads reachable from the offset calls and queues them by buffer, sorted by address.
// Symbols must have their placements by now, and the offset calls must still have their uses.
void SarvothUniformAllocation::collectAccesses(CollectMode Mode) {
  for (CallInst *OffsetCall : OffsetCalls) {
    MDNode *Symbol = symbolOf(*OffsetCall);
    if ((Mode == CollectMode::FAUSymbols && !FAUSymbols.count(Symbol)) ||
        (Mode == CollectMode::OtherSymbols && FAUSymbols.count(Symbol)))
      continue;

    // Depth-first from the offset call through additions of constants. A
    // branch ends at a load, at any other call and at anything else: a value
    // computed from a loaded uniform is not an offset.
    SmallVector<std::pair<CallInst *, int64_t>, 8> Found;
    SmallVector<std::pair<Value *, int64_t>, 16> Work{{OffsetCall, 0}};
    while (!Work.empty()) {
      auto [V, Offset] = Work.pop_back_val();
      if (auto *Add = dyn_cast<BinaryOperator>(V); Add && Add->getOpcode() == Instruction::Add) {
        // Only a constant as the second operand is followed. It is sign-extended, so adding 16 and
        // then -4 leads to offset 12.
        auto *C = dyn_cast<ConstantInt>(Add->getOperand(1));
        if (!C || C->getBitWidth() > 64)
          continue;
        for (User *U : reverseUsers(V))
          Work.push_back({U, Offset + C->getSExtValue()});
        continue;
      }
      auto *Call = dyn_cast<CallInst>(V);
      if (!Call)
        continue;
      gpuintr::ID Id = gpuintr::getIntrinsicID(*Call);
      if (Id == gpuintr::get_uniform_buffer_offset) {
        for (User *U : reverseUsers(V))
          Work.push_back({U, Offset});
      } else if (Id == gpuintr::ld_uniform || Id == gpuintr::ld_iuniform) {
        auto *Buffer = dyn_cast<CallInst>(Call->getArgOperand(0));
        // The buffer operand must be the default-buffer call itself, and the offset must be
        // non-negative and fit in 32 bits; any other load is left as it is.
        if (Buffer && gpuintr::getIntrinsicID(*Buffer) == gpuintr::default_uniform_buffer && Offset >= 0 &&
            uint64_t(Offset) <= UINT32_MAX)
          Found.push_back({Call, Offset});
      }
    }

    const UniformBufferPlacement P = placement(Symbol);
    for (auto [Load, Offset] : Found) {
      const uint64_t Granularity = getGranularity(Load->getType());
      if (Granularity == 0)
        continue;
      auto A = std::make_unique<UniformAccess>();
      // Ids are not reset between two collections of one run, so they stay unique and can settle
      // ties in the sorts.
      A->Id = NextAccessId++;
      A->Symbol = Symbol;
      A->Load = Load;
      A->AccessSize = A->Size = Load->getType()->getPrimitiveSizeInBits().getFixedSize() / 8;
      A->Offset = Offset;
      A->Granularity = Granularity;
      // Adding the placement makes accesses comparable across the symbols of a buffer, which both
      // the grouping and the range matching need.
      A->Address = uint64_t(P.Offset) + uint64_t(Offset);
      BufferQueues[P.BufferIndex].push_back(std::move(A));
    }
  }

  // Queue order: address, then the larger access, then the function with
  // the greater name, then the later access.
  for (auto &[Index, Queue] : BufferQueues)
    std::stable_sort(Queue.begin(), Queue.end(), [](const auto &A, const auto &B) {
      if (A->Address != B->Address)
        return A->Address < B->Address;
      if (A->AccessSize != B->AccessSize)
        return A->AccessSize > B->AccessSize;
      int Names = A->Load->getFunction()->getName().compare(B->Load->getFunction()->getName());
      if (Names != 0)
        return Names > 0;
      return A->Id > B->Id;
    });
}

//===----------------------------------------------------------------------===//
// Groups placed in FAU RAM
//===----------------------------------------------------------------------===//

void SarvothUniformAllocation::promoteToFAU(uint64_t Start) {
  // The loads are rewritten before the symbols needing buffer memory are listed, because the
  // listing looks for loads that still have uses.
  formGroups();
  placeGroups(Start);
  rewritePlacedGroups();
  listBufferMemorySymbols();
}

// Sweeps each sorted queue once and joins overlapping loads into groups, so that shared bytes are
// copied to FAU RAM once for the group.
void SarvothUniformAllocation::formGroups() {
  const uint64_t FAUSize = OptSarvothFAUSize;
  for (auto &[Index, Queue] : BufferQueues) {
    for (size_t I = 0; I < Queue.size();) {
      UniformAccess *Leader = Queue[I++].get();
      GroupQueue.push_back({Leader->Granularity, Leader->Size, Leader->Id, Leader});
      const uint64_t D = Leader->Address;
      uint64_t E = D + Leader->Size;
      for (; I < Queue.size(); ++I) {
        UniformAccess *F = Queue[I].get();
        const uint64_t G = F->Address;
        // The range does not need to grow here: at equal addresses the larger access sorts first
        // and is therefore the leader.
        if (G == D) {
          Leader->Aliases.push_back(F);
          continue;
        }
        // A load that starts exactly where the group ends is not joined; it becomes the next
        // leader.
        if (G >= E)
          break;
        // With a leader at 0 of 16 bytes, a 16-byte load at 8 ends at 24, so the group grows by 8
        // to 24 bytes. If growth would exceed FAU RAM, the group ends and this load leads a new
        // one.
        if (G + F->AccessSize > E) {
          const uint64_t Grown = Leader->Size + (G + F->AccessSize - E);
          if (Grown > FAUSize)
            break;
          Leader->Size = Grown;
          E = D + Grown;
        }
        F->FAUAddress = G - D;
        Leader->Members.push_back(F);
      }
    }
  }
  // Larger granularity first, then the larger group, then the later leader,
  // by the keys the leaders had when their groups started.
  std::sort(GroupQueue.begin(), GroupQueue.end(), [](const QueuedGroup &A, const QueuedGroup &B) {
    // The id is unique, so the order is total and std::sort gives the same result each time.
    return std::tie(A.Granularity, A.Size, A.Id) > std::tie(B.Granularity, B.Size, B.Id);
  });
}

static uint64_t elementStoreSize(const UniformAccess &A) {
  return A.Load->getModule()->getDataLayout().getTypeStoreSize(A.Load->getType()->getScalarType());
}

// Hands out FAU addresses in queue order, starting at Start. Groups that are not placed keep their
// buffer loads.
void SarvothUniformAllocation::placeGroups(uint64_t Start) {
  const uint64_t FAUSize = OptSarvothFAUSize;
  uint64_t Next = Start;
  for (const QueuedGroup &Q : GroupQueue) {
    UniformAccess &G = *Q.Leader;
    // With Next at 12, a group with granularity 8 and size 8 goes to 16 and leaves Next at 24.
    const uint64_t O = alignTo(Next, G.Granularity);
    // Next is left alone, so a smaller group later in the queue can still take the remaining
    // space.
    if (O + G.Size > FAUSize)
      continue;
    // The granularity aligns only the leader. Other loads of the group may have larger elements or
    // odd distances, and readFAURange needs each element at a multiple of its own size.
    auto Misplaced = [&](const UniformAccess &A, uint64_t Address) {
      const uint64_t Store = elementStoreSize(A);
      return Store == 0 ? Address != 0 : Address % Store != 0;
    };
    bool Dropped = any_of(G.Aliases, [&](const UniformAccess *A) { return Misplaced(*A, O); }) ||
                   any_of(G.Members, [&](const UniformAccess *A) { return Misplaced(*A, O + A->FAUAddress); });
    // Decided before any address is changed, so the members of a dropped group still hold
    // distances.
    if (Dropped)
      continue;
    G.FAUAddress = O;
    for (UniformAccess *A : G.Aliases)
      A->FAUAddress = O;
    for (UniformAccess *A : G.Members)
      A->FAUAddress += O;
    PlacedGroups.push_back(&G);
    Next = O + G.Size;
  }
}

void SarvothUniformAllocation::rewritePlacedGroups() {
  for (UniformAccess *G : PlacedGroups) {
    rewriteFromFAU(*G);
    for (UniformAccess *A : G->Aliases)
      rewriteFromFAU(*A);
    for (UniformAccess *A : G->Members)
      rewriteFromFAU(*A);
    // One entry covers the whole group: it starts at the leader's offset and has the grown size,
    // so the members need none of their own.
    FAUList->addOperand(tuple(G->Symbol, {G->Offset, G->Size, G->FAUAddress}));
  }
}

// Tells where the replacement value has to be built and which users take it from there. The
// MapVector and the set vector keep the order of insertion, so the code produced does not depend
// on pointer values.
MapVector<Instruction *, SmallVector<Instruction *, 2>>
SarvothUniformAllocation::groupUsesByInsertPoint(CallInst &Load) const {
  MapVector<Instruction *, SmallVector<Instruction *, 2>> Points;
  // A user with the load in two operands appears twice in users(). One visit is enough, as
  // replaceUsesOfWith changes all its matching operands.
  SmallSetVector<Instruction *, 8> Users;
  for (User *U : Load.users())
    Users.insert(cast<Instruction>(U));
  for (Instruction *U : Users) {
    Instruction *Point;
    // No code can be put in front of a PHI, and its value must be available on the incoming edge,
    // so such users share the value built right after the load.
    if (U->getParent() == Load.getParent() || isa<PHINode>(U)) {
      Point = Load.getNextNode();
    } else {
      // A user in another block gets its own read at the top of that block. This is possible
      // because FAU reads and the new buffer loads take only constant operands.
      Point = U->getParent()->getFirstNonPHI();
      while (isa<DbgDeclareInst>(Point) || isa<DbgValueInst>(Point))
        Point = Point->getNextNode();
    }
    Points[Point].push_back(U);
  }
  return Points;
}

void SarvothUniformAllocation::rewriteFromFAU(UniformAccess &A) {
  Type *T = A.Load->getType();
  for (auto &[Point, Users] : groupUsesByInsertPoint(*A.Load)) {
    IRBuilder<> B(Point);
    B.SetCurrentDebugLocation(A.Load->getDebugLoc());
    Value *V = combinePieces(B, readFAURange(B, T->getScalarType(), A.FAUAddress, A.AccessSize), T);
    for (Instruction *U : Users)
      U->replaceUsesOfWith(A.Load, V);
  }
}

// Reads Length bytes from FAU byte address Address as scalars and short vectors of E, in ascending
// order. Address and Length must be multiples of the element size; placeGroups checks the address
// for groups it places.
SmallVector<Value *, 4> SarvothUniformAllocation::readFAURange(IRBuilder<> &B, Type *E, uint64_t Address,
                                                               uint64_t Length) {
  const uint64_t ElementSize = E->getPrimitiveSizeInBits().getFixedSize() / 8;
  SmallVector<Value *, 4> Pieces;
  uint64_t Word = Address / FAUWordSize;
  uint64_t Byte = Address % FAUWordSize;
  for (uint64_t Left = Length; Left != 0; ++Word, Byte = 0) {
    // Twelve bytes at address 4 take 4 bytes from word 0 and then 8 bytes from word 1; after the
    // first word, reading starts at byte 0.
    const uint64_t PartLength = std::min(FAUWordSize - Byte, Left);
    Left -= PartLength;
    Constant *WordIndex = ConstantInt::get(I32, Word);
    if (ElementSize == 8) {
      Pieces.push_back(B.CreateBitCast(B.CreateCall(LegacyGetUniform, {WordIndex}), E));
      continue;
    }
    // Halves: bytes 0 to 3 of the word are the low one.
    const uint64_t End = Byte + PartLength;
    for (unsigned Half = 0; Half < 2; ++Half) {
      // Cuts the wanted bytes down to this half: bytes 5 and 6 of a word leave the low half empty
      // and give 5 to 7 in the high half.
      const uint64_t HalfStart = std::max<uint64_t>(Byte, Half * 4);
      const uint64_t HalfEnd = std::min<uint64_t>(End, Half * 4 + 4);
      if (HalfStart >= HalfEnd)
        continue;
      Value *Bits = B.CreateCall(Half ? LegacyGetUniformHigh : LegacyGetUniformLow, {WordIndex});
      // First and Count are in elements within the half. For i8 at bytes 5 and 6 they are 1 and 2,
      // so the shuffle below picks elements 1 and 2 of the <4 x i8>.
      const unsigned First = (HalfStart - Half * 4) / ElementSize;
      const unsigned Count = (HalfEnd - HalfStart) / ElementSize;
      if (ElementSize == 4) {
        Pieces.push_back(B.CreateBitCast(Bits, E));
        continue;
      }
      auto *Vec = FixedVectorType::get(E, 4 / ElementSize);
      Value *Elements = B.CreateBitCast(Bits, Vec);
      // A single element is returned as a scalar rather than a one-element vector; combinePieces
      // inserts it as such.
      if (Count == 1) {
        Pieces.push_back(B.CreateExtractElement(Elements, uint64_t(First)));
      } else if (Count == Vec->getNumElements()) {
        Pieces.push_back(Elements);
      } else {
        SmallVector<int, 4> Mask;
        for (unsigned I = 0; I < Count; ++I)
          Mask.push_back(First + I);
        Pieces.push_back(B.CreateShuffleVector(Elements, Mask));
      }
    }
  }
  return Pieces;
}

// Joins the pieces, in order, into a value of type T. Unless one piece already has that type, T
// must be a vector, and the pieces must add up to its element count or the remaining elements stay
// undefined.
Value *SarvothUniformAllocation::combinePieces(IRBuilder<> &B, ArrayRef<Value *> Pieces, Type *T) const {
  if (Pieces.size() == 1 && Pieces[0]->getType() == T)
    return Pieces[0];
  auto *VT = cast<FixedVectorType>(T);
  const unsigned Width = VT->getNumElements();
  Value *Result = UndefValue::get(T);
  unsigned P = 0;
  for (Value *Piece : Pieces) {
    auto *PieceType = dyn_cast<FixedVectorType>(Piece->getType());
    if (!PieceType) {
      Result = B.CreateInsertElement(Result, Piece, uint64_t(P++));
      continue;
    }
    const unsigned Count = PieceType->getNumElements();
    // A shuffle needs both inputs of the same type, so the piece is first widened to the full
    // vector with undefined elements at the end.
    SmallVector<int, 16> Widen(Width, -1);
    for (unsigned I = 0; I < Count; ++I)
      Widen[I] = I;
    Value *Wide = B.CreateShuffleVector(Piece, Widen);
    SmallVector<int, 16> Merge;
    // Mask values below Width pick from Result, the others from the widened piece. For Width 4,
    // with two elements done and a piece of two, the mask is 0, 1, 4, 5.
    for (unsigned I = 0; I < Width; ++I)
      Merge.push_back(I >= P && I < P + Count ? int(Width + I - P) : int(I));
    Result = B.CreateShuffleVector(Result, Wide, Merge);
    P += Count;
  }
  return Result;
}

//===----------------------------------------------------------------------===//
// A given FAU layout
//===----------------------------------------------------------------------===//

void SarvothUniformAllocation::matchExistingFAURanges() {
  std::map<uint32_t, std::vector<FAURange>> Ranges;
  for (const MDNode *Entry : FAUList->operands()) {
    const UniformBufferPlacement &P = placement(cast<MDNode>(Entry->getOperand(0)));
    Ranges[P.BufferIndex].push_back({uint64_t(P.Offset) + lowWord(intOperand(*Entry, 1)),
                                     lowWord(intOperand(*Entry, 2)), lowWord(intOperand(*Entry, 3))});
  }
  for (auto &[Index, List] : Ranges)
    std::stable_sort(List.begin(), List.end(), [](const FAURange &A, const FAURange &B) { return A.Start < B.Start; });

  NamedMDNode *NeedsMemory = M->getOrInsertNamedMetadata("sarvoth.set.needs.uniform.buffer.memory");
  for (auto &[Index, Queue] : BufferQueues) {
    auto Found = Ranges.find(Index);
    // Loads of a buffer without ranges stay as they are; both callers run listBufferMemorySymbols
    // later, which picks up their symbols.
    if (Found == Ranges.end())
      continue;
    const std::vector<FAURange> &List = Found->second;
    size_t Cursor = 0;
    for (const std::unique_ptr<UniformAccess> &A : Queue) {
      // Loads and ranges are both in address order, so a range that ends at or before this load
      // cannot matter to a later one and the cursor does not move back.
      while (Cursor < List.size() && List[Cursor].Start + List[Cursor].Size <= A->Address)
        ++Cursor;
      const uint64_t ElementSize = elementStoreSize(*A);
      SmallVector<AccessSegment, 4> Segments;
      // Buffer bytes [From, To) of the access, cut into loads of whole
      // elements at most 16 bytes long.
      auto AddChunks = [&](uint64_t From, uint64_t To) {
        while (From < To) {
          const uint64_t Cut = std::min<uint64_t>(16, To - From);
          const uint64_t K = Cut / ElementSize;
          // Chunks have a power of two of elements, or three. With 4-byte elements, 28 bytes
          // become 16 and 12. When less than one element is left, the length of 1 keeps the loop
          // moving and marks the load as not splittable below.
          const uint64_t Length = K == 0 ? 1 : K == 3 ? Cut : ElementSize * PowerOf2Floor(K);
          Segments.push_back({false, From - A->Address + A->Offset, Length});
          From += Length;
        }
      };
      // P is the first byte of the load that no segment covers yet.
      uint64_t P = A->Address;
      const uint64_t End = A->Address + A->AccessSize;
      // Take a 16-byte load at 16 and a range covering 20 to 28 at FAU address 8. The segments are
      // buffer bytes 16 to 20, 8 bytes from FAU address 8, and buffer bytes 28 to 32.
      for (size_t R = Cursor; P < End && R < List.size() && List[R].Start < End; ++R) {
        const FAURange &Range = List[R];
        // Overlapping ranges can end in a different order than they start, so a range past the
        // cursor may already be used up.
        if (Range.Start + Range.Size <= P)
          continue;
        AddChunks(P, std::max(P, Range.Start));
        P = std::max(P, Range.Start);
        const uint64_t Length = std::min(Range.Start + Range.Size, End) - P;
        Segments.push_back({true, Range.FAUAddress + (P - Range.Start), Length});
        P += Length;
      }
      AddChunks(P, End);

      // Segments of part of an element, or several for a scalar, cannot be
      // put together: such a load stays a load of buffer memory.
      const bool Splittable =
          all_of(Segments, [&](const AccessSegment &S) { return S.Length % ElementSize == 0; }) &&
          (Segments.size() == 1 || A->Load->getType()->isVectorTy());
      const bool UsesBuffer = !Splittable || any_of(Segments, [](const AccessSegment &S) { return !S.InFAU; });
      // Recorded here from the segments, since the loads rewriteMixed creates use a constant
      // buffer index and do not show up as users of the default-buffer call.
      if (UsesBuffer)
        NeedsMemory->addOperand(A->Symbol);
      if (Splittable)
        rewriteMixed(*A, Segments);
    }
  }
  // Frees the accesses, so a later collectAccesses starts with empty queues.
  BufferQueues.clear();
}

// Builds the load's value from its segments at each insertion point. Every segment must be a whole
// number of elements, which the caller has checked.
void SarvothUniformAllocation::rewriteMixed(UniformAccess &A, ArrayRef<AccessSegment> Segments) {
  Type *T = A.Load->getType();
  Type *E = T->getScalarType();
  const uint64_t ElementSize = elementStoreSize(A);
  const UniformBufferPlacement P = placement(A.Symbol);
  for (auto &[Point, Users] : groupUsesByInsertPoint(*A.Load)) {
    IRBuilder<> B(Point);
    B.SetCurrentDebugLocation(A.Load->getDebugLoc());
    SmallVector<Value *, 4> Values;
    for (const AccessSegment &S : Segments) {
      const uint64_t Count = S.Length / ElementSize;
      // A segment of one element is a scalar, matching what readFAURange returns for it and what
      // combinePieces inserts.
      Type *SegmentType = Count < 2 ? E : FixedVectorType::get(E, Count);
      if (S.InFAU)
        Values.push_back(combinePieces(B, readFAURange(B, E, S.Offset, S.Length), SegmentType));
      else
        Values.push_back(createBufferLoad(B, SegmentType, P.BufferIndex, uint64_t(P.Offset) + S.Offset));
    }
    Value *V = combinePieces(B, Values, T);
    for (Instruction *U : Users)
      U->replaceUsesOfWith(A.Load, V);
  }
}

// Emits a load with the buffer index and offset as constants, since the placement is already fixed
// when loads are rewritten. The element type decides between the integer and the other load
// intrinsic, and the declaration is cached for the next load of that type.
Value *SarvothUniformAllocation::createBufferLoad(IRBuilder<> &B, Type *A, uint32_t BufferIndex, uint64_t Offset) {
  const bool Integer = A->getScalarType()->isIntegerTy();
  Function *&Decl = LoadDeclarations[Integer][A];
  if (!Decl)
    Decl = gpuintr::getDeclaration(*M, Integer ? gpuintr::ld_iuniform : gpuintr::ld_uniform, {A});
  return B.CreateCall(Decl, {ConstantInt::get(I32, BufferIndex), ConstantInt::get(I32, Offset)});
}
