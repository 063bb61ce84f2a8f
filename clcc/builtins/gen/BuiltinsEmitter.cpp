//===- BuiltinsEmitter.cpp - Generates the built-in declaration tables ----===//
//
// A TableGen back end that reads Builtins.td, expands its family rules into
// the overload records of every built-in name, checks the figures the
// families are known to have, and writes one C++ file: the strings, the
// record sequences (equal sequences stored once), one declarer per name and
// the two name trees as nested switches.
//
//===----------------------------------------------------------------------===//

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/TableGen/Error.h"
#include "llvm/TableGen/Main.h"
#include "llvm/TableGen/Record.h"
#include "llvm/TableGen/TableGenBackend.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// One overload of a built-in, with its types as type strings. The expanders fill it by position,
// as in {Return, Extension, MinVersion, Attrs, Params}, so reordering the fields would silently
// swap the two leading strings or the two numbers. An empty Extension means that none is needed
// and is emitted as a null pointer.
struct OverloadRec {
  std::string Return;
  std::string Extension;
  int MinVersion = 110;
  unsigned Attrs = 0;
  std::vector<std::string> Params;

  // Joins the fields with control characters that type names do not contain, so different records
  // cannot run together into one key. Parameter order counts. checkFigures and emitBuiltins end
  // each record's key with '\3' and compare whole sequences that way; a field added to the record
  // must be added here too, or sequences that differ in it would be merged.
  std::string key() const {
    std::string K = Return + '\1' + Extension + '\1' + std::to_string(MinVersion) + '\1' + std::to_string(Attrs);
    for (const std::string &P : Params)
      K += '\2' + P;
    return K;
  }
};

// A name with its overloads in the order in which they are emitted. SizeT puts the name into the
// second lookup tree; Family serves the figures in checkFigures and does not reach the output.
struct BuiltinName {
  std::string Name;
  std::string Family;
  bool SizeT = false;
  std::vector<OverloadRec> Records;
};

// An element type as the rules use it. Unsigned, Signed and Wider hold the names of other
// elements, which are resolved through elementNamed when a signature asks for them, so a name that
// leads nowhere fails just for the patterns that use it.
struct ElementInfo {
  std::string Name, Scalar, Extension, Unsigned, Signed, Wider;
  int64_t Size;
  bool Floating;
};

// Bits of OverloadRec::Attrs. The checker lets a record have at most one of these three. They lie
// in the low four bits of the emitted word, below the parameter count.
constexpr unsigned AttrConst = 1, AttrPure = 2, AttrNoDuplicate = 4;

ElementInfo readElement(const Record *R) {
  return {R->getValueAsString("Name").str(),     R->getValueAsString("Scalar").str(),
          R->getValueAsString("Extension").str(), R->getValueAsString("Unsigned").str(),
          R->getValueAsString("Signed").str(),    R->getValueAsString("Wider").str(),
          R->getValueAsInt("Size"),              R->getValueAsBit("Floating")};
}

std::vector<ElementInfo> readElements(const Record *Rule) {
  std::vector<ElementInfo> Elements;
  for (const Record *E : Rule->getValueAsListOfDefs("Elements"))
    Elements.push_back(readElement(E));
  return Elements;
}

// A scalar has its own spelling, while a vector is the element name with the width appended: the
// element "int" gives "int4" at width 4 and its Scalar string at width 1.
std::string typeName(const ElementInfo &E, int64_t Width) {
  return Width == 1 ? E.Scalar : E.Name + std::to_string(Width);
}

/// The first extension of a list that is set.
std::string firstExtension(std::initializer_list<const std::string *> Candidates) {
  for (const std::string *C : Candidates)
    if (!C->empty())
      return *C;
  return "";
}

// Builds one record list per destination element and width, with one record per source element,
// and gives a copy of it to each combination of saturation and rounding suffix. Those names then
// have equal sequences, which emitBuiltins stores once.
void expandConversions(const Record *Rule, std::vector<BuiltinName> &Names) {
  std::vector<ElementInfo> Elements = readElements(Rule);
  std::vector<int64_t> Widths = Rule->getValueAsListOfInts("Widths");
  std::string Prefix = Rule->getValueAsString("Prefix").str();
  for (const ElementInfo &D : Elements) {
    for (int64_t W : Widths) {
      std::vector<OverloadRec> Records;
      for (const ElementInfo &S : Elements) {
        OverloadRec R;
        R.Return = typeName(D, W);
        // A record has room for one extension, so when both types need one the destination's is
        // taken.
        R.Extension = firstExtension({&D.Extension, &S.Extension});
        R.Attrs = AttrConst;
        R.Params = {typeName(S, W)};
        Records.push_back(std::move(R));
      }
      for (StringRef Sat : Rule->getValueAsListOfStrings("Saturation")) {
        // Saturated forms exist for integer destinations alone; a floating destination keeps the
        // names with the empty saturation suffix.
        if (!Sat.empty() && D.Floating)
          continue;
        for (StringRef Round : Rule->getValueAsListOfStrings("Rounding")) {
          std::string Name = Prefix + D.Name + (W > 1 ? std::to_string(W) : "") + Sat.str() + Round.str();
          Names.push_back({Name, Rule->getValueAsString("Family").str(), false, Records});
        }
      }
    }
  }
}

/// Reinterpretation size class: bytes, with a width-3 vector counting four
/// elements; width 5 forms classes of its own per element size.
std::pair<bool, int64_t> sizeClass(const ElementInfo &E, int64_t Width) {
  // The flag keeps width 5 apart from real sizes: an 8-byte element at width 5 is {true, 8}, which
  // does not match the 8-byte scalar's {false, 8}. Width 5 thus pairs only with width 5 of an
  // equal element size.
  if (Width == 5)
    return {true, E.Size};
  // A 4-byte element at width 3 gives 4 * 4 = 16, the same class as its width 4 and as a 2-byte
  // element at width 8.
  return {false, E.Size * (Width == 3 ? 4 : Width)};
}

/// Double wins over half on either side.
std::string reinterpretExtension(const ElementInfo &A, const ElementInfo &B) {
  for (const ElementInfo *E : {&A, &B})
    if (E->Extension == "cl_khr_fp64")
      return E->Extension;
  return firstExtension({&A.Extension, &B.Extension});
}

// Gives each destination type first the sources of its own size class, then records that carry the
// Invalid marker as their extension for scalars of another size. checkFigures counts the records
// marked "invalid" on their own.
void expandReinterpretations(const Record *Rule, std::vector<BuiltinName> &Names) {
  std::vector<ElementInfo> Elements = readElements(Rule);
  std::vector<int64_t> Widths = Rule->getValueAsListOfInts("Widths");
  std::string Prefix = Rule->getValueAsString("Prefix").str();
  std::string Invalid = Rule->getValueAsString("Invalid").str();
  for (const ElementInfo &D : Elements) {
    for (int64_t W : Widths) {
      std::vector<OverloadRec> Records;
      auto Class = sizeClass(D, W);
      // The destination type itself is among the sources, since its class equals its own.
      for (const ElementInfo &U : Elements)
        for (int64_t UW : Widths)
          if (sizeClass(U, UW) == Class)
            Records.push_back({typeName(D, W), reinterpretExtension(D, U), 110, AttrConst, {typeName(U, UW)}});
      // A scalar of the matching class is passed over here: with width 1 in the list, the loop
      // above has already given it a valid record, and the checker refuses a parameter list that
      // occurs twice. For a width-5 destination no scalar matches, so each gets an invalid record.
      for (const ElementInfo &U : Elements)
        if (sizeClass(U, 1) != Class)
          Records.push_back({typeName(D, W), Invalid, 110, AttrConst, {U.Scalar}});
      Names.push_back({Prefix + D.Name + (W > 1 ? std::to_string(W) : ""), Rule->getValueAsString("Family").str(),
                       false, std::move(Records)});
    }
  }
}

// Makes a single name whose overloads run over elements and widths. The result is an int whatever
// the argument, so the records differ in parameter and extension.
void expandSizeOf(const Record *Rule, std::vector<BuiltinName> &Names) {
  BuiltinName N{Rule->getValueAsString("Name").str(), Rule->getValueAsString("Family").str(), false, {}};
  for (const ElementInfo &E : readElements(Rule))
    for (int64_t W : Rule->getValueAsListOfInts("Widths"))
      N.Records.push_back({"__clcc_int", E.Extension, 110, AttrConst, {typeName(E, W)}});
  Names.push_back(std::move(N));
}

// Expands two groups: the vloadN and vstoreN names, with one record per element and address space,
// and the half forms, whose pointee is fixed and whose value type varies. Loads are marked pure;
// stores carry no attribute because they write memory.
void expandVectorLoadsAndStores(const Record *Rule, std::vector<BuiltinName> &Names) {
  std::string Family = Rule->getValueAsString("Family").str();
  std::vector<ElementInfo> Elements = readElements(Rule);
  std::vector<StringRef> LoadSpaces = Rule->getValueAsListOfStrings("LoadSpaces");
  std::vector<StringRef> StoreSpaces = Rule->getValueAsListOfStrings("StoreSpaces");
  StringRef GenericSpace = Rule->getValueAsString("GenericSpace");
  int GenericMinVersion = Rule->getValueAsInt("GenericMinVersion");
  // A space is compared by its item string, so GenericSpace must be spelled exactly as in the
  // lists of spaces to get its later version.
  auto MinVersion = [&](StringRef Space) { return Space == GenericSpace ? GenericMinVersion : 110; };
  const std::string Half = "__clcc_half";

  for (int64_t W : Rule->getValueAsListOfInts("VectorWidths")) {
    BuiltinName Load{"vload" + std::to_string(W), Family, false, {}};
    BuiltinName Store{"vstore" + std::to_string(W), Family, false, {}};
    for (const ElementInfo &E : Elements) {
      // The pieces must come in the order checkTypeString reads them: "*", the qualifier, the
      // address-space item, the type name. An item such as "%16776961" gives "*!C%16776961" and
      // the scalar; an empty item leaves a private pointer.
      for (StringRef Space : LoadSpaces)
        Load.Records.push_back({typeName(E, W), E.Extension, MinVersion(Space), AttrPure,
                                {"size_t", "*!C" + Space.str() + E.Scalar}});
      for (StringRef Space : StoreSpaces)
        Store.Records.push_back({"__clcc_void", E.Extension, MinVersion(Space), 0,
                                 {typeName(E, W), "size_t", "*" + Space.str() + E.Scalar}});
    }
    Names.push_back(std::move(Load));
    Names.push_back(std::move(Store));
  }

  // The half forms: half stands only behind the pointer, as the storage
  // format, and needs no extension.
  ElementInfo LoadResult = readElement(Rule->getValueAsDef("HalfLoadResult"));
  std::vector<ElementInfo> StoreElements;
  for (const Record *E : Rule->getValueAsListOfDefs("HalfStoreElements"))
    StoreElements.push_back(readElement(E));
  for (int64_t W : Rule->getValueAsListOfInts("HalfWidths")) {
    // The scalar form has no number in its name: width 1 gives "vload_half", width 2
    // "vload_half2".
    std::string Width = W > 1 ? std::to_string(W) : "";
    // Built once per width and copied to the names below, so the vload_half and vloada_half forms
    // of a width share one emitted sequence, as do its stores under each rounding suffix.
    std::vector<OverloadRec> Loads, Stores;
    for (StringRef Space : LoadSpaces)
      Loads.push_back({typeName(LoadResult, W), "", MinVersion(Space), AttrPure, {"size_t", "*!C" + Space.str() + Half}});
    for (const ElementInfo &F : StoreElements)
      for (StringRef Space : StoreSpaces)
        Stores.push_back({"__clcc_void", F.Extension, 110, 0, {typeName(F, W), "size_t", "*" + Space.str() + Half}});
    for (const char *Prefix : {"vload_half", "vloada_half"})
      Names.push_back({Prefix + Width, Family, false, Loads});
    for (const char *Prefix : {"vstore_half", "vstorea_half"})
      for (StringRef Round : Rule->getValueAsListOfStrings("Rounding"))
        Names.push_back({Prefix + Width + Round.str(), Family, false, Stores});
  }
}

/// Every element by name, for the related elements a signature names.
std::map<std::string, ElementInfo> ElementsByName;

// The map must be filled before a rule is expanded, which emitBuiltins does first. PrintFatalError
// ends the program, so the iterator is valid afterwards, and the reference stays good because a
// std::map does not move its entries.
const ElementInfo &elementNamed(const std::string &Name) {
  auto It = ElementsByName.find(Name);
  if (It == ElementsByName.end())
    PrintFatalError("no element '" + Name + "'");
  return It->second;
}

/// A signature's type string for element E, widths N and M and the
/// address-space item Space.
std::string expandSignatureType(StringRef Pattern, const ElementInfo &E, int64_t N, int64_t M, StringRef Space) {
  // The pointer part is peeled off the pattern and collected here, so that what remains can be
  // compared with the placeholders as a whole. Pattern is a by-value view; consuming it leaves the
  // record's string alone.
  std::string Prefix;
  if (Pattern.consume_front("*")) {
    Prefix = "*";
    if (Pattern.consume_front("!C"))
      Prefix += "!C";
    if (Pattern.consume_front("@")) {
      // "@" stands for the space being expanded, while a "%" item names a fixed one and is copied
      // as it stands.
      Prefix += Space.str();
    } else if (Pattern.startswith("%")) {
      // The search runs on the text behind "%", so one is added to count the "%" itself. For
      // "%16776961T" it finds index 8 and nine characters are moved to the prefix, leaving "T". If
      // nothing follows the digits, the whole pattern is taken.
      size_t Digits = Pattern.drop_front().find_if_not(isDigit);
      Digits = Digits == StringRef::npos ? Pattern.size() : Digits + 1;
      Prefix += Pattern.take_front(Digits).str();
      Pattern = Pattern.drop_front(Digits);
    }
  }
  if (Pattern == "T")
    return Prefix + typeName(E, N);
  if (Pattern == "S")
    return Prefix + E.Scalar;
  if (Pattern == "Tm")
    return Prefix + typeName(E, M);
  if (Pattern == "intn")
    return Prefix + typeName(elementNamed("int"), N);
  if (Pattern == "Un")
    return Prefix + typeName(elementNamed(E.Unsigned), N);
  if (Pattern == "Um")
    return Prefix + typeName(elementNamed(E.Unsigned), M);
  if (Pattern == "In")
    return Prefix + typeName(elementNamed(E.Signed), N);
  // The result type of a comparison: an int for scalars, but for vectors the signed element of the
  // operand's kind. With Signed set to "long", N = 4 gives "long4" and N = 1 the int scalar.
  if (Pattern == "Rn")
    return Prefix + typeName(N == 1 ? elementNamed("int") : elementNamed(E.Signed), N);
  if (Pattern == "Wn")
    return Prefix + typeName(elementNamed(E.Wider), N);
  // Anything else is taken as a fixed type name. A misspelt placeholder also arrives here and is
  // reported later by the checker, unless it happens to be a type name.
  return Prefix + Pattern.str();
}

// Crosses elements, widths, address spaces and signatures into one record list and gives a copy to
// each name of the row. The nesting of the loops fixes the overload order, and with it which rows
// end up with equal sequences.
void expandRow(const Record *Rule, std::vector<BuiltinName> &Names) {
  std::vector<OverloadRec> Records;
  std::vector<Record *> Signatures = Rule->getValueAsListOfDefs("Signatures");
  // The union of the signatures' widths in first-seen order. Walking it outside the signature loop
  // keeps the overloads of one width together even when the signatures cover different widths.
  std::vector<int64_t> AllWidths;
  for (const Record *Sig : Signatures)
    for (int64_t W : Sig->getValueAsListOfInts("Widths"))
      if (!is_contained(AllWidths, W))
        AllWidths.push_back(W);
  // Spaces needs at least one entry even for rows without pointers, or the innermost loops never
  // run and the names have no record. With several entries, a signature without "@" would repeat
  // its parameter list, which the checker refuses.
  for (const ElementInfo &E : readElements(Rule))
    for (int64_t N : AllWidths)
      for (StringRef Space : Rule->getValueAsListOfStrings("Spaces"))
        for (const Record *Sig : Signatures) {
          if (!is_contained(Sig->getValueAsListOfInts("Widths"), N))
            continue;
          // An empty Only list places no limit; otherwise the signature applies just to the
          // elements listed, compared by name.
          std::vector<Record *> Only = Sig->getValueAsListOfDefs("Only");
          if (!Only.empty() && none_of(Only, [&](const Record *O) { return readElement(O).Name == E.Name; }))
            continue;
          // Without second widths, M equals N, so there is one record per N and "Tm" means the
          // same as "T". With second widths 2, 4 and 8, each N gives three records.
          std::vector<int64_t> SecondWidths = Sig->getValueAsListOfInts("SecondWidths");
          if (SecondWidths.empty())
            SecondWidths.push_back(N);
          for (int64_t M : SecondWidths) {
            OverloadRec R;
            R.Return = expandSignatureType(Sig->getValueAsString("Return"), E, N, M, Space);
            for (StringRef P : Sig->getValueAsListOfStrings("Params"))
              R.Params.push_back(expandSignatureType(P, E, N, M, Space));
            // An ungated signature needs no extension even when its element has one.
            R.Extension = Sig->getValueAsBit("Gated") ? E.Extension : "";
            R.MinVersion = Rule->getValueAsInt("MinVersion");
            R.Attrs = Rule->getValueAsInt("Attrs");
            Records.push_back(std::move(R));
          }
        }
  for (StringRef Name : Rule->getValueAsListOfStrings("Names"))
    Names.push_back({Name.str(), Rule->getValueAsString("Family").str(), false, Records});
}

// An image shape: its part of the type name, the number of coordinate components, and the version
// used for access other than read-write.
struct GeometryInfo {
  std::string Name;
  int64_t CoordWidth, Version;
};

GeometryInfo readGeometry(const Record *R) {
  return {R->getValueAsString("Name").str(), R->getValueAsInt("CoordWidth"), R->getValueAsInt("Version")};
}

// Expands the queries, reads and writes in turn, each from its own class of records; Rule supplies
// the family, the shared versions and the lists of geometries. Queries are const and reads pure;
// writes have no attribute.
void expandImages(const Record *Rule, RecordKeeper &Records, std::vector<BuiltinName> &Names) {
  std::string Family = Rule->getValueAsString("Family").str();
  int64_t ReadWriteVersion = Rule->getValueAsInt("ReadWriteVersion");
  int64_t SamplerlessVersion = Rule->getValueAsInt("SamplerlessVersion");
  // Geometry "3d" with access "ro" gives "__clcc_image3d_ro_t".
  auto Image = [](const GeometryInfo &G, StringRef Access) {
    return "__clcc_image" + G.Name + "_" + Access.str() + "_t";
  };
  // Read-write access has one version for every geometry and overrides the geometry's own.
  auto Version = [&](const GeometryInfo &G, StringRef Access) {
    return Access == "rw" ? ReadWriteVersion : G.Version;
  };
  // A CoordWidth of 4 gives "int4"; one component takes the scalar spelling, which has no width.
  auto IntCoord = [](const GeometryInfo &G) { return G.CoordWidth > 1 ? "int" + std::to_string(G.CoordWidth) : "__clcc_int"; };
  auto FloatCoord = [](const GeometryInfo &G) {
    return G.CoordWidth > 1 ? "float" + std::to_string(G.CoordWidth) : "__clcc_float";
  };
  auto Geometries = [](const Record *R, StringRef Field) {
    std::vector<GeometryInfo> List;
    for (const Record *G : R->getValueAsListOfDefs(Field))
      List.push_back(readGeometry(G));
    return List;
  };
  std::vector<GeometryInfo> Plain = Geometries(Rule, "PlainGeometries");
  std::vector<GeometryInfo> Depth = Geometries(Rule, "DepthGeometries");
  std::vector<GeometryInfo> Sampler = Geometries(Rule, "SamplerGeometries");

  // Queries; one name may take several rows.
  std::vector<BuiltinName> Queries;
  for (const Record *Q : Records.getAllDerivedDefinitions("ImageQuery")) {
    std::string Name = Q->getValueAsString("Name").str();
    // Rows of one name are gathered into one entry, because the checker refuses a name that is
    // defined twice. The entry keeps the place of its first row.
    auto It = find_if(Queries, [&](const BuiltinName &N) { return N.Name == Name; });
    if (It == Queries.end()) {
      Queries.push_back({Name, Family, false, {}});
      // The insertion may have moved the vector's storage, so the iterator is taken afresh.
      It = std::prev(Queries.end());
    }
    for (const GeometryInfo &G : Geometries(Q, "Geometries"))
      for (const char *Access : {"ro", "wo", "rw"})
        It->Records.push_back({Q->getValueAsString("Return").str(), "", int(Version(G, Access)), AttrConst,
                               {Image(G, Access)}});
  }
  for (BuiltinName &Q : Queries)
    Names.push_back(std::move(Q));

  for (const Record *R : Records.getAllDerivedDefinitions("ImageRead")) {
    BuiltinName N{R->getValueAsString("Name").str(), Family, false, {}};
    std::string Return = R->getValueAsString("Return").str();
    std::string SamplerExtension = R->getValueAsString("SamplerExtension").str();
    int64_t Sampler3dVersion = R->getValueAsInt("Sampler3dVersion");
    for (const GeometryInfo &G : Sampler) {
      // A nonzero Sampler3dVersion replaces the geometry's version for "3d" alone; zero means
      // there is no such exception.
      int64_t V = G.Name == "3d" && Sampler3dVersion ? Sampler3dVersion : Version(G, "ro");
      for (const std::string &Coord : {IntCoord(G), FloatCoord(G)})
        N.Records.push_back({Return, SamplerExtension, int(V), AttrPure, {Image(G, "ro"), "sampler_t", Coord}});
    }
    // Reads without a sampler take integer coordinates only. Their version depends on the access
    // and not on the geometry: SamplerlessVersion for "ro", ReadWriteVersion for "rw".
    for (const GeometryInfo &G : Plain)
      for (const char *Access : {"ro", "rw"})
        N.Records.push_back({Return, "", int(Access == StringRef("rw") ? ReadWriteVersion : SamplerlessVersion),
                             AttrPure, {Image(G, Access), IntCoord(G)}});
    std::string DepthReturn = R->getValueAsString("DepthReturn").str();
    // An empty DepthReturn means that this read has no depth form. Otherwise the depth overloads
    // join the same name and differ from the others in image type.
    if (!DepthReturn.empty())
      for (const GeometryInfo &G : Depth)
        for (const char *Access : {"ro", "rw"}) {
          int V = int(Version(G, Access));
          for (const std::string &Coord : {IntCoord(G), FloatCoord(G)})
            N.Records.push_back({DepthReturn, "", V, AttrPure, {Image(G, Access), "sampler_t", Coord}});
          N.Records.push_back({DepthReturn, "", V, AttrPure, {Image(G, Access), IntCoord(G)}});
        }
    Names.push_back(std::move(N));
  }

  for (const Record *R : Records.getAllDerivedDefinitions("ImageWrite")) {
    BuiltinName N{R->getValueAsString("Name").str(), Family, false, {}};
    std::string Colour = R->getValueAsString("Colour").str();
    std::vector<GeometryInfo> Ungated = Geometries(R, "Ungated");
    for (const GeometryInfo &G : Plain)
      for (const char *Access : {"wo", "rw"}) {
        // Writing a read-write 3d image is an overload of its own that the record must ask for;
        // write-only 3d is always made.
        if (G.Name == "3d" && Access == StringRef("rw") && !R->getValueAsBit("ReadWrite3d"))
          continue;
        // The "3d" test comes first, so Extension3d applies even if that geometry is also listed
        // as ungated. Next, ungated geometries need nothing, and the rest take the record's
        // general extension.
        std::string Extension = G.Name == "3d" ? R->getValueAsString("Extension3d").str()
                                : any_of(Ungated, [&](const GeometryInfo &U) { return U.Name == G.Name; })
                                    ? ""
                                    : R->getValueAsString("Extension").str();
        N.Records.push_back({"__clcc_void", Extension, int(Version(G, Access)), 0,
                             {Image(G, Access), IntCoord(G), Colour}});
      }
    std::string DepthColour = R->getValueAsString("DepthColour").str();
    if (!DepthColour.empty())
      for (const GeometryInfo &G : Depth)
        for (const char *Access : {"wo", "rw"})
          N.Records.push_back({"__clcc_void", "", int(Version(G, Access)), 0, {Image(G, Access), IntCoord(G), DepthColour}});
    Names.push_back(std::move(N));
  }
}

// Covers three styles of name: "atom_" and "atomic_" functions on plain scalars, then functions on
// atomic types, with an "_explicit" partner where memory orders apply. The pointer to the object
// is volatile throughout.
void expandAtomics(const Record *Rule, RecordKeeper &Records, std::vector<BuiltinName> &Names) {
  std::string Family = Rule->getValueAsString("Family").str();
  auto ElementList = [](const Record *R, StringRef Field) {
    std::vector<ElementInfo> List;
    for (const Record *E : R->getValueAsListOfDefs(Field))
      List.push_back(readElement(E));
    return List;
  };
  auto Object = [](StringRef Space, const std::string &Type) { return "*!V" + Space.str() + Type; };

  // The first two generations: one record per element and address space.
  std::vector<StringRef> LegacySpaces = Rule->getValueAsListOfStrings("LegacySpaces");
  std::vector<StringRef> Int32Base = Rule->getValueAsListOfStrings("Int32Base");
  std::vector<StringRef> Int32Extended = Rule->getValueAsListOfStrings("Int32Extended");
  // The two lists are indexed below by the position of the address space, so a shorter one would
  // be read past its end.
  if (Int32Base.size() != LegacySpaces.size() || Int32Extended.size() != LegacySpaces.size())
    PrintFatalError(Rule, "one int32 extension per legacy address space");
  std::vector<StringRef> CoreFloatOps = Rule->getValueAsListOfStrings("CoreFloatOps");
  std::vector<ElementInfo> CoreElements = ElementList(Rule, "CoreElements");
  for (const Record *Op : Records.getAllDerivedDefinitions("LegacyAtomic")) {
    std::string Name = Op->getValueAsString("Op").str();
    int64_t Operands = Op->getValueAsInt("Operands");
    bool Extended = Op->getValueAsBit("Extended");
    // The parameters are the object pointer followed by Operands copies of the scalar: with two
    // operands, a pointer and two values; with none, the pointer alone. The function returns the
    // scalar.
    auto Record = [&](const ElementInfo &E, size_t Space, std::string Extension) {
      OverloadRec R{E.Scalar, std::move(Extension), 110, 0, {Object(LegacySpaces[Space], E.Scalar)}};
      R.Params.insert(R.Params.end(), Operands, E.Scalar);
      return R;
    };
    BuiltinName Atom{"atom_" + Name, Family, false, {}};
    for (const ElementInfo &E : ElementList(Rule, "LegacyElements"))
      for (size_t Space = 0; Space < LegacySpaces.size(); ++Space) {
        // A 64-bit element has one extension for every address space, while the 32-bit ones have
        // one per space. Extended chooses between the base and the extended set in both cases.
        std::string Extension =
            E.Size == 8 ? Rule->getValueAsString(Extended ? "Int64Extended" : "Int64Base").str()
                        : (Extended ? Int32Extended : Int32Base)[Space].str();
        Atom.Records.push_back(Record(E, Space, Extension));
      }
    BuiltinName Core{"atomic_" + Name, Family, false, {}};
    std::vector<ElementInfo> Elements = CoreElements;
    // Float joins only the operations listed in CoreFloatOps, and only under the "atomic_" name.
    if (is_contained(CoreFloatOps, Name))
      Elements.push_back(elementNamed("float"));
    for (const ElementInfo &E : Elements)
      for (size_t Space = 0; Space < LegacySpaces.size(); ++Space)
        Core.Records.push_back(Record(E, Space, ""));
    Names.push_back(std::move(Atom));
    Names.push_back(std::move(Core));
  }

  // The functions on atomic types and their _explicit variants.
  std::vector<StringRef> ObjectSpaces = Rule->getValueAsListOfStrings("ObjectSpaces");
  StringRef GenericSpace = Rule->getValueAsString("GenericSpace");
  int ObjectVersion = Rule->getValueAsInt("ObjectVersion");
  int GenericVersion = Rule->getValueAsInt("GenericVersion");
  for (const Record *F : Records.getAllDerivedDefinitions("AtomicFunction")) {
    BuiltinName Base{F->getValueAsString("Name").str(), Family, false, {}};
    BuiltinName Explicit{Base.Name + "_explicit", Family, false, {}};
    int64_t Orders = F->getValueAsInt("Orders");
    std::vector<ElementInfo> Elements = ElementList(F, "Elements");
    std::string FixedObject = F->getValueAsString("Object").str();
    // The two sides are equal when both are given or both are missing, and either is an error: the
    // object type comes from the element or from the fixed string, never from both.
    if (Elements.empty() == FixedObject.empty())
      PrintFatalError(F, "an atomic function has elements or a fixed object");
    if (Elements.empty())
      Elements.push_back(elementNamed("int")); // stands for no element
    // "T" is the plain value type. "X" is a pointer to such a value: into the generic space if the
    // object is there too, otherwise private. Any other pattern is a fixed type string.
    auto Type = [](StringRef Pattern, const ElementInfo &E, StringRef Space, StringRef GenericSpace) -> std::string {
      if (Pattern == "T")
        return E.Scalar;
      if (Pattern == "X")
        return "*" + (Space == GenericSpace ? GenericSpace.str() : "") + E.Scalar;
      return Pattern.str();
    };
    for (const ElementInfo &E : Elements)
      for (StringRef Space : ObjectSpaces) {
        OverloadRec R;
        R.Return = Type(F->getValueAsString("Return"), E, Space, GenericSpace);
        R.MinVersion = Space == GenericSpace ? GenericVersion : ObjectVersion;
        R.Params.push_back(Object(Space, FixedObject.empty() ? "atomic_" + E.Name : FixedObject));
        for (StringRef P : F->getValueAsListOfStrings("Params"))
          R.Params.push_back(Type(P, E, Space, GenericSpace));
        // Each explicit form comes twice, with the memory orders alone and with a memory_scope
        // after them. With Orders = 2, two and then three parameters follow the base ones. Copying
        // R first matters, because it is moved into Base below.
        if (Orders) {
          OverloadRec Ordered = R;
          Ordered.Params.insert(Ordered.Params.end(), Orders, "memory_order");
          Explicit.Records.push_back(Ordered);
          Ordered.Params.push_back("memory_scope");
          Explicit.Records.push_back(std::move(Ordered));
        }
        Base.Records.push_back(std::move(R));
      }
    Names.push_back(std::move(Base));
    // A function without orders has no explicit records, and the checker would refuse the empty
    // name.
    if (Orders)
      Names.push_back(std::move(Explicit));
  }
}

// Copies a built-in that is written out in full, without placeholders. This is the one place where
// SizeT can become true; the family rules set it to false.
void readExplicit(const Record *R, std::vector<BuiltinName> &Names) {
  BuiltinName N{R->getValueAsString("Name").str(), R->getValueAsString("Family").str(), R->getValueAsBit("SizeT"),
                {}};
  for (const Record *O : R->getValueAsListOfDefs("Overloads")) {
    OverloadRec Rec;
    Rec.Return = O->getValueAsString("Return").str();
    Rec.Extension = O->getValueAsString("Extension").str();
    Rec.MinVersion = O->getValueAsInt("MinVersion");
    Rec.Attrs = O->getValueAsInt("Attrs");
    for (StringRef P : O->getValueAsListOfStrings("Params"))
      Rec.Params.push_back(P.str());
    N.Records.push_back(std::move(Rec));
  }
  Names.push_back(std::move(N));
}

//===----------------------------------------------------------------------===//
// Checks
//===----------------------------------------------------------------------===//

class Checker {
public:
  explicit Checker(const StringSet<> &TypeNames) : TypeNames(TypeNames) {}

  /// A type string: an optional private or address-space pointer, the
  /// pointee optionally const or volatile, then one of the type names.
  bool checkTypeString(StringRef S, std::string &Why) const {
    StringRef Rest = S;
    // Qualifiers and address spaces are accepted only behind "*". Without the pointer they stay in
    // the rest and fail as an unknown type name.
    if (Rest.consume_front("*")) {
      (void)(Rest.consume_front("!C") || Rest.consume_front("!V"));
      if (Rest.consume_front("%")) {
        StringRef Digits = Rest.take_while(isDigit);
        unsigned AS = 0;
        // getAsInteger returns true on failure, so a "%" without digits and a number too large for
        // unsigned are refused here as well.
        if (Digits.getAsInteger(10, AS) || AS < 16776960 || AS > 16776963) {
          Why = "address space outside 16776960-16776963";
          return false;
        }
        Rest = Rest.drop_front(Digits.size());
      }
    }
    if (!TypeNames.count(Rest)) {
      Why = ("type name '" + Rest + "' is none of the " + Twine(TypeNames.size()) + " type names").str();
      return false;
    }
    return true;
  }

  bool check(const std::vector<BuiltinName> &Names) const {
    bool Ok = true;
    StringSet<> Seen;
    for (const BuiltinName &N : Names) {
      // Uniqueness matters beyond this check: for two equal names, buildTree would never find a
      // position where they differ and would not end.
      if (!Seen.insert(N.Name).second)
        Ok = fail("built-in '" + N.Name + "' is defined twice");
      if (N.Records.empty())
        Ok = fail("built-in '" + N.Name + "' has no record");
      std::set<std::vector<std::string>> Signatures;
      for (const OverloadRec &R : N.Records) {
        std::string Why;
        for (const std::string *T : concatStrings(R)) {
          if (!checkTypeString(*T, Why))
            Ok = fail("built-in '" + N.Name + "': type string '" + *T + "': " + Why);
        }
        // The count is emitted above the four attribute bits, and up to 15 it fits four bits of
        // its own.
        if (R.Params.size() > 15)
          Ok = fail("built-in '" + N.Name + "' has a record with more than 15 parameters");
        if (R.MinVersion != 110 && R.MinVersion != 120 && R.MinVersion != 200)
          Ok = fail("built-in '" + N.Name + "' has a record of version " + std::to_string(R.MinVersion));
        // A value above 15 would run into the parameter count when the two are packed. Const with
        // pure, 1 | 2 = 3, is refused as a conflict; the remaining bit, 8, may go with one of the
        // three.
        if (countPopulation(R.Attrs & (AttrConst | AttrPure | AttrNoDuplicate)) > 1 || R.Attrs > 15)
          Ok = fail("built-in '" + N.Name + "' has a record with conflicting attributes");
        // The return type is not part of the comparison: two records that differ only there could
        // not be told apart by a call's arguments.
        if (!Signatures.insert(R.Params).second)
          Ok = fail("built-in '" + N.Name + "' has two records with one parameter list");
      }
    }
    return Ok;
  }

private:
  // Returns pointers into the record to spare copies; they hold only as long as the record does.
  static std::vector<const std::string *> concatStrings(const OverloadRec &R) {
    std::vector<const std::string *> All{&R.Return};
    for (const std::string &P : R.Params)
      All.push_back(&P);
    return All;
  }
  // Gives back false so that a caller can report and clear Ok in one statement.
  static bool fail(const std::string &Message) {
    PrintError(Message);
    return false;
  }

  // Held by reference: the set must outlive the checker.
  const StringSet<> &TypeNames;
};

/// The figures of one family that the generated tables must have.
struct FamilyFigures {
  const char *Family;
  unsigned Names;
  unsigned Records;
  unsigned Sequences; // 0: not checked
  unsigned Invalid;   // records with the extension "invalid"
};

// The rows must add up to the totals below: the names to 1112 and the records to 16579. A change
// to a rule or a built-in needs its row, the totals and, for main-tree names, the figures in
// checkMainTree changed together. In the conversion row, 665 names of 11 records each make 7315.
const FamilyFigures ExpectedFigures[] = {
    {"conversion", 665, 7315, 77, 0},
    {"reinterpretation", 78, 1497 + 77, 78, 756},
    {"sizet", 19, 94, 0, 4 * 8},
    {"vector load and store", 96, 1224, 26, 0},
    {"math", 95, 2032, 13, 0},
    {"integer, common, geometric and relational", 56, 2694, 32, 0},
    {"synchronisation, work-group, copy, event, enqueue and output", 36, 502, 0, 0},
    {"image", 15, 265, 0, 0},
    {"atomic", 52, 879, 0, 0},
};

/// The figures of all families together.
constexpr unsigned ExpectedNames = 1112, ExpectedRecords = 16579;

// Compares the expanded names with the expected figures, first in total and then family by family,
// and prints each difference.
bool checkFigures(const std::vector<BuiltinName> &Names) {
  bool Ok = true;
  unsigned AllRecords = 0;
  for (const BuiltinName &N : Names)
    AllRecords += N.Records.size();
  if (Names.size() != ExpectedNames || AllRecords != ExpectedRecords) {
    PrintError(formatv("all families: {0} names and {1} records, expected {2} and {3}", Names.size(), AllRecords,
                       ExpectedNames, ExpectedRecords));
    Ok = false;
  }
  // The families come from the names found, so a family that has vanished entirely is noticed
  // through the totals and not in the loop below.
  std::set<std::string> Families;
  for (const BuiltinName &N : Names)
    Families.insert(N.Family);
  for (const std::string &Family : Families) {
    const FamilyFigures *Expected =
        find_if(ExpectedFigures, [&](const FamilyFigures &F) { return Family == F.Family; });
    // A family that is missing from the table is an error, so a new one cannot go in without
    // figures.
    if (Expected == std::end(ExpectedFigures)) {
      PrintError("family '" + Family + "' has no expected figures");
      Ok = false;
      continue;
    }
    unsigned NumNames = 0, NumRecords = 0, NumInvalid = 0;
    // Counts distinct sequences with the same key as emitBuiltins, so the figure for a family
    // shows how far its names share records.
    std::set<std::string> Sequences;
    for (const BuiltinName &N : Names) {
      if (N.Family != Family)
        continue;
      ++NumNames;
      NumRecords += N.Records.size();
      std::string Key;
      for (const OverloadRec &R : N.Records) {
        Key += R.key() + '\3';
        NumInvalid += R.Extension == "invalid";
      }
      Sequences.insert(Key);
    }
    auto Compare = [&](const char *What, unsigned Have, unsigned Want) {
      if (Have != Want) {
        PrintError(formatv("family '{0}': {1} {2}, expected {3}", Family, Have, What, Want));
        Ok = false;
      }
    };
    Compare("names", NumNames, Expected->Names);
    Compare("records", NumRecords, Expected->Records);
    if (Expected->Sequences)
      Compare("distinct record sequences", Sequences.size(), Expected->Sequences);
    Compare("records marked \"invalid\"", NumInvalid, Expected->Invalid);
  }
  return Ok;
}

//===----------------------------------------------------------------------===//
// Name trees
//===----------------------------------------------------------------------===//

struct TreeNode {
  unsigned Position = 0;
  int Leaf = -1; // index into the names
  std::map<unsigned char, std::unique_ptr<TreeNode>> Branches;
};

// Beyond its end a name reads as NUL, like the C string the emitted code sees. A name that is the
// beginning of a longer one is therefore told apart by its terminator.
unsigned char charAt(const std::string &S, unsigned P) { return P < S.size() ? S[P] : 0; }

// Splits the candidates at the first position where they differ, then does the same in each group.
// "vload2" and "vload3" agree up to position 4 and split at 5. Positions increase on the way down,
// since a group agrees on everything up to its parent's position. Candidates must not be empty.
std::unique_ptr<TreeNode> buildTree(const std::vector<BuiltinName> &Names, std::vector<unsigned> Candidates) {
  auto Node = std::make_unique<TreeNode>();
  if (Candidates.size() == 1) {
    // One name left is enough to stop, without comparing its other characters. The emitted lookup
    // can therefore return a declarer for a string that is no built-in name; it finds the only
    // candidate, not a proven match.
    Node->Leaf = Candidates.front();
    return Node;
  }
  for (unsigned P = 0;; ++P) {
    unsigned char First = charAt(Names[Candidates.front()].Name, P);
    if (all_of(Candidates, [&](unsigned C) { return charAt(Names[C].Name, P) == First; }))
      continue;
    Node->Position = P;
    std::map<unsigned char, std::vector<unsigned>> Groups;
    for (unsigned C : Candidates)
      Groups[charAt(Names[C].Name, P)].push_back(C);
    for (auto &G : Groups)
      Node->Branches[G.first] = buildTree(Names, std::move(G.second));
    return Node;
  }
}

// Figures of one tree. collectStats fills everything but RootBranches, which the caller sets;
// averageDepth divides by Leaves and needs at least one.
struct TreeStats {
  unsigned Leaves = 0, TotalDepth = 0, MaxDepth = 0, MaxPosition = 0, DecidedWithoutNul = 0, RootBranches = 0;

  std::string averageDepth() const { return formatv("{0:F2}", double(TotalDepth) / Leaves).str(); }
};

/// What the rule makes of the main tree's 1,093 names: the figures by which
/// a lookup's cost is known.
bool checkMainTree(const TreeStats &Have) {
  bool Ok = true;
  auto Compare = [&](const char *What, const std::string &Got, const std::string &Want) {
    if (Got != Want) {
      PrintError(formatv("main name tree: {0} {1}, expected {2}", Got, What, Want));
      Ok = false;
    }
  };
  // With 1112 names in all, this leaves 19 for the size_t tree.
  Compare("names", std::to_string(Have.Leaves), "1093");
  // Compared as text, so the average has to agree to two decimals.
  Compare("examined positions on average", Have.averageDepth(), "6.83");
  Compare("examined positions at most", std::to_string(Have.MaxDepth), "10");
  Compare("as the highest examined position", std::to_string(Have.MaxPosition), "30");
  Compare("names decided without their NUL", std::to_string(Have.DecidedWithoutNul), "894");
  Compare("branches at the root", std::to_string(Have.RootBranches), "21");
  return Ok;
}

// Walks the tree and adds to S. Depth counts the switches on the path, hence the characters
// examined, and SawNul tells whether one of the branches taken was the terminator.
void collectStats(const TreeNode &N, const std::vector<BuiltinName> &Names, unsigned Depth, bool SawNul,
                  TreeStats &S) {
  if (N.Leaf >= 0) {
    ++S.Leaves;
    S.TotalDepth += Depth;
    S.MaxDepth = std::max(S.MaxDepth, Depth);
    S.DecidedWithoutNul += !SawNul;
    return;
  }
  S.MaxPosition = std::max(S.MaxPosition, N.Position);
  for (const auto &B : N.Branches)
    collectStats(*B.second, Names, Depth + 1, SawNul || B.first == 0, S);
}

/// Emits the node as a switch. Known is the count of leading characters
/// already known to be no NUL: a character past them is read only after the
/// ones before it were seen to be no NUL, so no read passes the terminator.
void emitNode(raw_ostream &OS, const TreeNode &N, unsigned Known, unsigned Indent,
              const std::vector<std::string> &DeclarerNames) {
  std::string Pad(Indent, ' ');
  if (N.Leaf >= 0) {
    OS << Pad << "return " << DeclarerNames[N.Leaf] << ";\n";
    return;
  }
  unsigned P = N.Position;
  // With Known = 0 and P = 5 this tests S[0] to S[4] before the switch reads S[5]. The || stops at
  // the first NUL, so a shorter string is left before its end is passed.
  if (P > Known) {
    OS << Pad << "if (";
    for (unsigned I = Known; I < P; ++I)
      OS << (I > Known ? " || " : "") << "!S[" << I << "]";
    OS << ")\n" << Pad << "  return nullptr;\n";
  }
  OS << Pad << "switch (S[" << P << "]) {\n";
  for (const auto &B : N.Branches) {
    if (B.first == 0)
      OS << Pad << "case 0:\n";
    else
      OS << Pad << "case '" << B.first << "':\n";
    // Behind a nonzero case the characters up to and including P are known to be no NUL, hence P +
    // 1; behind the NUL case only those before P are. A larger Known from above is kept.
    unsigned ChildKnown = P < Known ? Known : B.first == 0 ? P : P + 1;
    emitNode(OS, *B.second, ChildKnown, Indent + 2, DeclarerNames);
  }
  // Both a leaf and a nested switch with this default end in a return, so no emitted case falls
  // through into the next.
  OS << Pad << "default:\n" << Pad << "  return nullptr;\n" << Pad << "}\n";
}

//===----------------------------------------------------------------------===//
// Output
//===----------------------------------------------------------------------===//

class StringPool {
public:
  unsigned add(const std::string &S) {
    auto It = Offsets.find(S);
    if (It != Offsets.end())
      return It->second;
    unsigned Offset = Size;
    Offsets[S] = Offset;
    Order.push_back(S);
    // One more than the length for the NUL: after "int4" at offset 0, the next string starts at 5.
    Size += S.size() + 1;
    return Offset;
  }
  void emit(raw_ostream &OS) const {
    OS << "static const char Strings[] =\n";
    // Each string gets a literal of its own, joined by the C++ compiler. The closing quote also
    // ends the \0 escape, so a following string that starts with a digit does not become part of
    // it.
    for (const std::string &S : Order)
      OS << "    \"" << S << "\\0\"\n";
    OS << "    ;\n\n";
  }

private:
  std::map<std::string, unsigned> Offsets;
  // Insertion order, which is the order of the offsets. Writing the map out instead would sort the
  // strings and make the offsets wrong.
  std::vector<std::string> Order;
  unsigned Size = 0;
};

// Runs the whole generation: reads type names and elements, expands the rules, checks, sorts, and
// writes the file. It returns true on failure, as TableGenMain expects of its callback.
bool emitBuiltins(raw_ostream &OS, RecordKeeper &Records) {
  StringSet<> TypeNames;
  for (const Record *R : Records.getAllDerivedDefinitions("TypeNames"))
    for (StringRef N : R->getValueAsListOfStrings("Names"))
      if (!TypeNames.insert(N).second) {
        PrintError(R, "type name '" + N + "' is listed twice");
        return true;
      }
  if (TypeNames.size() != 124) {
    PrintError(formatv("{0} type names, expected 124", TypeNames.size()));
    return true;
  }

  // Must come before the rules, whose expansion looks related elements up by name.
  for (const Record *R : Records.getAllDerivedDefinitions("Element")) {
    ElementInfo E = readElement(R);
    ElementsByName[E.Name] = E;
  }

  std::vector<BuiltinName> Names;
  for (const Record *R : Records.getAllDerivedDefinitions("FamilyRule")) {
    StringRef Kind = R->getValueAsString("Kind");
    if (Kind == "conversion")
      expandConversions(R, Names);
    else if (Kind == "reinterpretation")
      expandReinterpretations(R, Names);
    else if (Kind == "sizeof")
      expandSizeOf(R, Names);
    else if (Kind == "vectorloadstore")
      expandVectorLoadsAndStores(R, Names);
    else if (Kind == "row")
      expandRow(R, Names);
    else if (Kind == "images")
      expandImages(R, Records, Names);
    else if (Kind == "atomics")
      expandAtomics(R, Records, Names);
    else {
      PrintError(R, "unknown family rule kind '" + Kind + "'");
      return true;
    }
  }
  for (const Record *R : Records.getAllDerivedDefinitions("Builtin"))
    readExplicit(R, Names);

  // The figures are compared only once the records are in order. Nothing has been written up to
  // here.
  if (!Checker(TypeNames).check(Names) || !checkFigures(Names))
    return true;

  // Main-tree names first, in name order, so that the table is stable.
  llvm::stable_sort(Names, [](const BuiltinName &A, const BuiltinName &B) {
    return std::tie(A.SizeT, A.Name) < std::tie(B.SizeT, B.Name);
  });

  StringPool Pool;
  // Maps a sequence's key to its number. SequenceSource holds, per number, the first name that has
  // the sequence, and SequenceOf the number for each name. The stored pointers require that Names
  // is not changed from here on.
  std::map<std::string, unsigned> SequenceIds;
  std::vector<unsigned> SequenceOf;
  std::vector<const BuiltinName *> SequenceSource;
  for (const BuiltinName &N : Names) {
    std::string Key;
    for (const OverloadRec &R : N.Records)
      Key += R.key() + '\3';
    auto Inserted = SequenceIds.emplace(Key, SequenceSource.size());
    if (Inserted.second)
      SequenceSource.push_back(&N);
    SequenceOf.push_back(Inserted.first->second);
  }
  // Puts every string into the pool before it is written. The calls of Pool.add further down then
  // only look up offsets.
  for (const BuiltinName &N : Names) {
    Pool.add(N.Name);
    for (const OverloadRec &R : N.Records) {
      Pool.add(R.Return);
      if (!R.Extension.empty())
        Pool.add(R.Extension);
      for (const std::string &P : R.Params)
        Pool.add(P);
    }
  }

  emitSourceFileHeader("Built-in names, overload records and name trees", OS);
  Pool.emit(OS);
  // A macro with parameters is expanded only before a parenthesis, so it does not disturb the
  // lookup functions, whose parameter is also called S but is used as S[...].
  OS << "#define S(Offset) (Strings + (Offset))\n\n";

  for (unsigned I = 0; I < SequenceSource.size(); ++I) {
    const BuiltinName &N = *SequenceSource[I];
    // Records vary in their number of parameters and so in type, which rules out a plain array; a
    // struct with one member per record keeps them in sequence.
    OS << "static const struct {\n";
    for (unsigned J = 0; J < N.Records.size(); ++J)
      OS << "  BuiltinOverloadWith<" << N.Records[J].Params.size() << "> R" << J << ";\n";
    OS << "} Sequence" << I << " = {\n";
    for (const OverloadRec &R : N.Records) {
      OS << "    {{S(" << Pool.add(R.Return) << "), ";
      if (R.Extension.empty())
        OS << "nullptr";
      else
        OS << "S(" << Pool.add(R.Extension) << ")";
      // The shift binds before the or: a const record with two parameters gives 1 | 2 << 4 = 0x21,
      // attributes in the low digit and the count above it.
      OS << ", " << R.MinVersion << ", 0x" << utohexstr(R.Attrs | R.Params.size() << 4) << "}";
      if (!R.Params.empty()) {
        OS << ", {";
        ListSeparator Sep;
        for (const std::string &P : R.Params)
          OS << Sep << "S(" << Pool.add(P) << ")";
        OS << "}";
      }
      OS << "},\n";
    }
    OS << "};\n";
  }
  OS << "\n";

  std::vector<std::string> DeclarerNames;
  for (unsigned I = 0; I < Names.size(); ++I) {
    const BuiltinName &N = Names[I];
    std::string Declarer = "declare" + std::to_string(I);
    DeclarerNames.push_back(Declarer);
    OS << "// " << N.Name << "\n";
    // Names with equal sequences point to the same records, while the name passed along is the
    // declarer's own. R0 exists because the checker refuses a name without records.
    OS << "static int " << Declarer << "(BUILTIN_DECLARER_PARAMS) {\n"
       << "  return runDeclareHook(&Sequence" << SequenceOf[I] << ".R0.Head, " << N.Records.size() << ", S("
       << Pool.add(N.Name) << "), BUILTIN_DECLARER_ARGS);\n}\n";
  }
  OS << "\n";

  OS << "static const BuiltinNameEntry NameTable[] = {\n";
  for (unsigned I = 0; I < Names.size(); ++I)
    OS << "    {S(" << Pool.add(Names[I].Name) << "), " << DeclarerNames[I] << ", "
       << (Names[I].SizeT ? "true" : "false") << "},\n";
  OS << "};\n\n";

  // Both functions are written in any case, an empty tree as one that returns nullptr, so callers
  // can link against either.
  for (bool SizeT : {false, true}) {
    std::vector<unsigned> Candidates;
    for (unsigned I = 0; I < Names.size(); ++I)
      if (Names[I].SizeT == SizeT)
        Candidates.push_back(I);
    const char *Function = SizeT ? "lookupSizeTBuiltinDeclarer" : "lookupBuiltinDeclarer";
    if (Candidates.empty()) {
      OS << "BuiltinDeclarer " << Function << "(const char *S) { return nullptr; }\n\n";
      continue;
    }
    std::unique_ptr<TreeNode> Root = buildTree(Names, Candidates);
    TreeStats Stats;
    collectStats(*Root, Names, 0, false, Stats);
    // The walk does not know which node is the root, so this is set from outside. A root that is
    // itself a leaf has no branches.
    Stats.RootBranches = Root->Branches.size();
    // Only the main tree has expected figures; the size_t tree's are just written into the comment
    // above its function.
    if (!SizeT && !checkMainTree(Stats))
      return true;
    OS << formatv("// {0} names; {1} examined positions on average, at most {2}; highest position {3}; "
                  "{4} names decided without their NUL; {5} branches at the root.\n",
                  Stats.Leaves, Stats.averageDepth(), Stats.MaxDepth, Stats.MaxPosition, Stats.DecidedWithoutNul,
                  Stats.RootBranches);
    OS << "BuiltinDeclarer " << Function << "(const char *S) {\n";
    emitNode(OS, *Root, 0, 2, DeclarerNames);
    OS << "}\n\n";
  }
  OS << "#undef S\n";
  return false;
}

} // namespace

int main(int argc, char **argv) {
  // TableGenMain takes its input and output files from the parsed options, so the parsing has to
  // come first.
  cl::ParseCommandLineOptions(argc, argv, "OpenCL C built-in table generator\n");
  return TableGenMain(argv[0], emitBuiltins);
}
