; The processor and feature lists, each printed once, and a clean exit.
; RUN: %llc -march=sarvoth32 -mcpu=help %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=CPUS
; RUN: %llc -march=sarvoth -mattr=help %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=FEATURES

; CPUS: Available CPUs for this target:
; CPUS-EMPTY:
; CPUS-NEXT: tJUx      - Select the tJUx processor.
; CPUS-NEXT: tJUx.r0p0 - Select the tJUx.r0p0 processor.
; CPUS-NEXT: tJUx.r0p1 - Select the tJUx.r0p1 processor.
; CPUS-NEXT: tLUx      - Select the tLUx processor.
; CPUS-NEXT: tLUx.r0p0 - Select the tLUx.r0p0 processor.
; CPUS-NEXT: tQAx      - Select the tQAx processor.
; CPUS-NEXT: tQAx.r0p0 - Select the tQAx.r0p0 processor.
; CPUS-NEXT: tWOx      - Select the tWOx processor.
; CPUS-NEXT: tWOx.r0p0 - Select the tWOx.r0p0 processor.
; CPUS-NEXT: tWOx.r0p1 - Select the tWOx.r0p1 processor.
; CPUS-NEXT: tWOx.r1p0 - Select the tWOx.r1p0 processor.
; CPUS-NEXT: tXEx      - Select the tXEx processor.
; CPUS-NEXT: tXEx.r0p0 - Select the tXEx.r0p0 processor.
; CPUS-NEXT: tZIx      - Select the tZIx processor.
; CPUS-NEXT: tZIx.r0p0 - Select the tZIx.r0p0 processor.
; CPUS-EMPTY:
; CPUS-NEXT: Available features for this target:
; CPUS-NOT: Available CPUs
; CPUS-NOT: invalid GPU

; FEATURES: Available features for this target:
; FEATURES-EMPTY:
; FEATURES-NEXT: {{^  }}64bitclauses {{ *}}- .
; FEATURES-NEXT: {{^  }}flush-to-zero-dx11 {{ *}}- Flush-to-zero mode for DX11 .
; FEATURES-NEXT: {{^  }}hw_issue_tjux_753 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_7788 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_7789 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_7958 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8248 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8296 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8301 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8316 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8343 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8395 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_tqax_8467 {{ *}}- .
; FEATURES-NEXT: {{^  }}hw_issue_twox_1670 {{ *}}- .
; FEATURES-NEXT: {{^  }}initialize-register-values {{ *}}- Initialize register values to zero.
; FEATURES-NEXT: {{^  }}isa_implements_64_bit_clauses {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_8_16_bit_atomics {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_bar_rel {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_blend_nop {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_clper {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_cop {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_csel_64 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_davg {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_delta {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_dtsel {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_fadd_ascale {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_fma_mscale {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_fma_pipe_ldexp {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_fma_pipe_mux {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_fma_pipe_swz {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_frexpe_de {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_get_except {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_idp {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_idx_reg {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_imuld {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_ldcln {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_permute {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_red {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_repack {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_rete {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_set_except {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_sleep {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_trap {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instruction_vn_asst3 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_add_pipe_compare_and_additions {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_add_pipe_shift_logic {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_double_width_shifts {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fma_pipe_all_comparisons {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fma_pipe_all_conversions {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fma_pipe_integer_additions {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fma_pipe_logb_ilogb {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fma_pipe_shift_logic {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_fp64 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_iaddc_isubb {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_insert_extract {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_rot_32 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_rot_xor_64 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_shift_add {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_table2 {{ *}}- .
; FEATURES-NEXT: {{^  }}isa_implements_instructions_warp_lane_mask {{ *}}- .
; FEATURES-NEXT: {{^  }}limitedmodifierswithfmatoaddtemporaries {{ *}}- .
; FEATURES-NEXT: {{^  }}mallocedidvs {{ *}}- .
; FEATURES-NEXT: {{^  }}messagepreloaddescriptor {{ *}}- .
; FEATURES-NEXT: {{^  }}numregsvsnumthreads {{ *}}- .
; FEATURES-NEXT: {{^  }}pixelformatdescriptor_v7 {{ *}}- .
; FEATURES-NEXT: {{^  }}pointers32 {{ *}}- 32-bit bit pointers.
; FEATURES-NEXT: {{^  }}positionvariantepilogue {{ *}}- .
; FEATURES-NEXT: {{^  }}shaderresourcetables {{ *}}- .
; FEATURES-NEXT: {{^  }}suppress-inf-and-nan {{ *}}- Suppress Inf and NaN.
; FEATURES-NEXT: {{^  }}widewarps {{ *}}- .
; FEATURES-EMPTY:
; FEATURES-NEXT: Use +feature to enable a feature
; FEATURES-NOT: Available features

define void @f() {
  ret void
}
