	.text
	.file	"bfr"
	.globl	k
	.stack	k, 128
k:
clause mi_ms {
    [
	*MOV.i32 r1, #0
	+NOP.i32 
    ]
    [
	*IADD.i32 r2, #0, #0
	+NOP.i32 
    ]
    [
	*IADD.i32 r52:t0, r52, #128
	+NOP.i32 
    ]
    [
	*ISUB.i32 r52, t0, #128
	+STORE.v8f16 @r0:r1:r2:r3, r2, r1
    ]
} ef_nbb:ncph:osrb:dwb(0):ds(0):nmi_ml
clause mi_ml {
    [
	*NOP.i32 
	+LOAD.i32.tl @r2, r2, r1
    ]
} ef_nbb:ncph:dwb(1):ds(1):nmi_ms
clause mi_ms {
    [
	*NOP.i32 
	+STORE.i32 @r2, r0, r1
    ]
    [
	*RETURN.i32 t0, r63
	+NOP.i32 
    ]
} ef_nbb:ncph:ds(2)
clause  {
    [
	*NOP.i32 
	+RETURN.i32 t0, r48
    ]
} ef_nbb:ncph:dwb(0, 1, 2, 3, 4, 5)
	.zero	112

	.globl	k.entry
	.stack	k.entry, 0, unknown
k.entry:
clause  {
    [
	*MOV.i32 r52, #0
	+NOP.i32 
    ]
    [
	PSEUDO_CALL	 k, k
	+NOP.i32 
    ]
} ef_nbb:dwb(0, 1, 2, 3, 4, 5)
	.zero	112

