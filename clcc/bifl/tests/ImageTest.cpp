//===- ImageTest.cpp - The image queries over a property fixture ----------===//
//
// Every image type in every access reads its record from its table (the
// read-only one for read_only images, the other for write_only and
// read_write) at its index: the fixture writes the records through the
// runtime's zcl_image_properties, so each field the kernel's view reads is
// checked against the host's layout.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "vesk_clcc_shared.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <sstream>
#include <string>

using namespace clcc::bifl::test;

namespace {

// One row drives both the generated kernel and the expected answers, so a new image type needs
// only a new row. DimLanes must be 0, 2 or 4: another value would emit no get_image_dim while the
// test still expected a width and a height from it.
struct ImageType {
  const char *Name;
  bool Height, Depth, Array;
  int DimLanes; // 0: no get_image_dim
};

// The names go into kernel names as well as parameter types. For the array types, get_image_dim
// covers width and height only, and the array size is asked separately.
const ImageType ImageTypes[] = {
    {"image1d_t", false, false, false, 0},       {"image1d_buffer_t", false, false, false, 0},
    {"image1d_array_t", false, false, true, 0},  {"image2d_t", true, false, false, 2},
    {"image2d_depth_t", true, false, false, 2},  {"image2d_array_t", true, false, true, 2},
    {"image2d_array_depth_t", true, false, true, 2}, {"image3d_t", true, true, false, 4},
};
// The test compares these strings to choose the table, so "read_only" must keep its spelling.
const char *const Accesses[] = {"read_only", "write_only", "read_write"};

// r[0..2] width, channel data type, channel order; r[3] height; r[4..7] the
// dimension's lanes; r[8] depth; r[9] array size; -7 where not asked.
std::string imageSource() {
  std::ostringstream S;
  S << "#pragma OPENCL EXTENSION cl_khr_depth_images : enable\n";
  for (const char *Access : Accesses)
    for (const ImageType &T : ImageTypes) {
      // The kernel name joins type and access, as in q_image2d_t_read_only, and the test builds
      // the same string to find it. All ten answers start at -7, so a query that was not emitted
      // remains visible.
      S << "void q_" << T.Name << "_" << Access << "(" << Access << " " << T.Name << " i, global int *r) {\n"
        << "  for (int k = 0; k < 10; ++k) r[k] = -7;\n"
        << "  r[0] = get_image_width(i); r[1] = get_image_channel_data_type(i); r[2] = get_image_channel_order(i);\n";
      if (T.Height)
        S << "  r[3] = get_image_height(i);\n";
      if (T.DimLanes == 2)
        S << "  int2 d = get_image_dim(i); r[4] = d.x; r[5] = d.y;\n";
      if (T.DimLanes == 4)
        S << "  int4 d = get_image_dim(i); r[4] = d.x; r[5] = d.y; r[6] = d.z; r[7] = d.w;\n";
      if (T.Depth)
        S << "  r[8] = get_image_depth(i);\n";
      if (T.Array)
        S << "  r[9] = (int)get_image_array_size(i);\n";
      S << "}\n";
    }
  return S.str();
}

const std::string &imageText() {
  // Built once and kept for the whole run, so the pointer from c_str() stays valid and each core
  // compiles the same text.
  static const std::string Text = imageSource();
  return Text;
}

class Images : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Images, EveryQueryReadsItsFieldFromTheRecordOfItsTable) {
  HostProgram &Program = sharedProgram(imageText().c_str(), GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  constexpr unsigned Records = 5;
  LowMemory Memory;
  auto *ReadOnly = Memory.allocate<zcl_image_properties>(Records);
  auto *Others = Memory.allocate<zcl_image_properties>(Records);
  auto *Result = Memory.allocate<int32_t>(10);
  ASSERT_TRUE(ReadOnly && Others && Result);
  // Distinct values in every field of every record of both tables.
  for (unsigned I = 0; I < Records; ++I)
    for (zcl_image_properties *Table : {ReadOnly, Others}) {
      // Each value tells its table, record and field: the height of record 2 is 1022 in the
      // read-only table and 2022 in the other. A wrong table, stride or offset therefore gives a
      // wrong number.
      const uint32_t Base = (Table == ReadOnly ? 1000 : 2000) + 10 * I;
      Table[I].width = Base + 1;
      Table[I].height = Base + 2;
      Table[I].depth = Base + 3;
      Table[I].array_size = Base + 4;
      Table[I].channel_data_type = Base + 5;
      Table[I].channel_order = Base + 6;
      // No query should return this field; its value stands out if one does.
      Table[I].spare = 0xdeadbeef;
    }
  // Both table addresses must be set before the first query, since the kernels find their records
  // through them.
  ASSERT_TRUE(Program.setUniform("__bifl_image_properties_table_ro", uint64_t(reinterpret_cast<uintptr_t>(ReadOnly))));
  ASSERT_TRUE(Program.setUniform("__bifl_image_properties_table_w", uint64_t(reinterpret_cast<uintptr_t>(Others))));
  for (const char *Access : Accesses)
    for (const ImageType &T : ImageTypes) {
      const std::string Name = std::string("q_") + T.Name + "_" + Access;
      auto *Query = Program.function<void(void *, int32_t *)>(Name);
      ASSERT_TRUE(Query) << Name;
      for (uintptr_t Index = 0; Index < Records; ++Index) {
        // The image argument carries a record index in a pointer's place, not an address. Index 0
        // is therefore a null pointer and still names the first record.
        Query(reinterpret_cast<void *>(Index), Result);
        const zcl_image_properties &P = (std::string(Access) == "read_only" ? ReadOnly : Others)[Index];
        // Follows the slots of the generated kernel. For record 1 of a write_only image3d_t this
        // is 2011, 2015, 2016, 2012, then the dimension 2011, 2012, 2013, 0, then depth 2013 and
        // -7 for the array size.
        const int32_t Expected[10] = {int32_t(P.width),
                                      int32_t(P.channel_data_type),
                                      int32_t(P.channel_order),
                                      T.Height ? int32_t(P.height) : -7,
                                      T.DimLanes ? int32_t(P.width) : -7,
                                      T.DimLanes ? int32_t(P.height) : -7,
                                      T.DimLanes == 4 ? int32_t(P.depth) : -7,
                                      T.DimLanes == 4 ? 0 : -7,
                                      T.Depth ? int32_t(P.depth) : -7,
                                      T.Array ? int32_t(P.array_size) : -7};
        for (unsigned K = 0; K < 10; ++K)
          EXPECT_EQ(Result[K], Expected[K]) << Name << " of image " << Index << ", answer " << K;
      }
    }
}

// Runs the whole set of queries once for each core in TestCores.
INSTANTIATE_TEST_SUITE_P(Cores, Images, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace
