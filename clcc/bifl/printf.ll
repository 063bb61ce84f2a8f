; printf's variadic entry, which OpenCL C cannot define. va_start fills the
; back end's va_list: the base of the caller's argument area as the callee
; sees it (a 32-bit pointer at offset 0) and the 16-bit offset of the first
; variable argument (at offset 4). The formatter reads the area from that
; argument on; the 16-bit offset bounds what a va_list can address, so the
; area ends 65536 bytes after the base.

declare void @llvm.va_start(i8*)
declare void @llvm.va_end(i8*)
declare i32 @__bifl_printf_format(i8 addrspace(2)*, i8*, i32)

define i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)* %format, ...) #0 {
entry:
  %list = alloca [8 x i8], align 8
  %l = getelementptr inbounds [8 x i8], [8 x i8]* %list, i32 0, i32 0
  call void @llvm.va_start(i8* %l)
  %base.at = bitcast i8* %l to i8**
  %base = load i8*, i8** %base.at, align 4
  %offset.byte = getelementptr inbounds i8, i8* %l, i32 4
  %offset.at = bitcast i8* %offset.byte to i16*
  %offset.16 = load i16, i16* %offset.at, align 2
  %offset = zext i16 %offset.16 to i32
  %args = getelementptr inbounds i8, i8* %base, i32 %offset
  %size = sub i32 65536, %offset
  %result = call i32 @__bifl_printf_format(i8 addrspace(2)* %format, i8* %args, i32 %size)
  call void @llvm.va_end(i8* %l)
  ret i32 %result
}

attributes #0 = { nounwind }
