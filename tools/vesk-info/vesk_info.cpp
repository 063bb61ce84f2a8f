// Loads libvesk.so the way an application or the ICD loader does and prints what it reports.
#include <dlfcn.h>
#include <cstdio>

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : VESK_LIBRARY_PATH;
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "vesk-info: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    using version_fn = const char *(*)(void);
    auto version = reinterpret_cast<version_fn>(dlvsym(library, "cctx_library_version", "LIBVESK_1.0"));
    if (!version) {
        std::fprintf(stderr, "vesk-info: %s has no cctx_library_version@LIBVESK_1.0\n", path);
        dlclose(library);
        return 1;
    }
    std::printf("libvesk %s (symbol version LIBVESK_1.0)\n", version());
    dlclose(library);
    return 0;
}
