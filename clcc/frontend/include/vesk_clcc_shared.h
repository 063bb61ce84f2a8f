/*
 * vesk_clcc_shared.h - structures shared by the OpenCL runtime, the compiler
 * and the built-in function library: device-side enqueue and the properties
 * of image arguments.
 *
 * This is the runtime's view. Kernels read and write these records in GPU
 * memory with 32-bit pointers and a 32-bit size_t, so every field here has a
 * fixed width and the layout is pinned by static assertions; host pointers
 * (the queue a record stands for, the payload that owns a kernel) travel as
 * 32-bit handles. The kernel-side text of the same header is part of the
 * compiler's prelude, and the compiler's tests check both views field by
 * field.
 */

#ifndef VESK_CLCC_SHARED_H_
#define VESK_CLCC_SHARED_H_

#include <stddef.h>
#include <stdint.h>

#define CLCC_APPLY_PREFIX(x) zcl_##x

#ifdef __cplusplus
extern "C" {
#endif

/* A size_t, uintptr_t or pointer as the device sees it. */
typedef uint32_t zcl_device_word;

/* The range of a device-side enqueue (40 bytes). */
typedef struct ndrange_t {
  uint32_t ndim;                  /* number of dimensions */
  zcl_device_word global_work_offset[3];
  zcl_device_word global_work_size[3];
  zcl_device_word local_work_size[3]; /* work-items per work-group */
} ndrange_t;

/*
 * The queue that enqueue_kernel writes new work into. Entries are
 * zcl_device_queue_content records laid one after another from buffer[0];
 * the structure is allocated larger than declared. The host keeps its own
 * read index: entries below commit are complete and ready for it, entries
 * between commit and alloc may be finished but wait for the earlier ones.
 * The queue holds all work of one launch; entries are never reused.
 */
typedef struct zcl_device_command_queue {
  uint32_t size;   /* total size of buffer in bytes */
  uint32_t alloc;  /* first unallocated byte of buffer; advanced by atomic add only */
  uint32_t commit; /* every entry below is complete; advanced by compare-exchange only */
  zcl_device_word queue; /* handle of the host queue this queue stands for */
  char buffer[1];
} zcl_device_command_queue;

/* Status of a queue entry. */
typedef enum zcl_enqueue_errcodes {
  ZCL_ENQUEUE_NO_ERROR = 0,
  ZCL_ENQUEUE_ERR_TOO_LARGE_CAPTURE = 1, /* captured variables do not fit in block_context */
  ZCL_ENQUEUE_ERR_TOO_LONG_NAME = 2,     /* kernel name too long for name */
  ZCL_ENQUEUE_ERR_EMPTY_NAME = 3,
  ZCL_ENQUEUE_ERR_TOO_MANY_LOCALS = 4,
  ZCL_ENQUEUE_ERR_NO_EVENTS = 5 /* no event could be allocated */
} zcl_enqueue_errcodes;

/* The number of local sizes enqueue_kernel may pass. */
#define ZCL_MAX_LOCALS 3u

/* One queue entry (328 bytes). */
typedef struct zcl_device_queue_content {
  uint32_t status;         /* a zcl_enqueue_errcodes value */
  char name[128];          /* the kernel's or block's name */
  char block_context[128]; /* 32 bytes of fixed data, then up to 96 bytes of captures */
  ndrange_t ndrange;
  zcl_device_word queue;         /* handle of the queue the work is enqueued onto */
  zcl_device_word owner_payload; /* the payload that owns this kernel */
  uint32_t num_locals;
  zcl_device_word locals[ZCL_MAX_LOCALS];
  uint32_t magic; /* marks the end of the entry */
} zcl_device_queue_content;

/*
 * Administration of the device-side event buffer (16 bytes). free_list is 0
 * when empty, else the first free event, whose next pointer links the others.
 * Always first_event <= next_unused <= last_event.
 */
typedef struct zcl_clk_event_admin {
  zcl_device_word free_list;
  zcl_device_word first_event;
  zcl_device_word last_event;
  zcl_device_word next_unused;
} zcl_clk_event_admin;

/*
 * The properties of one image argument (28 bytes), which the image query
 * built-ins read: the sizes in pixels (1 for the dimensions an image does not
 * have), the array size (0 for images that are no arrays), and the OpenCL
 * channel data type and channel order codes (CL_UNORM_INT8, CL_RGBA, ...).
 */
typedef struct zcl_image_properties {
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t array_size;
  uint32_t channel_data_type;
  uint32_t channel_order;
  uint32_t spare;
} zcl_image_properties;

#ifdef __cplusplus
} /* extern "C" */

#define ZCL_SHARED_ASSERT_OFFSET(type, field, offset)                                          \
  static_assert(offsetof(type, field) == (offset), #type "." #field " moved")

static_assert(sizeof(ndrange_t) == 40, "ndrange_t is 40 bytes");
ZCL_SHARED_ASSERT_OFFSET(ndrange_t, ndim, 0);
ZCL_SHARED_ASSERT_OFFSET(ndrange_t, global_work_offset, 4);
ZCL_SHARED_ASSERT_OFFSET(ndrange_t, global_work_size, 16);
ZCL_SHARED_ASSERT_OFFSET(ndrange_t, local_work_size, 28);

static_assert(sizeof(zcl_device_command_queue) == 20, "zcl_device_command_queue is 20 bytes");
ZCL_SHARED_ASSERT_OFFSET(zcl_device_command_queue, size, 0);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_command_queue, alloc, 4);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_command_queue, commit, 8);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_command_queue, queue, 12);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_command_queue, buffer, 16);

static_assert(sizeof(zcl_enqueue_errcodes) == 4, "enumerations are 32 bits on the device");

static_assert(sizeof(zcl_device_queue_content) == 328, "zcl_device_queue_content is 328 bytes");
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, status, 0);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, name, 4);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, block_context, 132);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, ndrange, 260);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, queue, 300);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, owner_payload, 304);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, num_locals, 308);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, locals, 312);
ZCL_SHARED_ASSERT_OFFSET(zcl_device_queue_content, magic, 324);

static_assert(sizeof(zcl_clk_event_admin) == 16, "zcl_clk_event_admin is 16 bytes");
ZCL_SHARED_ASSERT_OFFSET(zcl_clk_event_admin, free_list, 0);
ZCL_SHARED_ASSERT_OFFSET(zcl_clk_event_admin, first_event, 4);
ZCL_SHARED_ASSERT_OFFSET(zcl_clk_event_admin, last_event, 8);
ZCL_SHARED_ASSERT_OFFSET(zcl_clk_event_admin, next_unused, 12);

static_assert(sizeof(zcl_image_properties) == 28, "zcl_image_properties is 28 bytes");
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, width, 0);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, height, 4);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, depth, 8);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, array_size, 12);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, channel_data_type, 16);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, channel_order, 20);
ZCL_SHARED_ASSERT_OFFSET(zcl_image_properties, spare, 24);

#undef ZCL_SHARED_ASSERT_OFFSET
#endif /* __cplusplus */

#endif /* VESK_CLCC_SHARED_H_ */
