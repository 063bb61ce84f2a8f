// A type name outside the vocabulary: the generator must refuse it.
include "Builtins.td"
def : Builtin<"sizet", "get_global_id", [Overload<"size_t", ["uint7"], "", 110, Const>], 1>;
