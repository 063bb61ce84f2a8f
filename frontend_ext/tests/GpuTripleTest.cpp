//===- GpuTripleTest.cpp - Classifying triple texts -----------------------===//

#include "frontend_ext/GpuTriple.h"

#include "gtest/gtest.h"

using namespace fext;
using llvm::Triple;

namespace {

// Each row gives a triple text and what must be read from it. A qvb2 suffix in the last component
// decides the format. Without one the format follows the other components: plain "sarvoth" and
// linux give ELF, macosx gives MachO and win32 gives COFF.
TEST(GpuTripleTest, ComponentsOfTripleTexts) {
  struct Case {
    const char *Text;
    GpuArch Arch;
    GpuObjectFormat Format;
    const char *ArchName;
    bool Is64, Is32;
  } Cases[] = {
      {"sarvoth---qvb2", GpuArch::Sarvoth, GpuObjectFormat::QVB2, "sarvoth", true, false},
      {"sarvoth32---qvb2", GpuArch::Sarvoth32, GpuObjectFormat::QVB2, "sarvoth32", false, true},
      {"opencl64---qvb2", GpuArch::OpenCL64, GpuObjectFormat::QVB2, "opencl64", true, false},
      {"sarvoth", GpuArch::Sarvoth, GpuObjectFormat::ELF, "sarvoth", true, false},
      {"sarvoth32-apple-macosx", GpuArch::Sarvoth32, GpuObjectFormat::MachO, "sarvoth32", false, true},
      {"sarvoth-pc-win32", GpuArch::Sarvoth, GpuObjectFormat::COFF, "sarvoth", true, false},
      {"sarvoth--linux-gnuelf", GpuArch::Sarvoth, GpuObjectFormat::ELF, "sarvoth", true, false},
      // Any letters before the suffix; the environment is read independently.
      {"sarvoth32---gnuqvb2", GpuArch::Sarvoth32, GpuObjectFormat::QVB2, "sarvoth32", false, true},
      {"x86_64-unknown-linux-gnu", GpuArch::Unknown, GpuObjectFormat::ELF, "x86_64", true, false},
      {"x86_64---qvb2", GpuArch::Unknown, GpuObjectFormat::QVB2, "x86_64", true, false},
      // Exact component texts only.
      {"sarvoth64---qvb2", GpuArch::Unknown, GpuObjectFormat::QVB2, "unknown", false, false},
      {"Sarvoth", GpuArch::Unknown, GpuObjectFormat::ELF, "unknown", false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    GpuTriple T(C.Text);
    EXPECT_EQ(T.getArch(), C.Arch);
    EXPECT_EQ(T.getObjectFormat(), C.Format);
    // A name that neither the GPU table nor LLVM knows prints as "unknown" and has no width, as
    // for "sarvoth64". "x86_64" is GpuArch::Unknown as well, yet keeps LLVM's name and its 64
    // bits.
    EXPECT_EQ(T.getArchTypeName(), C.ArchName);
    EXPECT_EQ(T.isArch64Bit(), C.Is64);
    EXPECT_EQ(T.isArch32Bit(), C.Is32);
    // OpenCL64 has an enumerator of its own but does not count as a GPU here, so a test for "not
    // Unknown" cannot replace isGpu().
    EXPECT_EQ(T.isGpu(), C.Arch == GpuArch::Sarvoth || C.Arch == GpuArch::Sarvoth32);
    EXPECT_EQ(isGpuTriple(C.Text), T.isGpu());
    EXPECT_EQ(T.str(), C.Text) << "classifying never rewrites the text";
  }

  // The wrapped llvm::Triple sees the empty vendor and OS as unknown. It has no environment called
  // qvb2 either, but the raw component text can still be read through getEnvironmentName().
  GpuTriple Gpu("sarvoth---qvb2");
  EXPECT_EQ(Gpu.getTriple().getVendor(), Triple::UnknownVendor);
  EXPECT_EQ(Gpu.getTriple().getOS(), Triple::UnknownOS);
  EXPECT_EQ(Gpu.getTriple().getEnvironment(), Triple::UnknownEnvironment);
  EXPECT_EQ(Gpu.getTriple().getArchName(), "sarvoth");
  EXPECT_EQ(Gpu.getTriple().getEnvironmentName(), "qvb2");
  // LLVM matches environments by prefix, so "androidqvb2" is Android while its ending still names
  // the format.
  EXPECT_EQ(GpuTriple("sarvoth32--linux-androidqvb2").getTriple().getEnvironment(), Triple::Android);
}

TEST(GpuTripleTest, TableNamesPrefixesAndWidths) {
  struct Case {
    GpuArch Arch;
    // Pins the numeric values of the enumerators, so reordering or inserting before them fails
    // here.
    unsigned Number;
    const char *Name;
    const char *Prefix;
    unsigned PointerWidth;
  } Cases[] = {
      {GpuArch::OpenCL64, 44, "opencl64", nullptr, 64},
      {GpuArch::Sarvoth, 45, "sarvoth", "sarvoth", 64},
      {GpuArch::Sarvoth32, 46, "sarvoth32", "sarvoth", 32},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(static_cast<unsigned>(C.Arch), C.Number);
    // The table entry, parseGpuArch and GpuTriple must agree on one name: the entry's name is
    // parsed back to the same enumerator, then used to build a triple.
    const GpuArchInfo *Info = getGpuArchInfo(C.Arch);
    ASSERT_TRUE(Info);
    EXPECT_STREQ(Info->Name, C.Name);
    EXPECT_EQ(Info->PointerWidth, C.PointerWidth);
    EXPECT_EQ(parseGpuArch(C.Name), C.Arch);
    GpuTriple T(std::string(C.Name) + "---qvb2");
    if (C.Prefix)
      EXPECT_STREQ(T.getArchTypePrefix(), C.Prefix);
    else
      EXPECT_EQ(T.getArchTypePrefix(), nullptr);
    // Every data layout is little-endian and has the table's pointer width.
    llvm::StringRef Layout(Info->DataLayout);
    EXPECT_TRUE(Layout.startswith("e-"));
    // The 32-bit layout spells out its pointer entry; the 64-bit layouts must not contain that
    // entry.
    EXPECT_EQ(Layout.contains("p:32:32"), C.PointerWidth == 32);
    EXPECT_TRUE(T.isLittleEndian());
    EXPECT_FALSE(T.isArch16Bit());
  }
  // Unknown has no table entry, so callers have to check the pointer before using it.
  EXPECT_EQ(getGpuArchInfo(GpuArch::Unknown), nullptr);
  // Other architectures fall back to LLVM's prefix. The std::string on the right makes this a
  // comparison of characters, not of pointers.
  EXPECT_EQ(GpuTriple("x86_64").getArchTypePrefix(), std::string("x86"));
  EXPECT_EQ(getGpuObjectFormatName(GpuObjectFormat::QVB2), "qvb2");
}

TEST(GpuTripleTest, BackendNames) {
  // Backend names are a narrower set than architecture names: "opencl64" is accepted by
  // parseGpuArch but selects no GPU backend, just like LLVM's own "x86-64".
  EXPECT_EQ(getGpuArchForBackendName("sarvoth"), GpuArch::Sarvoth);
  EXPECT_EQ(getGpuArchForBackendName("sarvoth32"), GpuArch::Sarvoth32);
  EXPECT_EQ(getGpuArchForBackendName("opencl64"), GpuArch::Unknown);
  EXPECT_EQ(getGpuArchForBackendName("x86-64"), GpuArch::Unknown);
}

TEST(GpuTripleTest, ArchitectureVariants) {
  // The four result columns are whole triple texts. A variant replaces the architecture component
  // and keeps the rest; where no such variant exists, the component becomes "unknown". So opencl64
  // has no 32-bit form, and none of the rows has a big-endian one.
  struct Case {
    const char *Text;
    const char *Bits32, *Bits64, *Big, *Little;
  } Cases[] = {
      {"sarvoth---qvb2", "sarvoth32---qvb2", "sarvoth---qvb2", "unknown---qvb2", "sarvoth---qvb2"},
      {"sarvoth32---qvb2", "sarvoth32---qvb2", "sarvoth---qvb2", "unknown---qvb2", "sarvoth32---qvb2"},
      {"opencl64---qvb2", "unknown---qvb2", "opencl64---qvb2", "unknown---qvb2", "opencl64---qvb2"},
      {"x86_64-pc-linux", "i386-pc-linux", "x86_64-pc-linux", "unknown-pc-linux", "x86_64-pc-linux"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    GpuTriple T(C.Text);
    EXPECT_EQ(T.get32BitArchVariant().str(), C.Bits32);
    EXPECT_EQ(T.get64BitArchVariant().str(), C.Bits64);
    EXPECT_EQ(T.getBigEndianArchVariant().str(), C.Big);
    EXPECT_EQ(T.getLittleEndianArchVariant().str(), C.Little);
  }
  // The comparisons above cover the text; these check that the classification of the returned
  // triple follows it.
  GpuTriple Variant = GpuTriple("sarvoth32---qvb2").get64BitArchVariant();
  EXPECT_EQ(Variant.getArch(), GpuArch::Sarvoth);
  EXPECT_EQ(Variant.getObjectFormat(), GpuObjectFormat::QVB2);
  EXPECT_EQ(GpuTriple("opencl64").get32BitArchVariant().getArch(), GpuArch::Unknown);
  EXPECT_EQ(GpuTriple("sarvoth").getBigEndianArchVariant().getArch(), GpuArch::Unknown);
}

TEST(GpuTripleTest, SettingTheObjectFormatByText) {
  // The format is written into the fourth component, so "sarvoth" gains empty vendor and OS fields
  // and becomes "sarvoth---qvb2". An existing format is replaced, not added to, while another
  // environment is kept: "gnu" becomes "gnu-qvb2".
  struct Case {
    const char *Text;
    GpuObjectFormat Format;
    const char *Expected;
  } Cases[] = {
      {"sarvoth", GpuObjectFormat::QVB2, "sarvoth---qvb2"},
      {"sarvoth---qvb2", GpuObjectFormat::QVB2, "sarvoth---qvb2"},
      {"sarvoth32--linux-gnu", GpuObjectFormat::QVB2, "sarvoth32--linux-gnu-qvb2"},
      {"sarvoth---qvb2", GpuObjectFormat::ELF, "sarvoth---elf"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    GpuTriple T(C.Text);
    T.setObjectFormat(C.Format);
    EXPECT_EQ(T.str(), C.Expected);
    // The getter has to report the new format too, not the one found at construction.
    EXPECT_EQ(T.getObjectFormat(), C.Format);
  }
}

} // namespace
