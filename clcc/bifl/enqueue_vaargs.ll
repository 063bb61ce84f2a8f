; The variadic forms of device-side enqueue, which OpenCL C cannot define
; (the local sizes follow as variable arguments), and the basic form, whose
; range the caller copies: a definition taking it by value would carry the
; library's own range type in its byval attribute into every program, where
; the linker leaves it unmapped. No kernel name reaches them
; (code generation turns the enqueues whose block it resolves into calls of
; __bifl_enqueue_kernel), so they refuse the enqueue with
; CLK_ENQUEUE_FAILURE.

%opencl_queue_t = type opaque
%opencl.clk_event_t = type opaque
%struct.ndrange_t = type { i32, [3 x i32], [3 x i32], [3 x i32] }

define i32 @__enqueue_kernel_basic(%opencl_queue_t* %queue, i32 %flags, %struct.ndrange_t* %range,
                                   i8 addrspace(4)* %block) #0 {
entry:
  ret i32 -1
}

define i32 @__enqueue_kernel_vaargs(%opencl_queue_t* %queue, i32 %flags, %struct.ndrange_t* %range,
                                    i8 addrspace(4)* %block, i32 %locals, ...) #0 {
entry:
  ret i32 -1
}

define i32 @__enqueue_kernel_events_vaargs(%opencl_queue_t* %queue, i32 %flags, %struct.ndrange_t* %range,
                                           i32 %waits, %opencl.clk_event_t* addrspace(4)* %wait_list,
                                           %opencl.clk_event_t* addrspace(4)* %event,
                                           i8 addrspace(4)* %block, i32 %locals, ...) #0 {
entry:
  ret i32 -1
}

attributes #0 = { alwaysinline nounwind }
