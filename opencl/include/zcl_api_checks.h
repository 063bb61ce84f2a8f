/* Checks that several OpenCL entry points share, the extension-function lookup, and the way the entry points
 * of a runtime family that is not part of this build end. */
#ifndef ZCL_API_CHECKS_H
#define ZCL_API_CHECKS_H

#include <stdint.h>

#include "zcl_object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A wait list: the count and the list must be given together; every entry must be a live event of
 * `context` (CL_INVALID_CONTEXT otherwise). Without a context the first event's context is the reference
 * for the others. Returns CL_SUCCESS, CL_INVALID_EVENT_WAIT_LIST or CL_INVALID_CONTEXT. */
cl_int zcl_validate_event_wait_list(cl_uint num_events, const cl_event *event_list, struct zcl_context *context);

/* Memory flags: 0 and the effective flags in *effective when valid, non-zero when invalid. `parent_flags`
 * is NULL unless the object is made from a parent buffer or image. */
int zcl_check_mem_flags(const cl_mem_flags *parent_flags, cl_mem_flags flags, cl_mem_flags *effective);
/* Requested flags of an object made from a parent against the parent's flags: 0 valid, non-zero invalid. */
int zcl_check_parent_mem_flags(cl_mem_flags requested, cl_mem_flags parent);
/* Map flags: 0 and the effective flags (an empty set maps for reading and writing), non-zero invalid. */
int zcl_check_map_flags(cl_map_flags flags, cl_map_flags *effective);
/* The 32-bit product of a and b; status 3 when the product does not fit in 32 bits. */
zcl_status zcl_mul_checked(uint32_t *out, uint32_t a, uint32_t b);

/* The function of a vendor extension by its exact name, NULL for any other name. */
void *zcl_lookup_extension_function(const char *name);

/* The status an entry point returns once its checks passed while its runtime family is not part of this
 * build: CL_INVALID_OPERATION. */
zcl_status zcl_runtime_not_built(void);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_API_CHECKS_H */
