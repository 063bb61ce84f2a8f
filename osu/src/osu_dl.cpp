// Dynamic loading and the (absent) secure-memory allocator.
#include "osu_library.h"
#include "osu_mem.h"

#include <dlfcn.h>
#include <unistd.h>

extern "C" int osup_dlopen(void **handle, const char *path)
{
    *handle = dlopen(path, RTLD_NOW);
    return *handle == nullptr ? 1 : 0;
}

extern "C" int osup_dlsym(void **address, void *handle, const char *name)
{
    // A symbol may legitimately be NULL, so only the loader's error state tells failure apart.
    dlerror();
    *address = dlsym(handle, name);
    return dlerror() != nullptr ? 1 : 0;
}

extern "C" int osup_dlclose(void *handle)
{
    return dlclose(handle) == 0 ? 0 : 1;
}

extern "C" int osu_mem_secure_alloc(void)
{
    return -1;
}

extern "C" void osu_mem_secure_free(int descriptor)
{
    close(descriptor);
}
