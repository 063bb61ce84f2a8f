/* Per-module permission bits, configured by "VESK_CDBG_PERMISSIONS" (default "ALL_WARN,ALL_ERROR").
 *
 * The value is a comma-separated list of MODULE_FEATURE entries; MODULE is "ALL" or (the start of) a
 * module name, FEATURE (the start of) one of "INFO", "WARN", "ERROR", "FAIL", "ALL". The words are
 * kept; no message is filtered by them in this system. */
#ifndef CDBG_CONTROL_H
#define CDBG_CONTROL_H

#include <stdint.h>

#include "cdbg_print.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum cdbg_feature {
    CDBG_FEATURE_INFO = 1,
    CDBG_FEATURE_WARN = 2,
    CDBG_FEATURE_ERROR = 4,
    CDBG_FEATURE_FAIL = 8,
    CDBG_FEATURE_ALL = 7,
} cdbg_feature;

int cdbgp_control_init(void);
void cdbgp_control_term(void);
/* Whether the module's word shares a bit with `bits`. */
int cdbgp_feature_is_enabled(cdbg_module module, uint32_t bits);
/* `module` may be CDBG_MODULE_ALL. */
void cdbgp_feature_enable(cdbg_module module, uint32_t bits);
void cdbgp_feature_disable(cdbg_module module, uint32_t bits);

#ifdef __cplusplus
}
#endif

#endif /* CDBG_CONTROL_H */
