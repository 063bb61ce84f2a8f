//===- SymbolTables.cpp - Program symbol tables and uniform-buffer sizes --===//

#include "ProgramInfo.h"

#include "SarvothQVB2Builder.h"
#include "ShaderMetadata.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/MC/MCContext.h"
#include "llvm/Support/Endian.h"

#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;

/// The innermost element type, through arrays (bounded against cycles).
static const cmpbe_chunk_TYPE *innermost(const cmpbe_chunk_TYPE *T) {
  // Null passes through unchanged. Once the depth limit is reached, the result may itself still be
  // an array type.
  for (unsigned Depth = 0; T && T->tpar && Depth < CMPBE_CHUNK_TYPE_MAX_DEPTH; ++Depth)
    T = &T->tpar->element_type;
  return T;
}

// Searches depth first through nested structures and blocks for a member with flag 4 and stops at
// the first hit. Beyond the depth limit the answer is false, which also ends the recursion on a
// cyclic type.
static bool hasFlaggedMember(const cmpbe_chunk_TPSE *Members, uint32_t N, unsigned Depth) {
  if (Depth > CMPBE_CHUNK_TYPE_MAX_DEPTH || !Members)
    return false;
  for (uint32_t I = 0; I < N; ++I) {
    if (Members[I].flags & 4)
      return true;
    const cmpbe_chunk_TYPE &T = Members[I].type;
    if (T.tpst && hasFlaggedMember(T.tpst->tpse, T.tpst->nof_members, Depth + 1))
      return true;
    if (T.tpib && hasFlaggedMember(T.tpib->tpse, T.tpib->nof_members, Depth + 1))
      return true;
  }
  return false;
}

// The widening goes one way: a request for 'm' also takes symbols of class 'i', but a request for
// 'i' does not take 'm'. The same holds for 'o' and 'h'.
static bool classMatches(uint64_t SymbolClass, uint64_t Requested) {
  return SymbolClass == Requested || (Requested == 'm' && SymbolClass == 'i') ||
         (Requested == 'o' && SymbolClass == 'h');
}

// The three maps share one convention: a value of 0xffffffff means the symbol is known but has no
// location.
static const StringMap<uint32_t> &indexMapOf(const ProgramInfoContext &C, uint64_t Class) {
  if (Class == 'd')
    return C.UniformOffset;
  if (Class == 'j' || Class == 'k')
    return C.ImageIndex;
  return C.AttributeIndex;
}

// Out is left alone when the name is missing, and a stored 0xffffffff still counts as found.
// Callers have to test for that value themselves.
static bool lookupIndex(const StringMap<uint32_t> &Map, StringRef Name, uint32_t &Out) {
  auto It = Map.find(Name);
  if (It == Map.end())
    return false;
  Out = It->second;
  return true;
}

// Decides whether a symbol of the right class belongs in the table. Kind 3 takes only storage
// blocks, also inside arrays; kind 0 is filtered further below; other kinds take everything. Type
// must not be null, which buildSymbolTable checks first.
static bool isCandidate(const ProgramInfoContext &C, const SymbolMD &S, const cmpbe_chunk_TYPE *Type,
                        unsigned TableKind, uint64_t Class) {
  const cmpbe_chunk_TYPE *Inner = innermost(Type);
  if (TableKind == 3)
    return Inner && Inner->tpib && Inner->tpib->kind == CMPBE_TPIB_KIND_STORAGE_BLOCK;
  if (TableKind != 0)
    return true;
  const cmpbe_chunk_TYPE *Block = Type->tpar ? &Type->tpar->element_type : Type;
  if (Block && Block->tpib) {
    const cmpbe_chunk_TPIB &B = *Block->tpib;
    // A block without layout bit 1 is always listed. With the bit set it needs at least one
    // flagged member, and even then it has to pass the name test below.
    if (!(B.layout & 1))
      return true;
    if (B.nof_members == 0 || !hasFlaggedMember(B.tpse, B.nof_members, 0))
      return false;
  }
  // Names starting with "gl_" are listed only if they were given a location; all other names are
  // kept either way.
  uint32_t Value;
  if (lookupIndex(indexMapOf(C, Class), S.getName(), Value) && Value != 0xffffffffu)
    return true;
  return !S.getName().startswith("gl_");
}

// Writes a constant recursively in little-endian order. Dest must be zeroed beforehand, because
// zero, undefined and null values as well as padding are skipped. Size is the room left from Dest
// on, while Position counts from the start of the outermost constant and is what relocations
// record. The result is the store size, or 0 if the value does not fit.
uint64_t Sarvoth::writeConstantBytes(const Constant *K, const DataLayout &DL, uint8_t *Dest, uint64_t Size,
                                     std::vector<uint32_t> &Relocations, uint64_t Position) {
  Type *T = K->getType();
  uint64_t Bytes = DL.getTypeStoreSize(T);
  if (Bytes > Size)
    return 0;
  if (const auto *F = dyn_cast<ConstantFP>(K)) {
    APInt Bits = F->getValueAPF().bitcastToAPInt();
    for (unsigned I = 0; I < Bytes; ++I)
      Dest[I] = uint8_t(Bits.extractBitsAsZExtValue(8, 8 * I));
    return Bytes;
  }
  if (const auto *I = dyn_cast<ConstantInt>(K)) {
    const APInt &V = I->getValue();
    // The last byte may be partial: an i12 gives 8 bits and then 4. Asking for a full 8 there
    // would read past the integer's width.
    for (unsigned B = 0; B < Bytes && 8 * B < V.getBitWidth(); ++B)
      Dest[B] = uint8_t(V.extractBitsAsZExtValue(std::min(8u, V.getBitWidth() - 8 * B), 8 * B));
    return Bytes;
  }
  if (isa<ConstantAggregateZero>(K) || isa<UndefValue>(K) || isa<ConstantPointerNull>(K))
    return Bytes; // already zero
  if (T->isPointerTy()) {
    // One bitcast and then one address space cast are looked through, in that order, to reach the
    // address computation beneath.
    const Value *V = K;
    if (const auto *Cast = dyn_cast<BitCastOperator>(V))
      V = Cast->getOperand(0);
    if (const auto *Cast = dyn_cast<AddrSpaceCastOperator>(V))
      V = Cast->getOperand(0);
    if (const auto *GEP = dyn_cast<GEPOperator>(V)) {
      APInt Offset(DL.getIndexTypeSizeInBits(GEP->getType()), 0);
      if (GEP->accumulateConstantOffset(DL, Offset)) {
        // Only the constant displacement goes into the bytes; the base is left to the relocation
        // recorded for this position. An address 16 bytes into an array is stored as 10 followed
        // by zeros.
        uint64_t O = Offset.getZExtValue();
        // The test on B avoids shifting a 64-bit value by 64 or more, which is undefined.
        for (unsigned B = 0; B < Bytes; ++B)
          Dest[B] = uint8_t(B < 8 ? O >> (8 * B) : 0);
        Relocations.push_back(uint32_t(Position));
      }
    }
    return Bytes;
  }
  if (const auto *Seq = dyn_cast<ConstantDataSequential>(K)) {
    // Elements lie one allocation size apart, which may exceed the bytes written for each. Size
    // shrinks by the same step, so each nested call checks against the true end of the buffer.
    uint64_t Stride = DL.getTypeAllocSize(Seq->getElementType());
    for (unsigned I = 0; I < Seq->getNumElements(); ++I)
      writeConstantBytes(Seq->getElementAsConstant(I), DL, Dest + I * Stride, Size - I * Stride, Relocations,
                         Position + I * Stride);
    return Bytes;
  }
  if (const auto *S = dyn_cast<ConstantStruct>(K)) {
    const StructLayout *L = DL.getStructLayout(S->getType());
    for (unsigned I = 0; I < S->getNumOperands(); ++I) {
      // The layout's offsets include padding: with 4-byte alignment for i32, the second field of
      // {i8, i32} goes to offset 4.
      uint64_t O = L->getElementOffset(I);
      writeConstantBytes(S->getOperand(I), DL, Dest + O, Size - O, Relocations, Position + O);
    }
    return Bytes;
  }
  if (isa<ConstantArray>(K) || isa<ConstantVector>(K)) {
    Type *E = T->isArrayTy() ? T->getArrayElementType() : cast<VectorType>(T)->getElementType();
    uint64_t Stride = DL.getTypeAllocSize(E);
    for (unsigned I = 0; I < K->getNumOperands(); ++I)
      writeConstantBytes(cast<Constant>(K->getOperand(I)), DL, Dest + I * Stride, Size - I * Stride, Relocations,
                         Position + I * Stride);
    return Bytes;
  }
  return Bytes;
}

// Works in two passes, since the symbol array needs its exact length before it can be filled.
// Returns false when memory runs out or a symbol is too large, and true with an empty table when
// nothing matches. Table is filled in last, so a failure leaves it empty.
bool Sarvoth::buildSymbolTable(ProgramInfoContext &C, cmpbe_chunk_SSYM &Table, unsigned TableKind, uint64_t Class,
                               bool *SeenSemantics) {
  Table = {};
  SmallVector<std::pair<const SymbolMD *, const cmpbe_chunk_TYPE *>, 16> Candidates;
  for (const SymbolMD &S : C.Symbols.symbols()) {
    if (!classMatches(S.getAddressSpace(), Class))
      continue;
    const cmpbe_chunk_TYPE *Type = S.getType(C.Pool);
    if (!Type || !isCandidate(C, S, Type, TableKind, Class))
      continue;
    // A size of 4 GiB or more fails the whole table instead of dropping the one symbol.
    if (S.getSize() >> 32)
      return false;
    Candidates.push_back({&S, Type});
  }
  if (Candidates.empty())
    return true;
  auto *Symbols = C.alloc<cmpbe_chunk_SYMB>(Candidates.size());
  if (!Symbols)
    return false;
  const DataLayout &DL = C.M.getDataLayout();
  for (unsigned K = 0; K < Candidates.size(); ++K) {
    const SymbolMD &S = *Candidates[K].first;
    const cmpbe_chunk_TYPE *Type = Candidates[K].second;
    cmpbe_chunk_SYMB &Out = Symbols[K];
    uint64_t Semantics = S.getSemantics();
    Out.semantics = cmpbe_chunk_SYMB_semantics(Semantics);
    // The flag belongs to the caller and is only ever raised here, so it carries over between
    // calls that share it. It must be updated before the kind 3 test below reads it.
    if (SeenSemantics && (Semantics == 1 || Semantics == 2))
      *SeenSemantics = true;

    uint32_t Address = 0xffffffffu;
    if (!lookupIndex(indexMapOf(C, Class), S.getName(), Address)) {
      // Symbols missing from the map may fall back on the address in their own metadata, but only
      // for these pairs of language and class. The rest get 0xffffffff, which means no address.
      bool UsesOwn = (isESSLLanguage(C.Language) && Class == 1) ||
                     (C.Language == LangSPIRV && (Class == 1 || Class == 'j' || Class == 'k'));
      Address = UsesOwn ? uint32_t(S.getAddress()) : 0xffffffffu;
    }
    uint32_t Attribute;
    // For OpenCL the attribute index wins even when the image index was found above.
    if (isOpenCLLanguage(C.Language) && Class == 'j' && lookupIndex(C.AttributeIndex, S.getName(), Attribute))
      Address = Attribute;
    // When the caller tracks semantics, kind 3 symbols lose their address until a symbol with
    // semantics 1 or 2 has been seen, this one included.
    if (TableKind == 3 && SeenSemantics && !*SeenSemantics)
      Address = 0xffffffffu;
    Out.address = Address;

    bool ViewDependent = S.getBool("gles.is_view_dependent");
    // A view-dependent array is recorded as its element type. Only the outer level is removed, and
    // only from the output; the checks below still use the full type.
    Out.type = ViewDependent && Type->tpar ? Type->tpar->element_type : *Type;
    Out.binding = uint16_t(S.getInt("gles.binding"));
    Out.location = uint16_t(S.getInt("gles.location"));
    const cmpbe_chunk_TYPE *Inner = innermost(Type);
    bool Used = S.getBool("gles.is_used");
    uint32_t Flags = 0;
    Flags |= S.getBool("gles.is_invariant") ? 1 : 0;
    Flags |= Out.location != 0xffff ? 2 : 0;
    // Flag 4 is set for symbols with an address, and also for used ones whose innermost type has a
    // tpac, which need no address for it.
    Flags |= (Address != 0xffffffffu || (Inner && Inner->tpac && Used)) ? 4 : 0;
    Flags |= ViewDependent ? 8 : 0;
    Flags |= C.UniformBufferMemoryNames.count(S.getName()) ? 16 : 0;
    Flags |= Used ? 32 : 0;
    Flags |= S.getBool("gles.per_patch") ? 64 : 0;
    Out.flags = cmpbe_chunk_symbol_flags(Flags);
    // Blocks can carry a separate output name in their metadata. It affects only the emitted
    // string; all map lookups go by the symbol's own name.
    StringRef Name = Inner && Inner->tpib && S.hasKey("gles.is_named_name") ? S.getString("gles.is_named_name")
                                                                              : S.getName();
    Out.name = C.string(Name);

    if (Class == 'd') {
      auto It = C.FAURAMLocations.find(S.getName());
      if (It != C.FAURAMLocations.end() && !It->second.empty()) {
        if ((Out.rloc = C.alloc<cmpbe_chunk_RLOC>(It->second.size()))) {
          for (size_t R = 0; R < It->second.size(); ++R) {
            Out.rloc[R] = It->second[R];
            // The copied record needs the index of this symbol within the table being built, so
            // sym_idx is overwritten after the copy.
            Out.rloc[R].sym_idx = uint16_t(K);
          }
          Out.nof_rloc = uint32_t(It->second.size());
        }
      }
    } else if (Class == 'k') {
      if (const auto *Init = dyn_cast_or_null<ConstantInt>(S.getInitializer()))
        if ((Out.sini = C.alloc<cmpbe_chunk_SINI>()) && (Out.sini->values = C.alloc<uint32_t>())) {
          Out.sini->count = 1;
          // Clearing the bits above 32 first keeps getZExtValue valid for integers wider than 64
          // bits.
          Out.sini->values[0] = uint32_t(Init->getValue().getLoBits(32).getZExtValue());
        }
    } else if (const Constant *Init = S.getInitializer()) {
      llvm::Type *T = Init->getType();
      // Types without a size are skipped, because the data layout cannot measure them.
      if (T->isSized()) {
        // The size is rounded up to whole bytes, to the type's alignment and then to 32-bit words:
        // three i8 elements take 3 bytes and so 1 word.
        uint64_t Bytes = alignTo(divideCeil(DL.getTypeSizeInBits(T).getFixedSize(), 8), DL.getABITypeAlign(T));
        uint64_t Words = alignTo(Bytes, 4) / 4;
        // The limit of 2^28 words keeps the data under 2^30 bytes, so the word count and all
        // relocation positions fit in 32 bits. Empty types get no initializer chunk.
        if (Words && Words < (uint64_t(1) << 28) && (Out.sini = C.alloc<cmpbe_chunk_SINI>()) &&
            (Out.sini->values = C.alloc<uint32_t>(Words))) {
          std::vector<uint32_t> Relocations;
          writeConstantBytes(Init, DL, reinterpret_cast<uint8_t *>(Out.sini->values), Words * 4, Relocations, 0);
          Out.sini->count = uint32_t(Words);
          if (!Relocations.empty() && (Out.relo = C.alloc<cmpbe_chunk_RELO>(Relocations.size()))) {
            for (size_t R = 0; R < Relocations.size(); ++R)
              Out.relo[R] = {Relocations[R], CMPBE_RELO_KIND_PSV_DISPLACEMENT, 0};
            Out.nof_relo = uint32_t(Relocations.size());
          }
        }
      }
    }

    // The symbol's data or code may be emitted after the program
    // information, so its MC symbol is made here when it is not there yet.
    if (MCSymbol *Sym = C.Ctx.getOrCreateSymbol(S.getName())) {
      // The callback may run after this function has returned, so it captures plain pointers to
      // the table entry and the pool instead of references to locals. The entry must stay where it
      // is until then; Table.symb points to the same array and so sees the result.
      cmpbe_chunk_SYMB *Target = &Out;
      cmpbe_mempool *Pool = &C.Pool;
      C.Builder.addSymbolFixupFill(Sym, [Target, Pool](ArrayRef<QVB2SymbolFixup> List) {
        auto *Fixups = static_cast<cmpbe_chunk_FIXP *>(
            List.empty() ? nullptr : cmpbe_mempool_alloc(Pool, sizeof(cmpbe_chunk_FIXP) * List.size()));
        if (!Fixups)
          return;
        for (size_t I = 0; I < List.size(); ++I)
          Fixups[I] = {List[I].Kind, List[I].Offset, List[I].Value, uint8_t(List[I].NeedsHigh)};
        // Count and pointer are set together, and only when there are fixups and memory for them.
        Target->nof_fixp = uint32_t(List.size());
        Target->fixp = Fixups;
      });
    }
  }
  Table.count = uint32_t(Candidates.size());
  Table.symb = Symbols;
  return true;
}

// Computes one byte size per uniform buffer from the offsets assigned to its symbols. No list
// means success with an empty result; a buffer number past the limit or a failed allocation
// returns false.
bool Sarvoth::buildUniformBufferSizes(ProgramInfoContext &C, cmpbe_chunk_UBUF &Out) {
  Out = {};
  const NamedMDNode *List = C.M.getNamedMetadata("sarvoth.set.uniform.buffer.offset");
  if (!List || List->getNumOperands() == 0)
    return true;
  constexpr uint64_t MaxBuffers = 32;
  uint64_t Sizes[MaxBuffers] = {};
  // One past the highest buffer seen, so unused buffers in between are still listed, with size 0.
  uint64_t Count = 0;
  for (const MDNode *Entry : List->operands()) {
    const MDNode *SymbolEntry = mdNode(Entry, 0);
    uint64_t Offset, Buffer;
    if (!SymbolEntry || !mdInt(Entry, 1, Offset) || !mdInt(Entry, 2, Buffer))
      continue;
    SymbolMD S(SymbolEntry);
    uint64_t Size = S.getSize();
    const cmpbe_chunk_TYPE *Type = S.getType(C.Pool);
    // An array of blocks takes one buffer per element: starting at buffer 3 with 4 elements it
    // covers 3 to 6. The check below subtracts First from the limit instead of adding it to N, so
    // a huge N cannot wrap around.
    uint64_t First = Buffer, N = 1;
    if (Type && Type->tpar && Type->tpar->element_type.tpib)
      N = Type->tpar->array_size;
    // The bound is checked before anything is written.
    if (First >= MaxBuffers || N > MaxBuffers - First)
      return false;
    bool Block = Type && (Type->tpib || (Type->tpar && Type->tpar->element_type.tpib));
    // A block fills its buffer alone and sets the size outright. Other uniforms share a buffer,
    // which must reach the furthest end among them: 4 bytes at offset 0 and 12 at offset 16 make
    // 28.
    for (uint64_t J = First; J < First + N; ++J)
      Sizes[J] = Block ? Size : std::max(Sizes[J], Offset + Size);
    Count = std::max(Count, First + N);
  }
  if (Count == 0)
    return true;
  auto *Values = C.alloc<uint32_t>(Count);
  if (!Values)
    return false;
  // Sizes are rounded up to a multiple of 4, so 13 bytes become 16.
  for (uint64_t J = 0; J < Count; ++J)
    Values[J] = uint32_t(alignTo(Sizes[J], 4));
  Out.count = uint32_t(Count);
  Out.sizes = Values;
  return true;
}
