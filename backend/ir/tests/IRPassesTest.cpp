//===- IRPassesTest.cpp - Registrations and the intrinsic names used ------===//

#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"

#include "gtest/gtest.h"

#include <iterator>
#include <memory>

using namespace llvm;

namespace {

// Checks the names by which the IR passes and the GPU intrinsics are found at run time. The first
// test makes one pass per create function, then looks it up in LLVM's global pass registry by its
// argument string and compares the entry with the object already made. The passes have to be made
// before the lookups, because some of them register only on construction. The second test sends
// full intrinsic names through the name table and back. Both are driven by tables, so a renamed
// pass or intrinsic shows up as a failing row.
TEST(IRPassesTest, PassesAreRegisteredByTheirArgumentNames) {
  // The create functions pull the passes into this program; the feature
  // presence and alloca checker passes register when first made.
  std::unique_ptr<Pass> Made[] = {std::unique_ptr<Pass>(createIRValidatePass()),
                                  std::unique_ptr<Pass>(createSarvothFeaturePresencePass()),
                                  std::unique_ptr<Pass>(createSarvothAllocaCheckerPass()),
                                  std::unique_ptr<Pass>(createSarvothLDVarTranslatorPass()),
                                  std::unique_ptr<Pass>(createSarvothMemDepsPass()),
                                  std::unique_ptr<Pass>(createSarvothSRTOptPass()),
                                  std::unique_ptr<Pass>(createSarvothSinkEpiloguePass())};
  // A row holds what the registry and the pass object must report for the pass at the same index
  // in Made.
  struct Case {
    // Argument is the registry key. Description is the name in the registry entry and PassName the
    // one the pass object returns. They may differ: the first row has "Validation of the
    // intermediate representation" in the registry but "IR Validation" on the object.
    const char *Argument, *Description, *PassName;
    // The flags are independent of each other: SarvothFeaturePresence is CFG-only without being an
    // analysis, while IRValidate is neither.
    bool CFGOnly, Analysis;
  };
  const Case Cases[] = {
      {"IRValidate", "Validation of the intermediate representation", "IR Validation", false, false},
      {"SarvothFeaturePresence", "Sarvoth feature presence pass", "SarvothFeaturePresence", true, false},
      {"SarvothAllocaChecker", "Detect use of alloca outside the entry-block", "SarvothAllocaChecker", true, true},
      {"SarvothLDVarTranslator", "Translate old ldvar to new api", "Translate old ldvar to new api", false, false},
      {"SarvothMemDeps", "SarvothMemDeps Pass", "SarvothMemDeps Pass", true, false},
      {"SarvothSRTOpt", "SarvothSRTOpt Pass", "SarvothSRTOpt Pass", true, false},
      {"sarvoth-sink-epilogue", "Sink epilogue on the exit block of the IR", "Sarvoth Sink Epilogue", true, true},
  };
  // The loop below is bounded by Cases but also indexes Made, so a surplus row would read past its
  // end and a surplus pass would go unchecked. Only the counts are compared here; a wrong order
  // shows up in the pass ID comparison.
  static_assert(std::size(Cases) == std::size(Made), "one case per pass made");
  for (unsigned I = 0; I < std::size(Cases); ++I) {
    const Case &C = Cases[I];
    // The explicit StringRef selects the lookup by argument name. A plain char pointer would
    // convert to const void * first and be looked up as the address of a pass ID.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef(C.Argument));
    // An unknown argument gives null, so the test has to stop here before Info is dereferenced.
    ASSERT_TRUE(Info) << C.Argument;
    EXPECT_EQ(Info->getPassName(), C.Description);
    EXPECT_EQ(Info->isCFGOnlyPass(), C.CFGOnly) << C.Argument;
    EXPECT_EQ(Info->isAnalysis(), C.Analysis) << C.Argument;
    // A pass ID is the address of a static member of the pass class, so equality proves that the
    // argument name and the create function lead to the same class.
    EXPECT_EQ(Info->getTypeInfo(), Made[I]->getPassID()) << C.Argument;
    EXPECT_EQ(Made[I]->getPassName(), C.PassName);
    // The registry entry constructs a fresh pass and hands over its ownership, hence the
    // unique_ptr.
    std::unique_ptr<Pass> ByName(Info->createPass());
    EXPECT_EQ(ByName->getPassID(), Made[I]->getPassID());
  }
}

TEST(IRPassesTest, EveryGpuIntrinsicNameOfTheIRLevelResolves) {
  // The names the IR helpers, IR validation and the feature detectors use.
  const char *const Suffixes[] = {
      "abs", "abs.diffs", "abs.diffu", "acos", "acosh", "add.sats", "add.satu", "asin", "asinh", "atan", "atan2",
      "atanh", "atest", "atest.mask", "atest.mask.override", "barrier", "bitfield.extracts", "bitfield.extractu",
      "bitfield.insert", "bitfield.reverse", "bitselect", "blend", "blend.d3d", "blend.d3d.3", "blendshader.blend",
      "cbrt", "clamps", "clampu", "clper", "clz", "clz.m1", "copysign", "cos.fast", "cos.gles", "cosh", "cospi",
      "delta.x.coarse", "delta.x.fine", "delta.y.coarse", "delta.y.fine", "discard", "divide", "dual.tex.frag",
      "exp", "exp.fast", "exp10", "exp2", "exp2.fast", "expm1", "fclamp", "fma.round.down", "fma.round.ne",
      "fma.round.tz", "fma.round.up", "fmax", "fmax.nan", "fmin", "fmin.nan", "fmul.n", "fptosi.down", "fptosi.te",
      "fptosi.tz", "fptosi.up", "fptoui.down", "fptoui.te", "fptoui.tz", "fptoui.up", "fptrunc.down", "fptrunc.te",
      "fptrunc.tz", "fptrunc.up", "frexpe", "frexpm", "fround.even", "get.fragment.xy", "get.global.id",
      "get.instance.index", "get.internal.vertex.id", "get.local.id.01", "get.local.id.2f", "get.primitive.facing",
      "get.primitive.id", "get.rasterizer.coverage", "get.vertex.index", "get.workgroup.id", "hadds", "haddu",
      "half.divide", "half.exp", "half.exp10", "half.exp2", "half.log", "half.log10", "half.log2", "half.recip",
      "half.rsqrt", "half.sqrt", "ilogb", "ld.attr", "ld.attr.auto", "ld.attr.auto.dtsel", "ld.attr.auto.sec",
      "ld.attr.dtsel", "ld.attr.sec", "ld.attr.tex", "ld.attr.tex.dtsel", "ld.attr.tex.sec", "ld.cvt", "ld.itile.stencil",
      "ld.iuniform", "ld.svar", "ld.tile", "ld.tile.depth", "ld.uattr", "ld.uattr.dtsel", "ld.uattr.sec",
      "ld.uattr.tex", "ld.uattr.tex.dtsel", "ld.uattr.tex.sec", "ld.uniform", "ld.uvar", "ld.var",
      "ld.var.auto.t", "ld.var.center.auto.t", "ld.var.center.t", "ld.var.flat", "ld.var.flat.auto", "ld.var.sys",
      "ld.var.sys.center", "ld.var.t", "ld.var.uflat", "ld.varpointcoord", "ld.varw", "ld.varz", "ldexp",
      "ldvar.and", "ldvar.center", "ldvar.centroid", "ldvar.explicit", "ldvar.flat", "ldvar.noperspective",
      "ldvar.or", "ldvar.perspective", "ldvar.provoking", "ldvar.sample", "lea.attr.f16", "lea.attr.f32",
      "lea.attr.f64", "lea.sattr.i16", "lea.sattr.i32", "lea.sattr.i64", "lea.uattr.i16", "lea.uattr.i32",
      "length", "log", "log.fast", "log10", "log1p", "log2", "log2.fast", "logb", "maxs", "maxu", "mins", "minu",
      "normalize", "permute.v2i16", "permute.v4i8", "pow", "powr", "private.fadd.rscale",
      "private.ld.attr.auto.dtselV3", "private.ld.attr.auto.secV3", "private.ld.attr.autoV3",
      "private.ld.attr.dtselV3", "private.ld.attr.secV3", "private.ld.attr.tex.dtselV3",
      "private.ld.attr.tex.secV3", "private.ld.attr.texV3", "private.ld.attrV3", "private.ld.cvtV3",
      "private.ld.cvtV3V3", "private.ld.itile.stencilV3", "private.ld.tile.depthV3", "private.ld.tileV3",
      "private.ld.uattr.dtselV3", "private.ld.uattr.secV3", "private.ld.uattr.tex.dtselV3",
      "private.ld.uattr.tex.secV3", "private.ld.uattr.texV3", "private.ld.uattrV3", "private.st.cvtV3",
      "private.st.cvtV3V3", "private.st.itile.stencilV3", "private.st.tile.depthV3", "private.st.tileV3", "recip",
      "recip.fast", "rhadds", "rhaddu", "rotate", "rsqrt", "rsqrt.fast", "s.emit", "sib.ld.uattr", "sin.fast",
      "sin.gles", "sinh", "sinpi", "sitofp.down", "sitofp.sticky", "sitofp.te", "sitofp.tz", "sitofp.up", "sqrt",
      "sqrt.fast", "sqrt.round.ne", "st.cvt", "st.itile.stencil", "st.tile", "st.tile.depth", "tanh", "texture",
      "texture.conv", "uitofp.down", "uitofp.sticky", "uitofp.te", "uitofp.tz", "uitofp.up", "var.tex",
      "var.tex.conv", "viewport.transform.stcvt", "z.emit", "zs.emit",
  };
  // The table leaves out the common prefix, so "ld.var.flat" is looked up as
  // "llvm.sarvoth.ld.var.flat".
  for (const char *Suffix : Suffixes) {
    std::string Name = std::string("llvm.sarvoth.") + Suffix;
    fext::gpuintr::ID Id = fext::gpuintr::lookupName(Name);
    EXPECT_TRUE(fext::gpuintr::isGpuIntrinsic(Id)) << Name;
    // The way back has to give the full name. If the lookup settled for a shorter entry, such as
    // ld.var for ld.var.flat, the check above would still pass and only this one would fail.
    EXPECT_EQ(fext::gpuintr::getBaseName(Id), Name);
  }
}

} // namespace
