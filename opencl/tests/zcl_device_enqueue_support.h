// What the tests and the fuzz target of device-side enqueue share: kernels that read a script at argument 0 and
// every implicit uniform, and where a job node holds a value.
#pragma once

#include <cstdint>

#include "clpom_fixture.h"
#include "zcl_job_template.h"

namespace zcltest {

// A kernel of one global pointer (the script), the 19 implicit uniforms and, with_local, a local buffer after them,
// so that every such kernel has its values at the same places.
inline clpomtest::Kernel ScriptedKernel(const char *name, bool with_local)
{
    clpomtest::Kernel kernel;
    kernel.name = name;
    kernel.pointer("script", 1);
    kernel.implicitUniforms();
    if (with_local)
        kernel.pointer("scratch", 2); // local memory in the binary's numbering
    kernel.code(64);
    return kernel;
}

// Where a job node holds a value's first bytes: its uniform copy, or the register copy of its first bytes.
inline uint32_t ValuePlace(const zcl_binding_entry &entry)
{
    if (!entry.present)
        return ZCL_NO_PLACE;
    if (entry.places[0] != ZCL_NO_PLACE)
        return entry.places[0];
    for (uint32_t i = 0; i < entry.copy_count; ++i)
        if (entry.copies[i].source == 0 && entry.copies[i].count >= 4)
            return entry.copies[i].destination;
    return ZCL_NO_PLACE;
}

} // namespace zcltest
