// Structure names of OpenCL's opaque types, which the built-in library and the back end match by name.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s
// RUN: %clcc -b sarvoth -cl-std=CL2.0 %s | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s --check-prefix=STOCK

// Events and queues use an underscore, pipes are split by access, samplers are constant pointers.
// CHECK-DAG: %opencl_event_t = type opaque
// CHECK-DAG: %opencl_queue_t = type opaque
// CHECK-DAG: %opencl.clk_event_t = type opaque
// CHECK-DAG: %opencl.reserve_id_t = type opaque
// CHECK-DAG: %opencl.pipe_t_ro = type opaque
// CHECK-DAG: %opencl.pipe_t_wo = type opaque
// CHECK-DAG: %opencl.sampler_t = type opaque
// STOCK-NOT: {{%opencl\.event_t[ .]}}
// STOCK-NOT: {{%opencl\.queue_t[ .]}}
// STOCK-NOT: {{%opencl\.pipe_ro_t[ .]}}
// STOCK-NOT: {{%opencl\.pipe_wo_t[ .]}}
// CHECK-DAG: %opencl.image1d_ro_t = type opaque
// CHECK-DAG: %opencl.image1d_wo_t = type opaque
// CHECK-DAG: %opencl.image1d_rw_t = type opaque
// CHECK-DAG: %opencl.image1d_array_ro_t = type opaque
// CHECK-DAG: %opencl.image1d_array_wo_t = type opaque
// CHECK-DAG: %opencl.image1d_array_rw_t = type opaque
// CHECK-DAG: %opencl.image1d_buffer_ro_t = type opaque
// CHECK-DAG: %opencl.image1d_buffer_wo_t = type opaque
// CHECK-DAG: %opencl.image1d_buffer_rw_t = type opaque
// CHECK-DAG: %opencl.image2d_ro_t = type opaque
// CHECK-DAG: %opencl.image2d_wo_t = type opaque
// CHECK-DAG: %opencl.image2d_rw_t = type opaque
// CHECK-DAG: %opencl.image2d_array_ro_t = type opaque
// CHECK-DAG: %opencl.image2d_array_wo_t = type opaque
// CHECK-DAG: %opencl.image2d_array_rw_t = type opaque
// CHECK-DAG: %opencl.image2d_depth_ro_t = type opaque
// CHECK-DAG: %opencl.image2d_depth_wo_t = type opaque
// CHECK-DAG: %opencl.image2d_depth_rw_t = type opaque
// CHECK-DAG: %opencl.image2d_array_depth_ro_t = type opaque
// CHECK-DAG: %opencl.image2d_array_depth_wo_t = type opaque
// CHECK-DAG: %opencl.image2d_array_depth_rw_t = type opaque
// CHECK-DAG: %opencl.image3d_ro_t = type opaque
// CHECK-DAG: %opencl.image3d_wo_t = type opaque
// CHECK-DAG: %opencl.image3d_rw_t = type opaque

// CHECK: define{{.*}} void @objects(%opencl_queue_t* %q, %opencl.clk_event_t* %e, %opencl.reserve_id_t* %r, %opencl_event_t* %ev, %opencl.sampler_t addrspace(2)* %s)
void objects(queue_t q, clk_event_t e, reserve_id_t r, event_t ev, sampler_t s) {}

// Both pipes in one kernel.
// CHECK: define{{.*}} void @pipes(%opencl.pipe_t_ro addrspace(1)* %rp, %opencl.pipe_t_wo addrspace(1)* %wp)
kernel void pipes(read_only pipe int rp, write_only pipe int wp) {}

#define IMAGE(T) kernel void T##_kernel(read_only T##_t a, write_only T##_t b, read_write T##_t c) {}
IMAGE(image1d)
IMAGE(image1d_array)
IMAGE(image1d_buffer)
IMAGE(image2d)
IMAGE(image2d_array)
IMAGE(image2d_depth)
IMAGE(image2d_array_depth)
IMAGE(image3d)
