; The built-in function library for OpenCL C with 32-bit pointers. Its
; function bodies come with the library's own sources; until then the module
; carries only the GPU's target description.
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
