// The sequence a build runs, as -print-pass-sequence lists it in the build log, for each source of a sequence.
// RUN: %build_program -b sarvoth32 -print-pass-sequence %s -o %t.clcc 2>&1 | FileCheck %s --check-prefix=LONG
// RUN: %build_program -b sarvoth32 -print-pass-sequence -O0 -pass-sequence=sccp %s -o %t.clcc 2>&1 \
// RUN:   | FileCheck %s --check-prefix=SHORT
// RUN: %build_program -b sarvoth32 -print-pass-sequence -pass-sequence=instcombine,,bogus %s -o %t.clcc 2>&1 \
// RUN:   | FileCheck %s --check-prefix=IGNORED
// RUN: printf ' \n\t ' > %t.blank
// RUN: %build_program -b sarvoth32 -print-pass-sequence -pass-sequence-from-file=%t.blank %s -o %t.clcc 2>&1 \
// RUN:   | FileCheck %s --check-prefix=NONE
// RUN: printf 'adce\nsccp' > %t.env
// RUN: env CLCC_PASS_SEQUENCE_FILE=%t.env %build_program -b sarvoth32 -print-pass-sequence \
// RUN:   -pass-sequence-from-file=%t.missing %s -o %t.clcc 2>&1 | FileCheck %s --check-prefix=ENV
// RUN: %build_program -b sarvoth32 -print-pass-sequence -pass-sequence=view-cfg,dot-cfg,print-module,sccp \
// RUN:   %s -o %t.clcc 2>&1 | FileCheck %s --check-prefix=REFUSED
// RUN: %build_program -b sarvoth32 -print-pass-sequence -cl-opt-disable -cl-fast-relaxed-math %s -o %t.clcc 2>&1 \
// RUN:   | FileCheck %s --check-prefix=NATIVE
// RUN: %build_program -b sarvoth32 -print-available-passes -cl-opt-disable %s -o %t.clcc 2>&1 \
// RUN:   | FileCheck %s --check-prefix=AVAILABLE

// LONG: LLVM passes used for {{.*}}pass-sequence-listings.cl:
// LONG-NEXT: {{^	}}tbaa{{$}}
// LONG-NEXT: {{^	}}basicaa{{$}}
// LONG-NEXT: {{^	}}simplifycfg{{$}}
// LONG-NEXT: {{^	}}scalarrepl{{$}}
// LONG: {{^	}}loop-deletion{{$}}
// LONG-NEXT: {{^	}}memdep{{$}}
// LONG: {{^	}}dse{{$}}
// LONG-NEXT: {{^	}}adce{{$}}
// LONG-NEXT: {{^	}}simplifycfg{{$}}
// LONG-NEXT: {{^	}}instcombine{{$}}
// LONG-NEXT: {{^	}}strip-dead-prototypes{{$}}
// LONG-NOT: warning
// LONG-NOT: {{.}}

// SHORT: LLVM passes used for {{.*}}:
// SHORT-NEXT: {{^	}}mem2reg{{$}}
// SHORT-NEXT: {{^	}}adce{{$}}
// SHORT-NEXT: {{^	}}simplifycfg{{$}}
// SHORT-NEXT: {{^	}}constprop{{$}}
// SHORT-NEXT: {{^	}}instcombine{{$}}
// SHORT-NOT: {{.}}

// IGNORED: warning: ignoring pass '' (pass not registered)
// IGNORED-NEXT: warning: ignoring pass 'bogus' (pass not registered)
// IGNORED-NEXT: LLVM passes used for {{.*}}:
// IGNORED-NEXT: {{^	}}instcombine{{$}}
// IGNORED-NOT: {{.}}

// NONE: LLVM passes used for {{.*}}:
// NONE-NEXT: {{^	}}None{{$}}

// ENV: warning: Failed to open file '{{.*}}.missing' - using default pass sequence
// ENV-NEXT: LLVM passes used for {{.*}}:
// ENV-NEXT: {{^	}}adce{{$}}
// ENV-NEXT: {{^	}}sccp{{$}}
// ENV-NOT: {{.}}

// REFUSED: warning: ignoring pass 'view-cfg' (pass not registered)
// REFUSED-NEXT: warning: ignoring pass 'dot-cfg' (pass not registered)
// REFUSED-NEXT: warning: ignoring pass 'print-module' (pass not registered)
// REFUSED-NEXT: LLVM passes used for {{.*}}:
// REFUSED-NEXT: {{^	}}sccp{{$}}

// NATIVE: LLVM passes used for {{.*}}:
// NATIVE-NEXT: {{^	}}replace_math_bifs{{$}}
// NATIVE-NOT: {{.}}

// AVAILABLE: Available LLVM passes for {{.*}}:
// AVAILABLE-NOT: {{^	}}dot-cfg{{$}}
// AVAILABLE: {{^	}}instcombine{{$}}
// AVAILABLE-NOT: {{^	}}print-module{{$}}
// AVAILABLE: {{^	}}noduplicate{{$}}
// AVAILABLE-NOT: {{^	}}view-cfg{{$}}

kernel void k(global int *p) { p[get_global_id(0)] = p[0] + 1; }
