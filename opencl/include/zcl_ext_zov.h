/* The library's own OpenCL extensions (vendor suffix ZOV): printf control, memory import and the shared
 * virtual memory functions of "cl_zov_shared_virtual_memory". Applications reach the functions through
 * clGetExtensionFunctionAddressForPlatform. */
#ifndef ZCL_EXT_ZOV_H
#define ZCL_EXT_ZOV_H

#include <stdint.h>

#include <CL/cl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Context properties. */
#define CL_PRINTF_CALLBACK_ZOV 0x40B0
#define CL_PRINTF_BUFFERSIZE_ZOV 0x40B1

/* Import properties of clImportMemoryZOV and their import types. */
#define CL_IMPORT_TYPE_ZOV 0x40B2
#define CL_IMPORT_TYPE_HOST_ZOV 0x40B3
#define CL_IMPORT_TYPE_DMA_BUF_ZOV 0x40B4

/* Queries and kernel execution information of the shared-virtual-memory extension. */
#define CL_DEVICE_SVM_CAPABILITIES_ZOV 0x40B6
#define CL_MEM_USES_SVM_POINTER_ZOV 0x40B7
#define CL_KERNEL_EXEC_INFO_SVM_PTRS_ZOV 0x40B8
#define CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM_ZOV 0x40B9

/* Pointer-sized integer, so that one property list can carry both the names above and values as
   wide as a pointer. */
typedef intptr_t cl_import_properties_zov;

typedef void(CL_CALLBACK *cl_svm_free_callback_zov)(cl_command_queue queue, cl_uint num_svm_pointers,
                                                    void *svm_pointers[], void *user_data);

/* The type is chosen by a name and value pair in properties, for example CL_IMPORT_TYPE_ZOV
   followed by CL_IMPORT_TYPE_DMA_BUF_ZOV. The return value is the memory object, so a status can
   only come back through errcode_ret. */
cl_mem CL_API_CALL clImportMemoryZOV(cl_context context, cl_mem_flags flags, const cl_import_properties_zov *properties,
                                     void *memory, size_t size, cl_int *errcode_ret);

/* There is no status parameter, so a failure can show only in the returned pointer. */
void *CL_API_CALL clSVMAllocZOV(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment);
/* Takes no queue or wait list: commands that still use the pointer must have finished before the
   call. */
void CL_API_CALL clSVMFreeZOV(cl_context context, void *svm_pointer);
cl_int CL_API_CALL clEnqueueSVMFreeZOV(cl_command_queue queue, cl_uint num_svm_pointers, void *svm_pointers[],
                                       cl_svm_free_callback_zov pfn_free_func, void *user_data,
                                       cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                       cl_event *event);
cl_int CL_API_CALL clEnqueueSVMMemcpyZOV(cl_command_queue queue, cl_bool blocking_copy, void *dst_ptr,
                                         const void *src_ptr, size_t size, cl_uint num_events_in_wait_list,
                                         const cl_event *event_wait_list, cl_event *event);
/* The pattern is repeated over the region, so size must be a multiple of pattern_size: a 4-byte
   pattern over 64 bytes is written 16 times. */
cl_int CL_API_CALL clEnqueueSVMMemFillZOV(cl_command_queue queue, void *svm_ptr, const void *pattern,
                                          size_t pattern_size, size_t size, cl_uint num_events_in_wait_list,
                                          const cl_event *event_wait_list, cl_event *event);
/* Unlike clEnqueueMapBuffer this returns no pointer, as the host goes on using svm_ptr itself. */
cl_int CL_API_CALL clEnqueueSVMMapZOV(cl_command_queue queue, cl_bool blocking_map, cl_map_flags flags, void *svm_ptr,
                                      size_t size, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                      cl_event *event);
cl_int CL_API_CALL clEnqueueSVMUnmapZOV(cl_command_queue queue, void *svm_ptr, cl_uint num_events_in_wait_list,
                                        const cl_event *event_wait_list, cl_event *event);
/* arg_value is the SVM pointer itself, not the address of a variable holding it as in
   clSetKernelArg. */
cl_int CL_API_CALL clSetKernelArgSVMPointerZOV(cl_kernel kernel, cl_uint arg_index, const void *arg_value);
/* param_value_size counts bytes, not pointers: a list of three 8-byte pointers is passed as 24. */
cl_int CL_API_CALL clSetKernelExecInfoZOV(cl_kernel kernel, cl_kernel_exec_info param_name, size_t param_value_size,
                                          const void *param_value);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_EXT_ZOV_H */
