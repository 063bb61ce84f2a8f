// An address space outside the four OpenCL ones.
include "Builtins.td"
def : Builtin<"sizet", "__get_printf_buffer", [Overload<"*%16776964__clcc_char", [], "", 110, Const>], 1>;
