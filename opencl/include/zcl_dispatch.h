/* The dispatch slots after the OpenCL 2.0 functions: the OpenCL 2.0 headers declare them as plain pointers,
 * so their types are spelt out here. This platform fills them with functions that refuse the call. */
#ifndef ZCL_DISPATCH_H
#define ZCL_DISPATCH_H

#include "zcl_cl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef cl_int (*zcl_slot_get_kernel_sub_group_info)(cl_kernel, cl_device_id, cl_uint, size_t, const void *, size_t,
                                                     void *, size_t *);
typedef cl_kernel (*zcl_slot_clone_kernel)(cl_kernel, cl_int *);
typedef cl_program (*zcl_slot_create_program_with_il)(cl_context, const void *, size_t, cl_int *);
typedef cl_int (*zcl_slot_enqueue_svm_migrate_mem)(cl_command_queue, cl_uint, const void **, const size_t *,
                                                   cl_mem_migration_flags, cl_uint, const cl_event *, cl_event *);
typedef cl_int (*zcl_slot_get_device_and_host_timer)(cl_device_id, cl_ulong *, cl_ulong *);
typedef cl_int (*zcl_slot_get_host_timer)(cl_device_id, cl_ulong *);
typedef cl_int (*zcl_slot_set_default_device_command_queue)(cl_context, cl_device_id, cl_command_queue);
typedef cl_int (*zcl_slot_set_program_release_callback)(cl_program, void (*)(cl_program, void *), void *);
typedef cl_int (*zcl_slot_set_program_specialization_constant)(cl_program, cl_uint, size_t, const void *);
/* cl_mem_properties is a cl_ulong. */
typedef cl_mem (*zcl_slot_create_buffer_with_properties)(cl_context, const cl_ulong *, cl_mem_flags, size_t, void *,
                                                         cl_int *);
typedef cl_mem (*zcl_slot_create_image_with_properties)(cl_context, const cl_ulong *, cl_mem_flags,
                                                        const cl_image_format *, const cl_image_desc *, void *,
                                                        cl_int *);
typedef cl_int (*zcl_slot_set_context_destructor_callback)(cl_context, void (*)(cl_context, void *), void *);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_DISPATCH_H */
