// The driver's fatal exit.
#include "stdlib_abort.h"

#include <stdlib.h>

extern "C" void stdlib_abort(void)
{
    abort();
}
