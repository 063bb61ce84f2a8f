//===- GpuIntrinsics.cpp - The GPU's intrinsic functions ------------------===//

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace llvm;

namespace fext {
namespace gpuintr {

namespace {

// Maps GPU intrinsics between identifiers, mangled names, function types, attributes and builtin
// names. Generated tables give each identifier an Entry, which points at a slice of shared
// descriptor bytes spelling the result type, then the parameters. getType decodes those bytes with
// given overloads into a function type; matchSignature walks the same bytes against an existing
// type to recover the overloads. lookupName finds an identifier by cutting a name at dots and
// checking the rest with SuffixParser, while getName builds names through mangleType.
// getDeclaration and isValidDeclaration tie name and type together.
constexpr StringLiteral Prefix = "llvm.sarvoth.";

/// Descriptor codes, as the table generator writes them.
enum Code : uint8_t {
  CodeVoid,
  CodeInt,     // width
  CodeHalf,
  CodeFloat,
  CodeDouble,
  CodeMetadata,
  // Operand bytes come before the nested type, so CodeVector, 4, CodeFloat spells a vector of four
  // floats. decode and match read the nested part by recursion.
  CodeVector,  // element count, element
  CodePointer, // address space, pointee
  CodeStruct,  // member count, members
  // Only match and overloadKinds use the kind; decode skips it and reads the index alone.
  CodeOverload, // kind, index
  // Spells no type. It can only end a descriptor, and both getType and matchSignature test for it
  // before reading another parameter.
  CodeVarArg,
};

// These values are stored in the descriptor bytes; isOverloadOfKind gives them their meaning.
enum OverloadKind : uint8_t { AnyFloat, AnyInteger, AnyVector, AnyType };

struct Entry {
  const char *Name; // "llvm.sarvoth.<suffix>"
  // Start of the slice in Descriptors. The field widths limit an offset to 65535 and one
  // descriptor to 255 bytes.
  uint16_t Offset;
  uint8_t Length;
  uint8_t Overloads;
  MemoryClass Class;
  const char *Builtin;
};

// Must stand in identifier order, because entry() indexes it by distance from FirstGpuIntrinsic.
// The literal prefix must equal Prefix, whose length suffixMap cuts off each name.
const Entry Entries[] = {
#define GPU_INTRINSIC(Enum, Suffix, Offset, Length, Overloads, Class, Builtin)                                   \
  {"llvm.sarvoth." Suffix, Offset, Length, Overloads, MemoryClass::Class, Builtin},
#include "frontend_ext/GpuIntrinsicTable.inc"
};

const uint8_t Descriptors[] = {
#define GPU_INTRINSIC_DESCRIPTORS
#include "frontend_ext/GpuIntrinsicTable.inc"
};

struct BuiltinEntry {
  const char *Name;
  ID Id;
};

// Must be sorted by builtin name in byte order, since lookupBuiltin searches it by bisection.
const BuiltinEntry Builtins[] = {
#define GPU_INTRINSIC_BUILTIN(Builtin, Enum) {Builtin, Enum},
#include "frontend_ext/GpuIntrinsicTable.inc"
};

// These checks compare counts only; the order of the rows is not tested here.
static_assert(sizeof(Entries) / sizeof(Entries[0]) == NumGpuIntrinsics, "one entry per identifier");
static_assert(sizeof(Builtins) / sizeof(Builtins[0]) == NumGpuIntrinsics, "one builtin per intrinsic");

// Does no range check: the caller must pass an identifier from the catalogue, for which
// isGpuIntrinsic holds.
const Entry &entry(ID Id) { return Entries[Id - FirstGpuIntrinsic]; }

ArrayRef<uint8_t> descriptor(ID Id) {
  const Entry &E = entry(Id);
  return makeArrayRef(Descriptors + E.Offset, E.Length);
}

/// The catalogue's suffixes by name, for lookups at a dot boundary.
const StringMap<ID> &suffixMap() {
  // Built once, on the first call, and shared by later lookups. The keys lack the common prefix,
  // as lookupName strips it before searching.
  static const StringMap<ID> Map = [] {
    StringMap<ID> Result(NumGpuIntrinsics);
    for (unsigned I = 0; I != NumGpuIntrinsics; ++I)
      Result[StringRef(Entries[I].Name).drop_front(Prefix.size())] = ID(FirstGpuIntrinsic + I);
    return Result;
  }();
  return Map;
}

//===----------------------------------------------------------------------===//
// Overload suffixes: LLVM's mangling of types in intrinsic names
//===----------------------------------------------------------------------===//

std::string mangleType(Type *Ty, bool &HasUnnamedType) {
  // Recurses through the type and appends one piece per level: a typed pointer to float in address
  // space 1 gives "p1f32", a vector of four halves "v4f16". SuffixParser must accept whatever is
  // produced here, so the two change together.
  std::string Result;
  if (auto *Pointer = dyn_cast<PointerType>(Ty)) {
    Result += "p" + utostr(Pointer->getAddressSpace());
    if (!Pointer->isOpaque())
      Result += mangleType(Pointer->getNonOpaquePointerElementType(), HasUnnamedType);
  } else if (auto *Array = dyn_cast<ArrayType>(Ty)) {
    Result += "a" + utostr(Array->getNumElements()) + mangleType(Array->getElementType(), HasUnnamedType);
  } else if (auto *Struct = dyn_cast<StructType>(Ty)) {
    // A named structure contributes its name and not its members, which also ends the recursion
    // for a structure that points to itself. A literal one lists its members: float and i32 give
    // "sl_f32i32s".
    if (!Struct->isLiteral()) {
      Result += "s_";
      // Without a name the mangling is not unique, so the flag tells getName to ask the module for
      // a distinguishing name.
      if (Struct->hasName())
        Result += Struct->getName();
      else
        HasUnnamedType = true;
    } else {
      Result += "sl_";
      for (Type *Member : Struct->elements())
        Result += mangleType(Member, HasUnnamedType);
    }
    Result += "s";
  } else if (auto *Function = dyn_cast<FunctionType>(Ty)) {
    // The result comes first, then the parameters: void (i32) gives "f_isVoidi32f", and its
    // variadic form "f_isVoidi32varargf".
    Result += "f_" + mangleType(Function->getReturnType(), HasUnnamedType);
    for (Type *Param : Function->params())
      Result += mangleType(Param, HasUnnamedType);
    if (Function->isVarArg())
      Result += "vararg";
    Result += "f";
  } else if (auto *Vector = dyn_cast<VectorType>(Ty)) {
    ElementCount Count = Vector->getElementCount();
    if (Count.isScalable())
      Result += "nx";
    Result += "v" + utostr(Count.getKnownMinValue()) + mangleType(Vector->getElementType(), HasUnnamedType);
  } else {
    switch (Ty->getTypeID()) {
    case Type::VoidTyID: Result += "isVoid"; break;
    case Type::MetadataTyID: Result += "Metadata"; break;
    case Type::HalfTyID: Result += "f16"; break;
    case Type::BFloatTyID: Result += "bf16"; break;
    case Type::FloatTyID: Result += "f32"; break;
    case Type::DoubleTyID: Result += "f64"; break;
    case Type::X86_FP80TyID: Result += "f80"; break;
    case Type::FP128TyID: Result += "f128"; break;
    case Type::PPC_FP128TyID: Result += "ppcf128"; break;
    case Type::X86_MMXTyID: Result += "x86mmx"; break;
    case Type::X86_AMXTyID: Result += "x86amx"; break;
    case Type::IntegerTyID: Result += "i" + utostr(cast<IntegerType>(Ty)->getBitWidth()); break;
    default: break; // Labels and tokens never reach an overload slot.
    }
  }
  return Result;
}

/// Recogniser of mangled type lists. Named structures make the grammar
/// ambiguous, so each rule hands every way it can end to a continuation;
/// a step budget bounds the work any name can cause.
class SuffixParser {
public:
  explicit SuffixParser(StringRef Text) : Text(Text) {}

  /// Whether the whole text is Count types separated by dots.
  bool parseList(unsigned Count) { return list(0, Count); }

private:
  using Next = function_ref<bool(size_t)>;

  StringRef Text;
  // Counted over the whole parse and never reset, so backtracking uses up the same budget as
  // progress.
  unsigned Steps = 0;
  unsigned Depth = 0;
  static constexpr unsigned MaxSteps = 1u << 14;
  // Continuations run inside the type() call that invoked them, so this bounds the number of types
  // on one path, siblings included, and not just their nesting. It also limits stack use.
  static constexpr unsigned MaxDepth = 64;

  bool list(size_t Pos, unsigned Count) {
    if (Count == 0)
      return Pos == Text.size();
    // For "f32.i32" with Count 2, the first type ends at 3, the dot is there, and list(4, 1)
    // succeeds because "i32" ends at 7, the text's length. A refusal makes type() try another
    // ending.
    return type(Pos, [&](size_t End) {
      if (Count == 1)
        return End == Text.size();
      return End < Text.size() && Text[End] == '.' && list(End + 1, Count - 1);
    });
  }

  bool startsWith(size_t Pos, StringRef Word) const { return Text.substr(Pos).startswith(Word); }

  /// Digits at Pos; false when there are none.
  bool digits(size_t Pos, size_t &End) const {
    End = Pos;
    while (End < Text.size() && isDigit(Text[End]))
      ++End;
    // More than ten digits are refused as well as none.
    return End != Pos && End - Pos <= 10;
  }

  bool type(size_t Pos, Next K) {
    // Running out of budget counts as no match, so an overlong name is simply not recognised.
    if (++Steps > MaxSteps || Depth >= MaxDepth)
      return false;
    ++Depth;
    bool Found = typeAt(Pos, K);
    --Depth;
    return Found;
  }

  bool typeAt(size_t Pos, Next K) {
    size_t End;
    // A word that fits is not final: if the continuation refuses its end, the remaining words and
    // then the rules below are still tried.
    for (StringRef Word : {"isVoid", "Metadata", "bf16", "f16", "f32", "f64", "f80", "f128", "ppcf128", "x86mmx",
                           "x86amx"})
      if (startsWith(Pos, Word) && K(Pos + Word.size()))
        return true;
    if (Pos >= Text.size())
      return false;
    switch (Text[Pos]) {
    case 'i':
      return digits(Pos + 1, End) && K(End);
    case 'p':
      // A typed pointer names its pointee; an opaque one ends at its address space.
      return digits(Pos + 1, End) && (type(End, K) || K(End));
    case 'a':
    case 'v':
      return digits(Pos + 1, End) && type(End, K);
    case 'n':
      return startsWith(Pos, "nxv") && digits(Pos + 3, End) && type(End, K);
    case 'f':
      return startsWith(Pos, "f_") && type(Pos + 2, [&](size_t End) { return params(End, K); });
    case 's':
      if (startsWith(Pos, "sl_"))
        return members(Pos + 3, K);
      // Each "s" after the start may be the closing one. For "s_boss" the ends 5 and 6 are offered
      // in turn, and only 6 reaches the end of the text.
      if (startsWith(Pos, "s_")) {
        // A named structure: any name, then "s".
        for (size_t I = Pos + 2; I < Text.size(); ++I)
          if (Text[I] == 's' && (++Steps <= MaxSteps) && K(I + 1))
            return true;
      }
      return false;
    default:
      return false;
    }
  }

  // An "s" may close the list or open a nested structure, so closing is tried first and reading
  // another member second.
  bool members(size_t Pos, Next K) {
    if (startsWith(Pos, "s") && K(Pos + 1))
      return true;
    return type(Pos, [&](size_t End) { return members(End, K); });
  }

  // The same choice for "f", which may close the function type or begin a parameter such as "f32".
  // The 7 is the length of "varargf".
  bool params(size_t Pos, Next K) {
    if (startsWith(Pos, "f") && K(Pos + 1))
      return true;
    if (startsWith(Pos, "varargf") && K(Pos + 7))
      return true;
    return type(Pos, [&](size_t End) { return params(End, K); });
  }
};

//===----------------------------------------------------------------------===//
// Signatures
//===----------------------------------------------------------------------===//

bool isOverloadOfKind(Type *Ty, uint8_t Kind) {
  // A null overload is refused here, so getType returns null for it instead of failing later.
  if (!Ty)
    return false;
  if (isa<ScalableVectorType>(Ty))
    return false;
  switch (Kind) {
  // Vectors are judged by their element, so a vector of four halves passes; bfloat and the wider
  // float types do not.
  case AnyFloat: {
    Type *Scalar = Ty->getScalarType();
    return Scalar->isHalfTy() || Scalar->isFloatTy() || Scalar->isDoubleTy();
  }
  case AnyInteger:
    return Ty->isIntOrIntVectorTy();
  case AnyVector:
    return isa<FixedVectorType>(Ty);
  case AnyType:
    return Ty->isFirstClassType() && !Ty->isVoidTy() && !Ty->isMetadataTy() && !Ty->isLabelTy() &&
           !Ty->isTokenTy();
  default:
    return false;
  }
}

/// Builds the type a descriptor spells from Pos, using the given overloads.
Type *decode(ArrayRef<uint8_t> D, size_t &Pos, LLVMContext &Ctx, ArrayRef<Type *> Overloads) {
  // Consumes exactly one type and leaves Pos on the next one, which lets getType call it in a
  // loop. There are no bounds checks; the descriptor must be well formed and Overloads must cover
  // each index used.
  switch (D[Pos++]) {
  case CodeVoid: return Type::getVoidTy(Ctx);
  case CodeInt: return Type::getIntNTy(Ctx, D[Pos++]);
  case CodeHalf: return Type::getHalfTy(Ctx);
  case CodeFloat: return Type::getFloatTy(Ctx);
  case CodeDouble: return Type::getDoubleTy(Ctx);
  case CodeMetadata: return Type::getMetadataTy(Ctx);
  case CodeVector: {
    // Read into a local first: decode moves Pos too, and the order in which call arguments are
    // evaluated is not fixed.
    unsigned Count = D[Pos++];
    return FixedVectorType::get(decode(D, Pos, Ctx, Overloads), Count);
  }
  case CodePointer: {
    unsigned AddressSpace = D[Pos++];
    return PointerType::get(decode(D, Pos, Ctx, Overloads), AddressSpace);
  }
  case CodeStruct: {
    SmallVector<Type *, 4> Members(D[Pos++]);
    for (Type *&Member : Members)
      Member = decode(D, Pos, Ctx, Overloads);
    return StructType::get(Ctx, Members);
  }
  case CodeOverload: {
    // Steps over kind and index, so the index is the byte just before the new Pos. getType has
    // already checked the kinds.
    Pos += 2;
    return Overloads[D[Pos - 1]];
  }
  }
  llvm_unreachable("malformed generated descriptor");
}

/// Matches Ty against the descriptor at Pos, binding overload slots.
bool match(ArrayRef<uint8_t> D, size_t &Pos, Type *Ty, MutableArrayRef<Type *> Bound) {
  // Mirrors decode byte for byte. On failure Pos may stop midway and some slots may already be
  // bound, so the caller must discard both.
  switch (D[Pos++]) {
  case CodeVoid: return Ty->isVoidTy();
  case CodeInt: return Ty->isIntegerTy(D[Pos++]);
  case CodeHalf: return Ty->isHalfTy();
  case CodeFloat: return Ty->isFloatTy();
  case CodeDouble: return Ty->isDoubleTy();
  case CodeMetadata: return Ty->isMetadataTy();
  case CodeVector: {
    unsigned Count = D[Pos++];
    auto *Vector = dyn_cast<FixedVectorType>(Ty);
    return Vector && Vector->getNumElements() == Count && match(D, Pos, Vector->getElementType(), Bound);
  }
  case CodePointer: {
    unsigned AddressSpace = D[Pos++];
    auto *Pointer = dyn_cast<PointerType>(Ty);
    // An opaque pointer has no pointee to compare, so it never matches a descriptor's pointer.
    return Pointer && !Pointer->isOpaque() && Pointer->getAddressSpace() == AddressSpace &&
           match(D, Pos, Pointer->getNonOpaquePointerElementType(), Bound);
  }
  case CodeStruct: {
    unsigned Count = D[Pos++];
    auto *Struct = dyn_cast<StructType>(Ty);
    // Only literal structures match, the same sort that decode builds with StructType::get.
    if (!Struct || !Struct->isLiteral() || Struct->getNumElements() != Count)
      return false;
    for (Type *Member : Struct->elements())
      if (!match(D, Pos, Member, Bound))
        return false;
    return true;
  }
  case CodeOverload: {
    uint8_t Kind = D[Pos++];
    uint8_t Index = D[Pos++];
    // The first use of a slot binds it and later uses must be the same type. Comparing pointers is
    // enough because LLVM keeps one object per structural type in a context.
    if (Bound[Index])
      return Bound[Index] == Ty;
    if (!isOverloadOfKind(Ty, Kind))
      return false;
    Bound[Index] = Ty;
    return true;
  }
  }
  llvm_unreachable("malformed generated descriptor");
}

/// The kinds of the overload slots, in slot order.
SmallVector<uint8_t, 3> overloadKinds(ID Id) {
  SmallVector<uint8_t, 3> Kinds(entry(Id).Overloads, AnyType);
  ArrayRef<uint8_t> D = descriptor(Id);
  // A flat walk suffices, since nested types simply follow in the bytes. Operand bytes must be
  // skipped, or an integer width or element count would be read as a code.
  for (size_t Pos = 0; Pos < D.size(); ++Pos) {
    switch (D[Pos]) {
    case CodeInt:
    case CodeVector:
    case CodePointer:
    case CodeStruct:
      ++Pos;
      break;
    case CodeOverload:
      Kinds[D[Pos + 2]] = D[Pos + 1];
      Pos += 2;
      break;
    default:
      break;
    }
  }
  return Kinds;
}

} // namespace

// Tries the longest candidate first: after the prefix, "a.b.f32" is looked up whole, then as
// "a.b", then as "a". A shorter match counts only if the rest parses as the right number of
// overload types.
ID lookupName(StringRef Name) {
  if (!Name.consume_front(Prefix))
    return NotGpuIntrinsic;
  const StringMap<ID> &Map = suffixMap();
  StringRef Candidate = Name;
  while (true) {
    auto Found = Map.find(Candidate);
    if (Found != Map.end()) {
      ID Id = Found->second;
      // An exact match is accepted even for an overloaded intrinsic without its suffix;
      // isValidDeclaration is the stricter test, because it compares the full name.
      if (Candidate.size() == Name.size())
        return Id;
      // A shorter candidate was cut at a dot, so the extra 1 skips that dot. If the suffix does
      // not parse, the search goes on with a shorter candidate.
      if (isOverloaded(Id) && SuffixParser(Name.drop_front(Candidate.size() + 1)).parseList(getNumOverloads(Id)))
        return Id;
    }
    size_t Dot = Candidate.rfind('.');
    if (Dot == StringRef::npos)
      return NotGpuIntrinsic;
    Candidate = Candidate.take_front(Dot);
  }
}

ID getIntrinsicID(const Function &F) { return lookupName(F.getName()); }

ID getIntrinsicID(const Instruction &I) {
  const auto *Call = dyn_cast<CallInst>(&I);
  if (!Call)
    return NotGpuIntrinsic;
  // Null for an indirect call, which therefore counts as no GPU intrinsic.
  const Function *Callee = Call->getCalledFunction();
  if (!Callee || !Callee->getName().startswith("llvm."))
    return NotGpuIntrinsic;
  return getIntrinsicID(*Callee);
}

StringRef getBaseName(ID Id) { return isGpuIntrinsic(Id) ? StringRef(entry(Id).Name) : StringRef(); }

unsigned getNumOverloads(ID Id) { return isGpuIntrinsic(Id) ? entry(Id).Overloads : 0; }

bool isOverloaded(ID Id) { return getNumOverloads(Id) != 0; }

// Unlike its neighbours this does not check the range, so callers must do so first, as
// getAttributes does.
MemoryClass getMemoryClass(ID Id) { return entry(Id).Class; }

StringRef getBuiltinName(ID Id) { return isGpuIntrinsic(Id) ? StringRef(entry(Id).Builtin) : StringRef(); }

std::string getName(ID Id, ArrayRef<Type *> Overloads, Module *M, FunctionType *FT) {
  if (!isGpuIntrinsic(Id))
    return std::string();
  std::string Result(entry(Id).Name);
  bool HasUnnamedType = false;
  for (Type *Ty : Overloads)
    Result += "." + mangleType(Ty, HasUnnamedType);
  // The plain name is final unless an unnamed structure took part and a module is at hand to
  // number it. With no overloads it is just the base name.
  if (!HasUnnamedType || !M)
    return Result;
  if (!FT)
    FT = getType(M->getContext(), Id, Overloads);
  if (!FT)
    return Result;
  return M->getUniqueIntrinsicName(Result, Id, FT);
}

// Returns null, without asserting, when the identifier, the number of overloads or one of their
// kinds does not fit. Callers such as VectorizableFunctions use this to probe which overloads
// exist.
FunctionType *getType(LLVMContext &Ctx, ID Id, ArrayRef<Type *> Overloads) {
  if (!isGpuIntrinsic(Id) || Overloads.size() != getNumOverloads(Id))
    return nullptr;
  SmallVector<uint8_t, 3> Kinds = overloadKinds(Id);
  for (unsigned I = 0; I != Overloads.size(); ++I)
    if (!isOverloadOfKind(Overloads[I], Kinds[I]))
      return nullptr;
  ArrayRef<uint8_t> D = descriptor(Id);
  // The first type in the descriptor is the result and those after it are parameters, so the order
  // of these decode calls matters.
  size_t Pos = 0;
  Type *Result = decode(D, Pos, Ctx, Overloads);
  SmallVector<Type *, 8> Params;
  bool VarArg = false;
  while (Pos < D.size()) {
    if (D[Pos] == CodeVarArg) {
      VarArg = true;
      break;
    }
    Params.push_back(decode(D, Pos, Ctx, Overloads));
  }
  // A literal structure of overloaded members may not be a valid result.
  if (!FunctionType::isValidReturnType(Result))
    return nullptr;
  for (Type *Param : Params)
    if (!FunctionType::isValidArgumentType(Param))
      return nullptr;
  return FunctionType::get(Result, Params, VarArg);
}

AttributeList getAttributes(LLVMContext &Ctx, ID Id) {
  // The argmemonly class touches the tile, blend and depth/stencil units, which
  // no argument points at: to LLVM, argmemonly without a pointer argument
  // would mean no memory at all, so it may touch any.
  static const SmallVector<Attribute::AttrKind, 3> ByClass[] = {
      /* Readnone */ {Attribute::NoUnwind, Attribute::ReadNone},
      /* None */ {Attribute::NoUnwind},
      /* Readonly */ {Attribute::NoUnwind, Attribute::ReadOnly},
      /* Convergent */ {Attribute::NoUnwind, Attribute::Convergent, Attribute::ReadNone},
      /* Argmemonly */ {Attribute::NoUnwind},
      /* Noduplicate */ {Attribute::NoUnwind, Attribute::NoDuplicate},
  };
  if (!isGpuIntrinsic(Id))
    return AttributeList();
  // Indexed by the class's numeric value, so the rows of ByClass must keep the order of
  // MemoryClass.
  const SmallVector<Attribute::AttrKind, 3> &ClassKinds = ByClass[unsigned(getMemoryClass(Id))];
  SmallVector<Attribute::AttrKind, 4> Kinds(ClassKinds.begin(), ClassKinds.end());
  // Every operand of a uniform load must be the same on all paths to it:
  // CFG simplification never merges such calls from two branches.
  if (Id == ld_iuniform || Id == ld_uniform || Id == ld_uniform_dtsel)
    Kinds.push_back(Attribute::NoMerge);
  return AttributeList::get(Ctx, AttributeList::FunctionIndex, Kinds);
}

Function *getDeclaration(Module &M, ID Id, ArrayRef<Type *> Overloads) {
  FunctionType *FT = getType(M.getContext(), Id, Overloads);
  if (!FT)
    return nullptr;
  std::string Name = getName(Id, Overloads, &M, FT);
  // A declaration already there is reused only if its type is identical; any other holder of the
  // name yields null. Creating a function regardless would make LLVM rename it, and the name would
  // no longer identify the intrinsic.
  if (GlobalValue *Existing = M.getNamedValue(Name)) {
    auto *F = dyn_cast<Function>(Existing);
    return F && F->getFunctionType() == FT ? F : nullptr;
  }
  Function *F = Function::Create(FT, GlobalValue::ExternalLinkage, Name, M);
  F->setAttributes(getAttributes(M.getContext(), Id));
  return F;
}

// The inverse of getType. Overloads is cleared at once and filled only on success, so it is empty
// after a failure.
bool matchSignature(ID Id, FunctionType *FT, SmallVectorImpl<Type *> &Overloads) {
  Overloads.clear();
  if (!isGpuIntrinsic(Id) || !FT)
    return false;
  ArrayRef<uint8_t> D = descriptor(Id);
  SmallVector<Type *, 3> Bound(getNumOverloads(Id), nullptr);
  size_t Pos = 0;
  if (!match(D, Pos, FT->getReturnType(), Bound))
    return false;
  for (Type *Param : FT->params())
    if (Pos >= D.size() || D[Pos] == CodeVarArg || !match(D, Pos, Param, Bound))
      return false;
  // The flag also counts as the one byte CodeVarArg takes. Together with the size test this
  // refuses a function with too few parameters, as descriptor bytes would be left over.
  bool VarArg = Pos < D.size() && D[Pos] == CodeVarArg;
  if (Pos + VarArg != D.size() || VarArg != FT->isVarArg())
    return false;
  // Every overloaded type of ours appears in the signature.
  if (is_contained(Bound, nullptr))
    return false;
  Overloads.append(Bound.begin(), Bound.end());
  return true;
}

bool isValidDeclaration(const Function &F) {
  ID Id = getIntrinsicID(F);
  SmallVector<Type *, 3> Overloads;
  if (!matchSignature(Id, F.getFunctionType(), Overloads))
    return false;
  // Rebuilding the name from the recovered overloads catches a suffix that disagrees with the
  // type, such as ".f32" on a function taking double.
  return getName(Id, Overloads, const_cast<Module *>(F.getParent()), F.getFunctionType()) == F.getName();
}

ID lookupBuiltin(StringRef TargetPrefix, StringRef BuiltinName) {
  if (TargetPrefix != "sarvoth")
    return NotGpuIntrinsic;
  const BuiltinEntry *End = std::end(Builtins);
  // Gives the first row not less than the name, which may be a different builtin or the end, hence
  // the equality test below.
  const BuiltinEntry *Found = std::lower_bound(std::begin(Builtins), End, BuiltinName,
                                               [](const BuiltinEntry &E, StringRef Name) { return E.Name < Name; });
  return Found != End && Found->Name == BuiltinName ? Found->Id : NotGpuIntrinsic;
}

void applyAttributes(Function &F, ID Id) {
  AttributeList Attributes = getAttributes(F.getContext(), Id);
  F.setAttributes(Attributes);
  // A use may also pass F as an argument to some other call; only calls whose callee is F get the
  // attributes. They replace what the call had, not add to it.
  for (User *U : F.users())
    if (auto *Call = dyn_cast<CallBase>(U))
      if (Call->getCalledOperand() == &F)
        Call->setAttributes(Attributes);
}

} // namespace gpuintr
} // namespace fext
