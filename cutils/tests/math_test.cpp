// Matrix builders, products and the inverse; vector helpers.
#include <gtest/gtest.h>
#include <math.h>

#include <random>

#include "cutils_math.h"

namespace {

// Columns are stored one after another, so row 0 of column 3 is m[12], where a translation keeps
// its x term.
float at(const cutils_math_mat4 &m, int row, int col) { return m.m[4 * col + row]; }

// Expected values are written row by row as on paper, and at does the conversion. A tolerance of 0
// demands exact equality.
void expectNear(const cutils_math_mat4 &a, const float (&rows)[4][4], float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(at(a, r, c), rows[r][c], tolerance) << "row " << r << " col " << c;
}

const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST(Mat4, BuildersPlaceTheirTermsColumnMajor) {
  cutils_math_mat4 m;
  cutils_math_mat4_translate(&m, 2, 3, 4);
  expectNear(m, {{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 4}, {0, 0, 0, 1}}, 0);
  EXPECT_EQ(m.m[12], 2.0f);
  EXPECT_EQ(m.is_linear, 0);

  cutils_math_mat4_scale(&m, 2, 3, 4);
  expectNear(m, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}, 0);
  EXPECT_EQ(m.is_identity, 0);
  EXPECT_EQ(m.is_linear, 1);

  // A quarter turn about z takes x to y.
  cutils_math_mat4_rotate(&m, (float)M_PI / 2, 0, 0, 1);
  cutils_math_vec4 p = cutils_math_mat4_transform_point(&m, {1, 0, 0, 1});
  // The float nearest to pi / 2 has a cosine that is not quite zero, hence the tolerance.
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  EXPECT_NEAR(p.z, 0, 1e-6);
  EXPECT_EQ(p.w, 1);
  EXPECT_EQ(m.is_linear, 1);

  // The glOrtho and glFrustum definitions map the corners of the volume onto the unit cube.
  cutils_math_mat4_ortho(&m, -2, 6, -1, 3, 1, 11);
  // The near and far values are distances along the negative z axis, so near = 1 is the plane z =
  // -1 and this is the left, bottom, near corner. The far corner below lies at z = -11.
  p = cutils_math_mat4_transform_point(&m, {-2, -1, -1, 1});
  EXPECT_NEAR(p.x, -1, 1e-6);
  EXPECT_NEAR(p.y, -1, 1e-6);
  EXPECT_NEAR(p.z, -1, 1e-6);
  p = cutils_math_mat4_transform_point(&m, {6, 3, -11, 1});
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_NEAR(p.z, 1, 1e-6);
  cutils_math_mat4_frustum(&m, -1, 1, -1, 1, 1, 10);
  p = cutils_math_mat4_transform_point(&m, {1, 1, -1, 1});
  // A perspective result must be divided by w. The volume is 1 wide to each side at distance 1 and
  // therefore 10 at distance 10, which is why (-10, 10, -10) is a corner as well.
  EXPECT_NEAR(p.x / p.w, 1, 1e-6);
  EXPECT_NEAR(p.z / p.w, -1, 1e-6);
  p = cutils_math_mat4_transform_point(&m, {-10, 10, -10, 1});
  EXPECT_NEAR(p.x / p.w, -1, 1e-5);
  EXPECT_NEAR(p.z / p.w, 1, 1e-5);
}

TEST(Mat4, ProductTransposeAndTransforms) {
  cutils_math_mat4 t, s, ts;
  cutils_math_mat4_translate(&t, 1, 2, 3);
  cutils_math_mat4_scale(&s, 2, 2, 2);
  cutils_math_mat4_multiply(&ts, &t, &s); // scale, then translate
  // The right-hand factor acts first: 1 is doubled to 2, then 1, 2 and 3 are added. The opposite
  // order would give 4, 6 and 8.
  cutils_math_vec4 p = cutils_math_mat4_transform_point(&ts, {1, 1, 1, 1});
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  EXPECT_EQ(p.z, 5);
  // A vector is scaled but not moved, and its w of 7 comes back unchanged.
  cutils_math_vec4 v = cutils_math_mat4_transform_vector(&ts, {1, 1, 1, 7});
  EXPECT_EQ(v.x, 2);
  EXPECT_EQ(v.w, 7);

  cutils_math_mat4 copy;
  cutils_math_mat4_copy(&copy, &ts);
  // Source and destination are the same matrix, so the transpose must not overwrite elements it
  // still has to read. The x translation moves from row 0, column 3 to row 3, column 0.
  cutils_math_mat4_transpose(&copy, &copy);
  EXPECT_EQ(at(copy, 3, 0), 1);
  EXPECT_EQ(at(copy, 0, 3), 0);
  EXPECT_EQ(copy.is_linear, ts.is_linear);
}

TEST(Mat4, InvertIdentityAndSingular) {
  cutils_math_mat4 id, out;
  cutils_math_mat4_scale(&id, 1, 1, 1);
  ASSERT_EQ(cutils_math_mat4_invert(&out, &id), DRV_STATUS_OK);
  expectNear(out, kIdentity, 0);
  // Inverting clears both flags even though the result is the identity, so a cleared flag does not
  // prove that a matrix lacks the property.
  EXPECT_EQ(out.is_identity, 0);
  EXPECT_EQ(out.is_linear, 0);

  cutils_math_mat4 singular;
  cutils_math_mat4_scale(&singular, 1, 0, 1); // a zero column
  EXPECT_EQ(cutils_math_mat4_invert(&out, &singular), DRV_STATUS_FAILED);
}

TEST(Mat4, InverseTimesMatrixIsIdentity) {
  // A fixed seed makes the 200 matrices the same in each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-4, 4);
  for (int n = 0; n < 200; ++n) {
    cutils_math_mat4 m{}, inv;
    for (float &x : m.m)
      x = d(rng);
    // Index 5 * i walks the diagonal: 0, 5, 10, 15.
    for (int i = 0; i < 4; ++i)
      m.m[5 * i] += 10; // diagonally dominant: well conditioned
    ASSERT_EQ(cutils_math_mat4_invert(&inv, &m), DRV_STATUS_OK);
    cutils_math_mat4 product;
    cutils_math_mat4_multiply(&product, &m, &inv);
    expectNear(product, kIdentity, 1e-5f);
    cutils_math_mat4 in_place = m;
    // Inverting in place must give exactly the same floats as inverting into a separate matrix, so
    // the comparison below allows no tolerance.
    ASSERT_EQ(cutils_math_mat4_invert(&in_place, &in_place), DRV_STATUS_OK);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(in_place.m[i], inv.m[i]);
  }
  // Pivoting copes with a zero on the diagonal.
  cutils_math_mat4 swap{}, inv;
  // m[0] is zero, so elimination cannot start without exchanging rows. Swapping x and y twice
  // restores them, so this matrix is its own inverse.
  swap.m[1] = swap.m[4] = swap.m[10] = swap.m[15] = 1; // exchanges x and y
  ASSERT_EQ(cutils_math_mat4_invert(&inv, &swap), DRV_STATUS_OK);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(inv.m[i], swap.m[i]);
}

TEST(Vec, Helpers) {
  cutils_math_vec3 a{3, 4, 12}, b{1, 2, 3};
  // 9 + 16 + 144 = 169, whose root is 13. The dot products use the first two or three components:
  // 3 + 8 = 11, and 36 more gives 47.
  EXPECT_EQ(cutils_math_vec3_length(a), 13);
  EXPECT_EQ(cutils_math_vec3_dot2(a, b), 11);
  EXPECT_EQ(cutils_math_vec3_dot3(a, b), 47);
  // a + b - 2b is a - b, which is (2, 2, 9).
  cutils_math_vec3 s = cutils_math_vec3_sub(cutils_math_vec3_add(a, b), cutils_math_vec3_scale(b, 2));
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.z, 9);
  cutils_math_vec3 unit = cutils_math_vec3_normalize(a);
  EXPECT_NEAR(cutils_math_vec3_length(unit), 1, 1e-6);
  // A zero vector has no direction, and dividing by its length would give NaN; zeros are returned
  // instead.
  cutils_math_vec3 zero = cutils_math_vec3_normalize({0, 0, 0});
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  EXPECT_EQ(zero.z, 0);
  EXPECT_FALSE(isnan(zero.x));

  cutils_math_vec4 p{1, 2, 3, 4}, q{5, 6, 7, 8};
  // The suffix tells how many components take part: 5 + 12 = 17, plus 21 is 38, plus 32 is 70.
  EXPECT_EQ(cutils_math_vec4_dot2(p, q), 17);
  EXPECT_EQ(cutils_math_vec4_dot3(p, q), 38);
  EXPECT_EQ(cutils_math_vec4_dot4(p, q), 70);
  cutils_math_vec4 r = cutils_math_vec4_sub(cutils_math_vec4_add(p, q), cutils_math_vec4_scale(q, 1));
  EXPECT_EQ(r.w, 4);
}

} // namespace
