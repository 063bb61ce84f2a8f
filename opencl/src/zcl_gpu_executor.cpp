// The GPU executor behind every device executor: kernel commands become job atoms of the command runtime's GPU
// executor, one atom per command whose job chain is the command's job record, and the kernel's job events become
// their completions. A kernel command then finishes through the device-side enqueue step, which lets it go once
// it and every kernel it enqueued have completed.
#include "cmar_gpu_executor.h"
#include "zcl_cmar_adapter.h"
#include "zcl_device_enqueue.h"

namespace
{

// The device executor's execute callback hands its commands over one at a time: the list holds the one command,
// and keeps it when atom numbers ran out. From here the command's job runs, so records its kernel writes may name
// it as their parent.
int gpu_execute(cmar_executor *executor, cutils_dlist *one)
{
    if (one->head) {
        cmar_command *command = cmar_command_from_ready_item(one->head);
        zcl_device_enqueue_owner_in_flight(static_cast<zcl_command *>(cmar_command_get_job_data(command)));
    }
    return cmar_gl_executor(executor, one);
}

const zcl_gpu_executor_hooks gpu_executor_hooks = {
    cmarp_gpu_executor_attach,
    cmarp_gpu_executor_detach,
    gpu_execute,
    cmarp_gpu_executor_complete,
    cmarp_gpu_executor_prepare_chain,
};

} // namespace

extern "C" {

const zcl_gpu_executor_hooks *const zcl_gpu_executor = &gpu_executor_hooks;

} // extern "C"
