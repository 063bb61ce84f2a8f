/* Marks functions that other modules call but that libvesk.so does not export. */
#ifndef CUTILS_VISIBILITY_H
#define CUTILS_VISIBILITY_H

#define CUTILS_INTERNAL __attribute__((visibility("hidden")))

#endif /* CUTILS_VISIBILITY_H */
