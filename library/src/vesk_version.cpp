// The library's own version text, for tools and the platform version string.
#include "vesk_version.h"

extern "C" const char *cctx_library_version(void)
{
    return VESK_VERSION_TEXT;
}
