/* Library unload hooks and dynamic loading. */
#ifndef OSU_LIBRARY_H
#define OSU_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*osup_unload_callback)(void *argument);

/* Registers a hook that runs at library unload; hooks run newest first. 1 when out of memory. */
int osup_register_unload_callback(osup_unload_callback callback, void *argument);
/* Removes every registered hook with this function and argument. */
void osup_deregister_unload_callback(osup_unload_callback callback, void *argument);

/* dlopen with RTLD_NOW; 1 when it fails. */
int osup_dlopen(void **handle, const char *path);
/* Looks `name` up in `handle`; 1 when the loader reports an error. */
int osup_dlsym(void **address, void *handle, const char *name);
int osup_dlclose(void *handle);

#ifdef __cplusplus
}
#endif

#endif /* OSU_LIBRARY_H */
