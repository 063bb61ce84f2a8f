// One conversion name too many: the generator must refuse the tables.
include "Builtins.td"
def : Builtin<"conversion", "convert_extra", [Overload<"uint", ["uint"], "", 110, Const>]>;
