/* A C program that links libvesk.so and calls the six exported folding entry points. */
#include "cfold_sarvoth.h"

#include <stdio.h>

struct export_case {
  const char *what;
  uint32_t got, want;
};

int main(void) {
  /* The calls are initializers, which C allows because the array is automatic; a static one would
     need constants. Flag 7 must act like 1: the denormal 2^-127 is flushed to zero and gives
     infinity, where its true reciprocal 2^127 would be 0x7f000000. */
  const struct export_case cases[] = {
      {"recip 1.0", cfold_sarvoth_recip_f32(0x3f800000u), 0x3f800000u},
      {"recip -0", cfold_sarvoth_recip_f32(0x80000000u), 0xff800000u},
      {"recip_fast 2.0, flag 0", cfold_sarvoth_recip_fast_f32(0x40000000u, 0), 0x3f000000u},
      {"recip_fast denormal, flag 7", cfold_sarvoth_recip_fast_f32(0x00400000u, 7), 0x7f800000u},
      {"rsqrt 4.0", cfold_sarvoth_rsqrt_f32(0x40800000u), 0x3f000000u},
      {"rsqrt_fast -1.0, flag 1", cfold_sarvoth_rsqrt_fast_f32(0xbf800000u, 1), 0x7fd00000u},
      {"exp2_fast 3.0, flag 0", cfold_sarvoth_exp2_fast_f32(0x40400000u, 0), 0x41000000u},
      {"exp2_fast -200, flag 0x80000000", cfold_sarvoth_exp2_fast_f32(0xc3480000u, 0x80000000u), 0},
      {"log2_fast 2.0, flag 0", cfold_sarvoth_log2_fast_f32(0x40000000u, 0), 0x3f800000u},
      {"log2_fast -2.0, flag 1", cfold_sarvoth_log2_fast_f32(0xc0000000u, 1), 0x7fd80000u},
  };
  int failures = 0;
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    if (cases[i].got != cases[i].want) {
      /* The casts match %08x whatever type uint32_t is. */
      printf("%s: got 0x%08x, want 0x%08x\n", cases[i].what, (unsigned)cases[i].got, (unsigned)cases[i].want);
      ++failures;
    }
  }
  printf("%u exports cases, %d failed\n", (unsigned)(sizeof cases / sizeof cases[0]), failures);
  /* Reduced to 0 or 1, since an exit status commonly keeps 8 bits and a count of 256 would read as
     success. */
  return failures != 0;
}
