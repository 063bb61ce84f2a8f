/*
 * Kernel job events of the GPU executor.
 */
#include "cdbg_print.h"
#include "cmarp_backend.h"

extern "C" void cmarp_gpu_executor_kernel_event(cctx_context *ctx, const base_jd_event *event)
{
    /* No executor of this build submits atoms yet: whatever the kernel reports is not ours. */
    (void)ctx;
    CDBGP_PRINT_ERROR(CDBG_MODULE_CMAR, "Job event 0x%x for atom %u that is not in flight: ignored", event->event_code,
                      (unsigned)event->atom_number);
}
