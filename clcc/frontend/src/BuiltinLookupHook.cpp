//===- BuiltinLookupHook.cpp - Declares OpenCL C built-ins on first use ---===//

#include "BuiltinLookupHook.h"

#include "cutils_cstr.h"
#include "frontend_ext/GpuFrontendExtension.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "clang/AST/Decl.h"
#include "clang/Lex/ExternalPreprocessorSource.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Sema/IdentifierResolver.h"
#include "clang/Sema/Scope.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

using namespace clang;

namespace clcc {

namespace {

constexpr uint32_t LanguageOpenCLC = 1;

/// The extensions a record may require, with their bits in the snapshot.
/// Any other name (among them "invalid") gates nothing.
struct GatedExtension {
  const char *Name;
  unsigned Bit;
};
const GatedExtension GatedExtensions[] = {
    {"cl_khr_fp64", 0},
    {"cl_khr_int64_base_atomics", 1},
    {"cl_khr_int64_extended_atomics", 2},
    {"cl_khr_global_int32_base_atomics", 7},
    {"cl_khr_global_int32_extended_atomics", 8},
    {"cl_khr_local_int32_base_atomics", 9},
    {"cl_khr_local_int32_extended_atomics", 10},
    {"cl_khr_byte_addressable_store", 11},
    {"cl_khr_depth_images", 13},
    {"cl_khr_subgroups", 14},
    {"cl_zov_core_id", 17},
    {"cl_zov_printf", 18},
    {"cl_zov_thread_limit_hint", 19},
    {"cl_zov_sub_group_shuffle", 20},
    {"cl_khr_gl_msaa_sharing", 15},
    {"cl_khr_fp16", 3},
    {"cl_khr_3d_image_writes", 12},
    {"cl_clang_storage_class_specifiers", 16},
};

bool extensionAllows(const char *Extension, uint32_t Enabled) {
  if (!Extension)
    return true;
  for (const GatedExtension &G : GatedExtensions)
    if (cutils_cstr_strncmp(Extension, G.Name, std::strlen(G.Name) + 1) == 0)
      return (Enabled >> G.Bit & 1) != 0;
  return true;
}

// Address spaces of type strings: "%" numbers 16776960 and up.
constexpr unsigned FirstAddressSpaceNumber = 16776960;
const LangAS AddressSpaces[] = {LangAS::opencl_global, LangAS::opencl_local, LangAS::opencl_constant,
                                LangAS::opencl_generic};

} // namespace

namespace {

/// The declarers reach the hook only through the extension word it hands
/// them. One lookup at a time runs declarers, under LookupLock (recursive: a
/// nested lookup runs inside the outer one), with its hook in ActiveHook; the
/// library keeps no thread-local state.
std::recursive_mutex LookupLock;
std::atomic<BuiltinLookupHook *> ActiveHook{nullptr};

/// Makes Hook the active one while its declarers run (a nested lookup
/// restores the outer one).
class ActiveHookScope {
public:
  explicit ActiveHookScope(BuiltinLookupHook *Hook) : Lock(LookupLock), Outer(ActiveHook.load()) {
    ActiveHook.store(Hook);
  }
  ~ActiveHookScope() { ActiveHook.store(Outer); }

private:
  std::lock_guard<std::recursive_mutex> Lock;
  BuiltinLookupHook *Outer;
};

} // namespace

BuiltinLookupHook::~BuiltinLookupHook() = default;

BuiltinLookupHook *BuiltinLookupHook::active(const uint32_t *Extensions) {
  BuiltinLookupHook *Hook = ActiveHook.load();
  return Hook && &Hook->Extensions == Extensions ? Hook : nullptr;
}

bool BuiltinLookupHook::lookup(ASTContext &Context, Preprocessor &PP, Scope *S, IdentifierResolver &IdResolver,
                               const char *Name) {
  ActiveHookScope Active(this);
  // What one lookup's records share is forgotten when it ends (a nested
  // lookup keeps the outer one's).
  struct StateScope {
    LookupState &State;
    LookupState Outer;
    explicit StateScope(LookupState &State) : State(State), Outer(State) { State = LookupState(); }
    ~StateScope() { State = Outer; }
  } State(Current);
  bool Found = false;
  if (BuiltinDeclarer Declarer = lookupBuiltinDeclarer(Name)) {
    Declarer(&Extensions, &Context, &PP, S, &IdResolver);
    Found = true;
  }
  if (SizeTDeclarerFinder)
    if (BuiltinDeclarer Declarer = SizeTDeclarerFinder(Name)) {
      Declarer(&Extensions, &Context, &PP, S, &IdResolver);
      Found = true;
    }
  return Found;
}

BuiltinLookupHook *installBuiltinLookupHook(uint32_t Language, uint32_t PointerWidth, uint32_t CoreId,
                                            uint32_t Extensions) {
  setBuiltinDeclareHook(declareBuiltinOverload);
  bool SizeT = Language == LanguageOpenCLC && PointerWidth == 32;
  return new BuiltinLookupHook(SizeT ? lookupSizeTBuiltinDeclarer : nullptr, Extensions);
}

IdentifierInfo &internIdentifier(Preprocessor &PP, StringRef Name) {
  Token Tok;
  Tok.startToken();
  Tok.setKind(tok::raw_identifier);
  Tok.setRawIdentifierData(Name.data());
  Tok.setLength(static_cast<unsigned>(Name.size()));
  return *PP.LookUpIdentifierInfo(Tok);
}

namespace {

/// The first ordinary declaration of Name at translation-unit level, if it
/// is a typedef.
template <typename Range> TypedefNameDecl *firstOrdinaryTypedef(Range &&Decls, bool TopLevelOnly) {
  for (NamedDecl *D : Decls) {
    if (!D->isInIdentifierNamespace(Decl::IDNS_Ordinary))
      continue; // a tag of the same name
    if (TopLevelOnly && !D->getDeclContext()->getRedeclContext()->isTranslationUnit())
      continue; // a block-scope name hiding the typedef
    return dyn_cast<TypedefNameDecl>(D);
  }
  return nullptr;
}

/// The typedef Name names at translation-unit level, or null.
TypedefNameDecl *lookupTypedef(ASTContext &Context, Preprocessor &PP, StringRef Name, IdentifierResolver *IdResolver) {
  IdentifierInfo &Id = internIdentifier(PP, Name);
  if (IdResolver) {
    if (Id.isOutOfDate() && PP.getExternalSource())
      PP.getExternalSource()->updateOutOfDateIdentifier(Id);
    return firstOrdinaryTypedef(llvm::make_range(IdResolver->begin(DeclarationName(&Id)), IdResolver->end()),
                                /*TopLevelOnly=*/true);
  }
  return firstOrdinaryTypedef(Context.getTranslationUnitDecl()->lookup(DeclarationName(&Id)),
                              /*TopLevelOnly=*/false);
}

/// The element types of the prelude's vector typedefs. The unsigned ones are
/// vectors of the prelude's typedef of the element; the others of the
/// built-in type, which the prelude also names "__clcc_<element>". Half and
/// double exist only with their extensions: they are read from their
/// "__clcc_" typedef, which shares the vectors' condition.
struct PreludeElement {
  const char *Name;
  enum { Builtin, Sugared, Conditional } Kind;
  CanQualType ASTContext::*Type;
};
const PreludeElement PreludeElements[] = {
    {"char", PreludeElement::Builtin, &ASTContext::CharTy},
    {"uchar", PreludeElement::Sugared, nullptr},
    {"short", PreludeElement::Builtin, &ASTContext::ShortTy},
    {"ushort", PreludeElement::Sugared, nullptr},
    {"int", PreludeElement::Builtin, &ASTContext::IntTy},
    {"uint", PreludeElement::Sugared, nullptr},
    {"long", PreludeElement::Builtin, &ASTContext::LongTy},
    {"ulong", PreludeElement::Sugared, nullptr},
    {"float", PreludeElement::Builtin, &ASTContext::FloatTy},
    {"half", PreludeElement::Conditional, nullptr},
    {"double", PreludeElement::Conditional, nullptr},
    // Named "__clcc_bool" and "__clcc_void" only, with no vectors.
    {"bool", PreludeElement::Builtin, &ASTContext::BoolTy},
    {"void", PreludeElement::Builtin, &ASTContext::VoidTy},
};

/// Whether Name is the prelude's name of a built-in type, "__clcc_<type>",
/// one of its vector typedefs, "<element><width>", or an unsigned scalar
/// ("uchar"...); if so, Type becomes the type the prelude's typedef has,
/// built from the element as the prelude builds it (the null type when the
/// element's typedef is missing, as the half and double vectors are without
/// their extensions). Most overloads' types are these: building them saves
/// deserialising their typedefs from the precompiled prelude, and an
/// unsigned scalar named under several prefixes is looked up once.
bool preludeType(ASTContext &Context, Preprocessor &PP, StringRef Name, IdentifierResolver *IdResolver,
                 BuiltinLookupHook::PreludeTypes &Built, QualType &Type) {
  static_assert(std::size(PreludeElements) == std::size(BuiltinLookupHook::PreludeTypes().Elements),
                "one built element type per element");
  auto lookupElement = [&](StringRef ElementName, unsigned Width) -> const PreludeElement * {
    for (const PreludeElement &E : PreludeElements)
      if (ElementName == E.Name && (Width == 0 || (E.Type != &ASTContext::BoolTy && E.Type != &ASTContext::VoidTy)))
        return &E;
    return nullptr;
  };
  const PreludeElement *Element;
  unsigned Width = 0;
  if (Name.consume_front("__clcc_")) {
    Element = lookupElement(Name, 0);
    if (!Element || Element->Kind == PreludeElement::Sugared)
      return false;
  } else {
    const size_t Digits = Name.size() - Name.rtrim("0123456789").size();
    if (Digits == 0) {
      // The unsigned scalars are typedefs of the prelude; the others are
      // named "__clcc_<type>".
      Element = lookupElement(Name, 0);
      if (!Element || Element->Kind != PreludeElement::Sugared)
        return false;
    } else {
      if (Digits > 2 || Name[Name.size() - Digits] == '0' || Name.take_back(Digits).getAsInteger(10, Width))
        return false;
      if (Width != 2 && Width != 3 && Width != 4 && Width != 8 && Width != 16)
        return false;
      Element = lookupElement(Name.drop_back(Digits), Width);
      if (!Element)
        return false;
    }
  }
  QualType &ElementType = Built.Elements[Element - PreludeElements];
  if (!ElementType.isNull()) {
    // Built already.
  } else if (Element->Kind == PreludeElement::Builtin) {
    ElementType = Context.*Element->Type;
  } else if (Element->Kind == PreludeElement::Sugared) {
    if (TypedefNameDecl *Typedef = lookupTypedef(Context, PP, Element->Name, IdResolver))
      ElementType = Context.getTypedefType(Typedef);
  } else if (TypedefNameDecl *Typedef =
                 lookupTypedef(Context, PP, std::string("__clcc_") + Element->Name, IdResolver)) {
    ElementType = Typedef->getUnderlyingType();
  }
  if (ElementType.isNull())
    Type = ElementType;
  else if (Width)
    Type = Context.getExtVectorType(ElementType, Width);
  else if (Element->Kind == PreludeElement::Sugared)
    Type = cast<TypedefType>(ElementType)->getDecl()->getUnderlyingType(); // what the typedef names
  else
    Type = ElementType;
  return true;
}

} // namespace

QualType parseBuiltinTypeString(ASTContext &Context, Preprocessor &PP, const char *TypeString,
                                IdentifierResolver *IdResolver, BuiltinLookupHook::PreludeTypes *Prelude) {
  unsigned PointerLevels = 0;
  bool Const = false, Volatile = false;
  uint64_t AddressSpace = 0;
  const char *P = TypeString;
  for (;;) {
    if (*P == '*') {
      ++PointerLevels;
      ++P;
    } else if (*P == '!' && P[1]) {
      if (P[1] == 'C')
        Const = true;
      else if (P[1] == 'V')
        Volatile = true;
      else if (P[1] != 'B' && P[1] != 'R' && P[1] != 'W') {
        ++P; // the next character is read as an item of its own
        continue;
      }
      P += 2;
    } else if (*P == '%') {
      ++P;
      for (; *P >= '0' && *P <= '9'; ++P)
        AddressSpace = std::min<uint64_t>(AddressSpace * 10 + (*P - '0'), UINT32_MAX + uint64_t(1));
    } else {
      break;
    }
  }
  if (!*P)
    return QualType();

  QualType Type;
  if (!Prelude || !preludeType(Context, PP, P, IdResolver, *Prelude, Type)) {
    TypedefNameDecl *Typedef = lookupTypedef(Context, PP, P, IdResolver);
    if (!Typedef)
      return QualType();
    Type = Typedef->getUnderlyingType();
    if (Type->isStructureType())
      Type = Context.getTypedefType(Typedef);
  }
  if (Type.isNull())
    return QualType();

  if (AddressSpace) {
    if (AddressSpace < FirstAddressSpaceNumber || AddressSpace >= FirstAddressSpaceNumber + 4)
      return QualType(); // no OpenCL address space
    Type = Context.getAddrSpaceQualType(Type, AddressSpaces[AddressSpace - FirstAddressSpaceNumber]);
  } else if (PointerLevels) {
    // A pointer without an address space points to private memory. Clang
    // gives the program's private pointers that address space explicitly
    // and converts none of them to the default one; on the SPIR description
    // both mangle without an address-space qualifier.
    Type = Context.getAddrSpaceQualType(Type, LangAS::opencl_private);
  }
  if (Const)
    Type.addConst();
  if (Volatile)
    Type.addVolatile();
  for (unsigned I = 0; I < PointerLevels; ++I)
    Type = Context.getPointerType(Type);
  return Type;
}

void addTranslationUnitDeclarations(IdentifierResolver &Resolver, ASTContext &Context) {
  for (Decl *D : Context.getTranslationUnitDecl()->decls())
    if (auto *Named = dyn_cast<NamedDecl>(D))
      if (Named->getDeclName())
        Resolver.AddDecl(Named);
}

namespace {

/// The type a record's type string gives in the compilation that Cache
/// belongs to, resolved once per string.
QualType resolveCached(BuiltinLookupHook::Resolved &Cache, ASTContext &Context, Preprocessor &PP,
                       IdentifierResolver *IdResolver, const char *TypeString) {
  auto Known = Cache.Types.find(TypeString);
  if (Known != Cache.Types.end())
    return Known->second;
  QualType Type = parseBuiltinTypeString(Context, PP, TypeString, IdResolver,
                                         Cache.Prelude ? Cache.Prelude.getPointer() : nullptr);
  if (!Type.isNull())
    Cache.Types[TypeString] = Type;
  return Type;
}

/// Whether the extension gate lets a record requiring Extension through;
/// the answer for a lookup's last extension string is kept.
bool extensionGate(const char *Extension, uint32_t Enabled, BuiltinLookupHook::LookupState *State) {
  if (!Extension)
    return true;
  if (!State)
    return extensionAllows(Extension, Enabled);
  if (State->Extension != Extension || State->ExtensionWord != Enabled) {
    State->Extension = Extension;
    State->ExtensionWord = Enabled;
    State->ExtensionAllowed = extensionAllows(Extension, Enabled);
  }
  return State->ExtensionAllowed;
}

} // namespace

int declareBuiltinOverload(const uint32_t *Extensions, ASTContext *Context, Preprocessor *PP, Scope *S,
                           IdentifierResolver *IdResolver, const char *Name, const BuiltinOverload *Record) {
  if (Record->minVersion >= 1 && Record->minVersion > static_cast<int>(Context->getLangOpts().OpenCLVersion))
    return 0;
  BuiltinLookupHook *Hook = BuiltinLookupHook::active(Extensions);
  BuiltinLookupHook::Resolved *Cache = Hook ? &Hook->resolved() : nullptr;
  BuiltinLookupHook::LookupState *State = Hook ? &Hook->lookupState() : nullptr;
  if (!extensionGate(Record->extension, *Extensions, State))
    return 0;
  auto resolve = [&](const char *TypeString) {
    return Cache ? resolveCached(*Cache, *Context, *PP, IdResolver, TypeString)
                 : parseBuiltinTypeString(*Context, *PP, TypeString, IdResolver);
  };
  QualType Result = resolve(Record->returnType);
  if (Result.isNull())
    return 0;
  SmallVector<QualType, 8> Params;
  for (unsigned I = 0; I < Record->getParamCount(); ++I) {
    QualType Param = resolve(Record->getParamTypes()[I]);
    if (Param.isNull())
      return 0;
    Params.push_back(Param);
  }

  // Every record of a lookup names the built-in with the same string.
  IdentifierInfo *NameId;
  if (State && State->Name == Name) {
    NameId = State->NameId;
  } else {
    NameId = &internIdentifier(*PP, Name);
    if (State) {
      State->Name = Name;
      State->NameId = NameId;
    }
  }

  FunctionProtoType::ExtProtoInfo Info;
  Info.Variadic = (Record->flags & BuiltinOverload::FlagVariadic) != 0;
  QualType Type = Context->getFunctionType(Result, Params, Info);
  TranslationUnitDecl *TU = Context->getTranslationUnitDecl();
  FunctionDecl *Function = FunctionDecl::Create(*Context, TU, SourceLocation(), SourceLocation(),
                                                DeclarationName(NameId), Type,
                                                /*TInfo=*/nullptr,
                                                SC_None, /*UsesFPIntrin=*/false, /*isInlineSpecified=*/false,
                                                /*hasWrittenPrototype=*/true);

  // The attributes in their order: overloadable, the required extension,
  // const, pure, noduplicate. Without an extension they go in as one vector.
  auto shared = [&](Attr *BuiltinLookupHook::Resolved::*Slot, auto Create) -> Attr * {
    if (!Cache)
      return Create();
    Attr *&Made = Cache->*Slot;
    if (!Made)
      Made = Create();
    return Made;
  };
  using Resolved = BuiltinLookupHook::Resolved;
  AttrVec Attrs;
  Attrs.push_back(shared(&Resolved::Overloadable, [&] { return OverloadableAttr::CreateImplicit(*Context); }));
  if (Record->extension) {
    Function->setAttrs(Attrs);
    Attrs.clear();
    fext::attachOpenCLExtension(*Context, *Function, Record->extension);
  }
  if (Record->flags & BuiltinOverload::FlagConst)
    Attrs.push_back(shared(&Resolved::Const, [&] { return ConstAttr::CreateImplicit(*Context); }));
  if (Record->flags & BuiltinOverload::FlagPure)
    Attrs.push_back(shared(&Resolved::Pure, [&] { return PureAttr::CreateImplicit(*Context); }));
  if (Record->flags & BuiltinOverload::FlagNoDuplicate)
    Attrs.push_back(shared(&Resolved::NoDuplicate, [&] { return NoDuplicateAttr::CreateImplicit(*Context); }));
  if (!Function->hasAttrs())
    Function->setAttrs(Attrs);
  else
    for (Attr *A : Attrs)
      Function->addAttr(A);

  SmallVector<ParmVarDecl *, 8> ParamDecls;
  for (unsigned I = 0; I < Params.size(); ++I) {
    IdentifierInfo *ParamName = Cache && I < std::size(Cache->ParamNames) ? Cache->ParamNames[I] : nullptr;
    if (!ParamName) {
      ParamName = &internIdentifier(*PP, "a" + std::to_string(I));
      if (Cache && I < std::size(Cache->ParamNames))
        Cache->ParamNames[I] = ParamName;
    }
    ParmVarDecl *Param = ParmVarDecl::Create(*Context, Function, SourceLocation(), SourceLocation(), ParamName,
                                             Params[I], /*TInfo=*/nullptr, SC_None, /*DefArg=*/nullptr);
    Param->setScopeInfo(0, I);
    ParamDecls.push_back(Param);
  }
  Function->setParams(ParamDecls);

  TU->addDecl(Function);
  Scope *Outermost = S;
  while (Outermost && Outermost->getParent())
    Outermost = Outermost->getParent();
  if (Outermost) // a new declaration, in no scope yet
    Outermost->AddDecl(Function);
  IdResolver->AddDecl(Function);
  Function->setImplicit();
  return 0;
}

} // namespace clcc
