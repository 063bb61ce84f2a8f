; The graphics shader passes and the five shader-variant passes are
; registered under their argument names with their descriptions.
; RUN: %opt -enable-new-pm=0 -help %s 2>&1 | FileCheck %s

; CHECK-DAG: --SarvothAlphaInfo {{ *}}- Sarvoth Alpha Channel Information Pass
; CHECK-DAG: --SarvothLateAttrShader {{ *}}- Sarvoth Variants - late attr shader
; CHECK-DAG: --SarvothLatePassThroughAttr {{ *}}- Sarvoth Variants - late pass through attr
; CHECK-DAG: --SarvothLatePassThroughAttrAndAttribShader {{ *}}- Sarvoth Variants - late attr and attrib shader
; CHECK-DAG: --SarvothLatePosShader {{ *}}- Sarvoth Variants - late posistion shader
; CHECK-DAG: --SarvothNoATestVariant {{ *}}- Generate a variant without the ATEST instruction.
; CHECK-DAG: --SarvothPassthroughAttr {{ *}}- Vertex Shader Pass Through Attribute Optimization
; CHECK-DAG: --SarvothPromotePrecision {{ *}}- Promote precision
; CHECK-DAG: --SarvothTexelFetchYUV {{ *}}- Sarvoth TexelFetchYUV workaround pass
