// One atomic function too many, with its _explicit variant: the generator must refuse the tables.
include "Builtins.td"
def : AtomicFunction<"atomic_fetch_nand", AtomicIntegerElements, "T", ["T"]>;
