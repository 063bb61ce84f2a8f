/* Secure memory: there is none on this platform. */
#ifndef OSU_MEM_H
#define OSU_MEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Always -1: no secure memory can be allocated. */
int osu_mem_secure_alloc(void);
/* Closes a descriptor that stood for secure memory. */
void osu_mem_secure_free(int descriptor);

#ifdef __cplusplus
}
#endif

#endif /* OSU_MEM_H */
