/* The configuration file name and guarded opening of files in known directories. */
#ifndef STDLIB_FILE_H
#define STDLIB_FILE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum stdlib_file_dir {
    STDLIB_FILE_DIR_CWD = 0,         /* ".", safe names only */
    STDLIB_FILE_DIR_DEBUG = 1,       /* ".", safe names only; the debug channel files */
    STDLIB_FILE_DIR_CONFIG = 2,      /* the name must start with the configuration file name */
    STDLIB_FILE_DIR_UNCHECKED = 3,   /* the name as given */
} stdlib_file_dir;

typedef enum stdlib_file_mode {
    STDLIB_FILE_MODE_READ = 0,  /* "rb" */
    STDLIB_FILE_MODE_WRITE = 1, /* "wb" */
} stdlib_file_mode;

/* The value of "VESK_CONFIG" when set and not empty, else "./.vesk_config". */
const char *stdlib_config_file_name(void);
/* Whether `name` starts with the configuration file name. */
int stdlib_is_config_file_name(const char *name);

/* Opens `name` in directory `dir`; 0 with *file set, or 1 when the name is refused, the path is too
 * long, fopen fails or the path is a directory. Directories 0 and 1 refuse names with a backslash,
 * "./", "..", "//", any of : * ? " < > |, or a trailing "/" or ".". */
int stdlib_file_open(FILE **file, int dir, const char *name, int mode);

/* File size minus position; 0 on failure. */
long stdlib_file_bytes_left(FILE *file);

#ifdef __cplusplus
}
#endif

#endif /* STDLIB_FILE_H */
