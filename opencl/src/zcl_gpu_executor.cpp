// The GPU executor behind every device executor: kernel commands become job atoms of the command runtime's GPU
// executor, one atom per command whose job chain is the command's job record, and the kernel's job events become
// their completions. A kernel command then finishes through the device-side enqueue step, which lets it go once
// it and every kernel it enqueued have completed.
#include "cmar_gpu_executor.h"
#include "zcl_cmar_adapter.h"
#include "zcl_enqueue_kernel.h"

namespace
{

// The device executor's execute callback hands its commands over one at a time: the list holds the one command,
// and keeps it when atom numbers ran out.
int gpu_execute(cmar_executor *executor, cutils_dlist *one)
{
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

void zcl_device_enqueue_process(zcl_command *command)
{
    // Completion cascade: a command ends when its own work and every child it still counts have completed; its
    // end lowers its parent's count in turn.
    uint32_t left = __atomic_load_n(&command->unfinished, __ATOMIC_ACQUIRE);
    if (left != 0)
        left = __atomic_sub_fetch(&command->unfinished, 1u, __ATOMIC_ACQ_REL);
    while (left == 0) {
        zcl_command *parent = command->parent;
        zcl_command_finish(command);
        if (!(command = parent))
            break;
        left = __atomic_sub_fetch(&command->unfinished, 1u, __ATOMIC_ACQ_REL);
    }
}

} // extern "C"
