/* Memory objects (buffers, sub-buffers, pipes, imported memory and images), their storage through the two
 * memory backing kinds, shared virtual memory and the host commands that read, write, copy and map them. */
#ifndef ZCL_MEM_H
#define ZCL_MEM_H

#include <stddef.h>
#include <stdint.h>

#include "cmem_heap.h"
#include "cobj_format.h"
#include "cutils_map.h"
#include "osu_sync.h"
#include "zcl_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Memory backing ----------------------------------------------------------------------------------------- */

/* Backing kinds 0 and 2 use the host-memory table, 1 and 3 the GPU-memory table. */
enum { ZCL_BACKING_HOST = 0, ZCL_BACKING_GPU = 1, ZCL_BACKING_KINDS = 2 };
enum { ZCL_BACKING_LAYOUT_PLAIN = 0, ZCL_BACKING_LAYOUT_IMAGE = 1 };

struct cobj_buffer_template;
struct cobj_buffer_instance;
struct cobj_surface_template;
struct cobj_surface_instance;
struct cobj_image_template;
struct cobj_image_instance;
struct zcl_mem;

/* The storage of one object or allocation in one backing kind. Host backings keep a host pointer; GPU
 * backings their allocation and its CPU mapping (the same address as the GPU's, or for imported user memory
 * the application's address). Images also keep their pitches and element size; GPU images are the object
 * model's surface and image, cpu pointing at pixel (0, 0, 0) of the surface's mapped plane 0. */
typedef struct zcl_backing {
    uint32_t kind;
    uint32_t layout;
    void *cpu;
    uint64_t size;
    uint32_t owns_memory; /* host backings: the host memory is freed with the backing */
    cmem_allocation allocation;
    cmem_map map;
    /* Imported memory: the kernel handle and its pages, and the kind's per-context state that made it; the
     * private heap over the imported pages, whose one partition of their full size is `allocation` (its GPU
     * address is the import's) and is wrapped as the object-model buffer `buffer_template`/`buffer`; the import
     * handles {kernel handle, GPU address} the wrapped buffer reports; and for user memory the application's
     * pointer, which stays the CPU address: the imported pages have no CPU map of their own. */
    void *state;
    uint64_t import_handle;
    uint64_t import_pages;
    cmem_heap *import_heap;
    uint64_t import_handles[2];
    void *host_pointer;
    /* Images. */
    size_t row_pitch;
    size_t slice_pitch;
    uint32_t element_size;
    /* GPU images: the surface and image templates with their current instances, the pixel formats of reads
     * (the surface's) and of writes, and the OpenCL channel order and data type. */
    struct cobj_surface_template *surface_template;
    struct cobj_surface_instance *surface;
    struct cobj_image_template *image_template;
    struct cobj_image_instance *image;
    /* GPU images made from a buffer: the buffer's allocation wrapped as an object-model buffer (or the buffer
     * of an import, shared), whose plane the surface shows; the buffer keeps owning the memory. Imports: the
     * object-model buffer over their partition. */
    struct cobj_buffer_template *buffer_template;
    struct cobj_buffer_instance *buffer;
    cobj_surface_format read_format;
    cobj_surface_format write_format;
    uint32_t order;
    uint32_t data_type;
} zcl_backing;

/* A rectangular copy: origins in bytes on x, rows and slices; the row bytes, rows and slices; each side's
 * pitches. Where an image takes part, its side's x origin and the row bytes count pixels. */
typedef struct zcl_region {
    size_t src_origin[3];
    size_t dst_origin[3];
    size_t row_bytes;
    size_t rows;
    size_t slices;
    size_t src_row_pitch;
    size_t src_slice_pitch;
    size_t dst_row_pitch;
    size_t dst_slice_pitch;
} zcl_region;

/* Per-context state of the GPU-memory kind: the plain heap and, with a coherent GPU, the coherent heap. */
typedef struct zcl_gpu_backing_state {
    zcl_context *context;
    cmem_heap heap;
    cmem_heap coherent_heap;
    uint32_t has_coherent_heap;
} zcl_gpu_backing_state;

/* One operations table per backing kind, slots in their fixed numbering; a kind leaves the slots
 * it does not offer empty. */
typedef struct zcl_backing_ops {
    /* 0: a plain backing over host memory (host table). */
    zcl_status (*create_over_host)(void *host, uint64_t size, zcl_backing **out);
    /* 1, 3: region from the backing to application memory and back (origins of the backing side are src for
     * reads and dst for writes). */
    void (*read)(zcl_backing *backing, void *memory, const zcl_region *region);
    /* 2: image-to-image copy of two backings of the table; origins and row bytes in pixels. */
    zcl_status (*copy_image)(zcl_backing *dst, zcl_backing *src, const zcl_region *region);
    void (*write)(zcl_backing *backing, const void *memory, const zcl_region *region);
    /* 4: free a backing (host table) or an imported backing (GPU table). */
    void (*free)(zcl_backing *backing);
    /* 5, 6: image backings, a surface of the image's format and dimensions (GPU table; when `over` is given, a
     * surface over its storage: the plane of a GPU image for images made from images, or the allocation of a
     * plain GPU buffer backing, from the buffer's origin with the image's pitches, for images made from a
     * buffer) or over host memory (host table). */
    zcl_status (*create_image)(void *state, uint32_t access, const struct zcl_mem *image, const zcl_backing *over,
                               zcl_backing **out);
    zcl_status (*create_image_over_host)(void *host, uint64_t size, size_t row_pitch, size_t slice_pitch,
                                         uint32_t element_size, zcl_backing **out);
    /* 7, 8: image read and write: origins on x and the row bytes in pixels, scaled by the element size on the
     * application's side. The host table takes the image side's pitches from the region, the GPU table
     * addresses its surface. Status 9 when the object model refuses the region. */
    zcl_status (*read_image)(zcl_backing *backing, void *memory, const zcl_region *region);
    zcl_status (*write_image)(zcl_backing *backing, const void *memory, const zcl_region *region);
    /* 9: free an image backing. */
    void (*free_image)(zcl_backing *backing);
    /* 10: the CPU address of the backing's memory. */
    void *(*map)(zcl_backing *backing);
    /* 11: row and slice pitch of an image. */
    void (*pitches)(zcl_backing *backing, size_t *row_pitch, size_t *slice_pitch);
    /* 12, 13: the per-context state. */
    zcl_status (*context_init)(zcl_context *context, void **state);
    void (*context_term)(void *state);
    /* 14, 15: a range made visible to the CPU or to the GPU. */
    void (*sync_to_cpu)(zcl_backing *backing, uint64_t offset, uint64_t size);
    void (*sync_to_gpu)(zcl_backing *backing, uint64_t offset, uint64_t size);
    /* 16, 17, 18: plain GPU buffers. */
    zcl_status (*create_buffer)(void *state, uint32_t access, uint64_t size, uint32_t align_exp, zcl_backing **out);
    void (*free_buffer)(zcl_backing *backing);
    void *(*cpu_address)(zcl_backing *backing);
    /* 19: import external memory: import type 1 host memory at `memory`, 2 a dma_buf whose descriptor `memory`
     * points to. */
    zcl_status (*import)(void *state, uint32_t access, uint32_t import_type, void *memory, uint64_t size,
                         zcl_backing **out);
    /* 20: wrap an existing GPU allocation without owning it. */
    zcl_status (*wrap_allocation)(const cmem_allocation *allocation, zcl_backing **out);
} zcl_backing_ops;

enum { ZCL_HOST_BACKING_SLOTS = 16, ZCL_GPU_BACKING_SLOTS = 21 };

extern const zcl_backing_ops zcl_host_backing_ops;
extern const zcl_backing_ops zcl_gpu_backing_ops;

/* The table of a backing kind. */
static inline const zcl_backing_ops *zcl_backing_table(uint32_t kind)
{
    return (kind & 1) ? &zcl_gpu_backing_ops : &zcl_host_backing_ops;
}

/* Releases a backing through the slot of its table that fits its layout and origin. */
void zcl_backing_release(zcl_backing *backing);

/* The context's backing state (its creation steps): both kinds' context set-up, undone in reverse. */
zcl_status zcl_backing_context_init(zcl_context *context);
void zcl_backing_context_term(zcl_context *context);

/* Copies slice by slice and row by row with the four pitches; nothing for zero slices or rows. */
void zcl_region_copy(void *dst, const void *src, const zcl_region *region);
/* Copies a region between two backings by their layouts: plain to plain as a region copy of the two
 * mappings, plain memory to or from a GPU image through the image's write or read, two GPU images through the
 * object model's region copy. Image sides count x and the row bytes in pixels and take their own pitches;
 * plain sides count bytes with the region's pitches. Status 9 when the object model refuses the region. */
zcl_status zcl_copy_between(zcl_backing *src, zcl_backing *dst, const zcl_region *region);

/* Usage flags of GPU objects from an access word (coherent: 0xB400 base). */
uint32_t zcl_backing_usage_flags(uint32_t access, int coherent);

/* ---- Allocation records and shared virtual memory ----------------------------------------------------------- */

/* The storage of a buffer, a pipe or an SVM allocation: one backing handle per kind. Sub-buffers and buffers
 * made over SVM memory share their parent's record. */
typedef struct zcl_alloc_record {
    zcl_context *context;
    cl_mem_flags flags;
    uint64_t size;
    void *cpu;
    osup_mutex lock;
    cutils_ptr_map ranges; /* SVM: mapped start -> mapped size */
    zcl_backing *handles[ZCL_BACKING_KINDS];
} zcl_alloc_record;

/* The access word of an SVM allocation or a memory object's flags. */
uint32_t zcl_svm_access_bits(cl_svm_mem_flags flags);
uint32_t zcl_mem_access_bits(cl_mem_flags flags);

/* The allocation of SVM and of memory objects: the CPU address, or NULL with *status set. With record_out
 * the record is handed back and not registered; without it the allocation joins the SVM registry. */
void *zcl_svm_alloc(zcl_context *context, cl_mem_flags flags, uint64_t size, uint32_t alignment, zcl_status *status,
                    zcl_alloc_record **record_out);
/* Frees a registered SVM allocation by its start address; other addresses are ignored. */
void zcl_svm_free(zcl_context *context, void *pointer);
/* Frees an allocation record that is not registered: both handles and the record. */
void zcl_alloc_record_free(zcl_alloc_record *record);
/* 1 with the record and the offset when the address lies in a registered allocation, else 0. */
int zcl_svm_lookup(zcl_context *context, const void *address, zcl_alloc_record **record, uint64_t *offset);
/* The handle for a device (NULL: any): kind 0 when the record has one and the device allows kind 0, else
 * kind 1 likewise, else NULL. */
zcl_backing *zcl_alloc_record_handle(zcl_alloc_record *record, const zcl_device *device);
/* An SVM map or unmap descriptor: kind 1 map, 2 unmap (kinds 2 and 4 make CPU writes visible to the GPU). */
typedef struct zcl_svm_range {
    zcl_alloc_record *record;
    uint64_t offset;
    uint64_t size;
    uint32_t kind;
} zcl_svm_range;
void zcl_svm_range_sync(const zcl_svm_range *range);

/* ---- Memory objects ----------------------------------------------------------------------------------------- */

enum {
    ZCL_MEM_BUFFER = 0,
    ZCL_MEM_IMAGE2D = 1,
    ZCL_MEM_IMAGE3D = 2,
    ZCL_MEM_IMAGE2D_ARRAY = 3,
    ZCL_MEM_IMAGE1D = 4,
    ZCL_MEM_IMAGE1D_ARRAY = 5,
    ZCL_MEM_IMAGE1D_BUFFER = 6,
    ZCL_MEM_PIPE = 7,
    ZCL_MEM_TYPE_BASE = 0x10F0,
};

typedef struct zcl_destructor_node {
    struct zcl_destructor_node *next;
    void(CL_CALLBACK *function)(cl_mem, void *);
    void *user_data;
} zcl_destructor_node;

typedef struct zcl_image_desc {
    uint32_t type; /* memory kind */
    size_t width;
    size_t height;
    size_t depth;
    size_t array_size;
    size_t row_pitch;
    size_t slice_pitch;
    uint32_t mip_levels;
    uint32_t samples;
    struct zcl_mem *associated;
} zcl_image_desc;

/* One mapped host pointer of an object; image maps also keep their origin and region in pixels. */
typedef struct zcl_map_entry {
    uint32_t write;
    uint32_t count;
    uint64_t offset;
    uint64_t size;
    size_t origin[3];
    size_t region[3];
} zcl_map_entry;

typedef struct zcl_mem {
    zcl_object_header header;
    cl_mem_flags flags;
    void *host_ptr;
    uint64_t size;
    uint32_t kind;
    uint32_t svm; /* the storage is an SVM allocation */
    /* Destructor callbacks, last registered first. */
    osup_mutex destructor_lock;
    zcl_destructor_node *destructors;
    /* Map bookkeeping: host pointer -> zcl_map_entry, and on an underlying buffer its write-mapped ranges
     * (offset -> size, under write_map_lock). */
    osup_mutex map_lock;
    cutils_ptr_map maps;
    uint32_t map_count;
    void *mapping; /* the CPU address maps hand out, kept while mapped */
    osup_mutex write_map_lock;
    cutils_ptr_map write_ranges;
    /* Backing creation and lookup. */
    osup_mutex backing_lock;
    /* Copies between separate storage and the application's memory (CL_MEM_USE_HOST_PTR). */
    osup_mutex host_copy_lock;
    void *cpu;
    zcl_alloc_record *record;
    /* Buffers: origin in the parent (sub-buffers) or in the SVM allocation; the kind-0 and kind-1 instances. */
    uint64_t origin;
    struct zcl_mem *parent;
    zcl_backing *instances[ZCL_BACKING_KINDS];
    uint32_t separate_host_storage; /* CL_MEM_USE_HOST_PTR over storage of its own */
    uint32_t internal;              /* holds no context reference (event buffer, queue storage) */
    /* Images. */
    zcl_image_desc desc;
    uint32_t order;
    uint32_t data_type;
    uint32_t element_size;
    /* Pipes. */
    uint32_t packet_size;
    uint32_t max_packets;
} zcl_mem;

/* The common constructor: status 2 when a record, container or mutex cannot be made. */
zcl_status zcl_mem_alloc(zcl_context *context, uint32_t kind, uint64_t size, cl_mem_flags flags, void *host_ptr,
                         zcl_mem **mem_out);
zcl_status zcl_buffer_create(zcl_context *context, cl_mem_flags flags, uint64_t size, void *host_ptr,
                             zcl_mem **mem_out);
zcl_status zcl_sub_buffer_create(zcl_mem *parent, cl_mem_flags flags, uint64_t origin, uint64_t size,
                                 zcl_mem **mem_out);
zcl_status zcl_pipe_create(zcl_context *context, cl_mem_flags flags, uint32_t packet_size, uint32_t max_packets,
                           zcl_mem **mem_out);
/* Import type 1 host memory, 2 a dma_buf. */
zcl_status zcl_import_memory(zcl_context *context, cl_mem_flags flags, uint32_t import_type, void *memory,
                             uint64_t size, zcl_mem **mem_out);
/* An internal buffer (event buffer, queue storage): no context reference, none dropped at its end. */
zcl_status zcl_mem_create_internal(zcl_context *context, uint64_t size, zcl_mem **mem_out);
zcl_status zcl_mem_set_destructor_callback(zcl_mem *mem, void(CL_CALLBACK *function)(cl_mem, void *),
                                           void *user_data);
zcl_status zcl_mem_get_info(zcl_mem *mem, cl_mem_info name, size_t size, void *value, size_t *size_ret);
zcl_status zcl_pipe_get_info(zcl_mem *mem, cl_pipe_info name, size_t size, void *value, size_t *size_ret);

/* The backing kind for a device (NULL: the context's kind). */
uint32_t zcl_backing_kind_for_device(const zcl_context *context, const zcl_device *device);
/* The object's storage for a device, made on first use; NULL when it cannot be made. */
zcl_backing *zcl_mem_get_backing(zcl_mem *mem, const zcl_device *device, uint32_t *kind_out);
/* The existing instance of a kind, NULL without one. */
zcl_backing *zcl_mem_kind_backing(zcl_mem *mem, uint32_t kind);
/* Copies size bytes into the object's storage for the context's first device; status 9 without storage. */
zcl_status zcl_mem_upload(zcl_mem *mem, const void *source, uint64_t size);
/* Makes the range a command's use entry names visible to the GPU (to_gpu) or to the CPU; entries of other
 * objects are ignored. */
void zcl_mem_sync_use(const zcl_mem_use *use, int to_gpu);
/* The external memory ranges of a memory object (imported memory): 8-byte entries, the GPU address of the
 * imported pages with bit 0 set; up to capacity are written, the count is returned. */
uint32_t zcl_mem_external_ranges(const zcl_mem *mem, uint64_t *entries, uint32_t capacity);
/* The external memory ranges of a command's memory objects, from the last front entry back, as a GPU job
 * carries them: word 0 the count, the 8-byte entries from byte 16, from the context's linear allocator;
 * NULL without ranges. Status 2 when the record cannot be made. */
zcl_status zcl_command_external_ranges(const zcl_command *command, void **record_out);
/* 1 for a live memory object of that kind. */
int zcl_mem_is_kind(const void *handle, uint32_t kind);
/* The buffer whose storage a buffer uses: the parent of a sub-buffer, else itself. */
static inline zcl_mem *zcl_mem_root(zcl_mem *mem)
{
    return mem->parent ? mem->parent : mem;
}
/* The CPU address of byte 0 of a buffer's range in its storage for the context's kind; NULL without storage. */
void *zcl_mem_cpu_address(zcl_mem *mem);

/* A map or unmap copy of a CL_MEM_USE_HOST_PTR object with storage of its own: kind 3 copies the range from the
 * storage into the host memory, kind 4 back. Images copy the box at origin (pixels) of the region's size, each
 * side with its own pitches. */
typedef struct zcl_map_copy {
    zcl_mem *mem;
    uint64_t offset;
    uint64_t size;
    uint32_t kind;
    size_t origin[3];
    size_t region[3];
} zcl_map_copy;
void zcl_mem_map_copy(const zcl_map_copy *copy);

/* ---- Images ------------------------------------------------------------------------------------------------- */

/* Bytes per pixel of an order and type index. */
uint32_t zcl_image_element_size(uint32_t order, uint32_t data_type);
/* 1 when the order and type indexes form a valid format descriptor. */
int zcl_image_format_valid(uint32_t order, uint32_t data_type);
/* The region {width, height (1D array: array size), depth (2D array: array size)}. */
void zcl_image_region_of(const zcl_image_desc *desc, size_t region[3]);
/* The GPU pixel format of an image format (indexes), for writing or for reading, in the object model's
 * normalised form, and its inverse from a reading format (status 13 for a format no image format gives). */
cobj_surface_format zcl_image_format_to_gpu(uint32_t order, uint32_t data_type, int for_writing);
zcl_status zcl_gpu_format_to_image_format(const cobj_surface_format *format, uint32_t *order, uint32_t *data_type);

/* The device's image formats: 71 entries, each with a usage mask per memory kind (bit 0 read, 1 write,
 * 2 read-write). */
enum { ZCL_DEVICE_IMAGE_FORMATS = 71 };
typedef struct zcl_device_image_format {
    uint8_t order;
    uint8_t data_type;
    uint8_t usages[8];
} zcl_device_image_format;
extern const zcl_device_image_format zcl_device_image_formats[ZCL_DEVICE_IMAGE_FORMATS];
/* The usage an access word asks for: 0 none, else one of bits 0 to 2. */
uint32_t zcl_image_usage_of_access(uint32_t access);
/* Device operation 24: the formats ({order, type} index pairs) the device offers for an access word and a memory
 * kind; *count receives their number. The list is freed with device operation 1. */
zcl_status zcl_device_get_image_formats(uint32_t access, uint32_t kind, uint32_t (**formats)[2], uint32_t *count);
/* Status 13 when the device does not offer the format for the flags and kind. */
zcl_status zcl_check_image_format_for_device(zcl_context *context, const zcl_device *device, uint32_t order,
                                             uint32_t data_type, uint32_t kind, cl_mem_flags flags);
zcl_status zcl_get_supported_image_formats(zcl_context *context, cl_mem_flags flags, uint32_t kind, cl_uint count,
                                           cl_image_format *formats, cl_uint *num_formats);
/* The descriptor's pitches are final; status 29 when the image's size does not fit 64 bits. */
zcl_status zcl_image_create(zcl_context *context, cl_mem_flags flags, uint32_t order, uint32_t data_type,
                            const zcl_image_desc *desc, void *host_ptr, zcl_mem **mem_out);
zcl_status zcl_image_get_info(zcl_mem *mem, cl_image_info name, size_t size, void *value, size_t *size_ret);
/* A view of an image with another channel order over the same storage: the image's kind, size, flags,
 * descriptor and data type; its associated object is the image's, or the image itself, which it holds. */
zcl_status zcl_image_create_view(zcl_context *context, zcl_mem *image, uint32_t order, zcl_mem **view_out);
/* The pitches of an image's storage as maps and the object model see them (row, slice). */
void zcl_image_storage_pitches(zcl_mem *image, size_t *row_pitch, size_t *slice_pitch);

/* ---- Device-side enqueue memory ------------------------------------------------------------------------------ */

/* 32-bit handles of live host objects for the words kernels see: 0 when the table is full; a released handle
 * looks up nothing. */
uint32_t zcl_live_handle_register(void *object);
void *zcl_live_handle_lookup(uint32_t handle);
void zcl_live_handle_release(uint32_t handle);
/* Calls `visit` with the object of a live handle while the table is locked, so that an object whose release
 * drops its handle first cannot go meanwhile: visit's result, or 0 for a handle that names nothing. */
int zcl_live_handle_visit(uint32_t handle, int (*visit)(void *object, void *data), void *data);
/* Device operations 29 to 32: a queue's storage {size - 16, 0, 0, queue handle} and the context's 2 MiB event
 * buffer {0, A + 16, A + 0x200000, A + 16} at GPU address A. */
zcl_status zcl_device_queue_storage_create(zcl_context *context, zcl_command_queue *queue, uint32_t size);
void zcl_device_queue_storage_destroy(zcl_command_queue *queue);
zcl_status zcl_device_event_buffer_create(zcl_context *context, zcl_context_device *record);
void zcl_device_event_buffer_destroy(zcl_context_device *record);

/* ---- Host commands ------------------------------------------------------------------------------------------ */

/* Command kinds of memory commands (0x11F0 added for CL_EVENT_COMMAND_TYPE). */
enum {
    ZCL_COMMAND_READ_BUFFER = 3,
    ZCL_COMMAND_WRITE_BUFFER = 4,
    ZCL_COMMAND_COPY_BUFFER = 5,
    ZCL_COMMAND_READ_IMAGE = 6,
    ZCL_COMMAND_WRITE_IMAGE = 7,
    ZCL_COMMAND_COPY_IMAGE = 8,
    ZCL_COMMAND_COPY_IMAGE_TO_BUFFER = 9,
    ZCL_COMMAND_COPY_BUFFER_TO_IMAGE = 10,
    ZCL_COMMAND_MAP_BUFFER = 11,
    ZCL_COMMAND_MAP_IMAGE = 12,
    ZCL_COMMAND_UNMAP = 13,
    ZCL_COMMAND_READ_BUFFER_RECT = 17,
    ZCL_COMMAND_WRITE_BUFFER_RECT = 18,
    ZCL_COMMAND_COPY_BUFFER_RECT = 19,
    ZCL_COMMAND_MIGRATE = 22,
    ZCL_COMMAND_SVM_FREE = 25,
    ZCL_COMMAND_SVM_MEMCPY = 26,
    ZCL_COMMAND_SVM_FILL = 27,
    ZCL_COMMAND_SVM_MAP = 28,
    ZCL_COMMAND_SVM_UNMAP = 29,
};

/* Use-entry kinds of host commands. */
enum {
    ZCL_USE_PLAIN = 0,
    ZCL_USE_MAP = 1,
    ZCL_USE_UNMAP_WRITE = 2,
    ZCL_USE_MAP_HOST_COPY = 3,
    ZCL_USE_UNMAP_HOST_COPY = 4,
    ZCL_USE_UNMAP_READ = 5,
};

/* 1 when two rectangular regions of one buffer with the same pitches overlap (byte origins). */
int zcl_copy_regions_overlap(const size_t src_origin[3], const size_t dst_origin[3], const size_t region[3],
                             size_t row_pitch, size_t slice_pitch);

typedef struct zcl_enqueue_args {
    zcl_command_queue *queue;
    cl_uint num_events;
    const cl_event *wait_list;
    cl_event *event;
    int blocking;
} zcl_enqueue_args;

zcl_status zcl_enqueue_read_buffer(const zcl_enqueue_args *args, zcl_mem *mem, uint64_t offset, uint64_t size,
                                   void *ptr);
zcl_status zcl_enqueue_write_buffer(const zcl_enqueue_args *args, zcl_mem *mem, uint64_t offset, uint64_t size,
                                    const void *ptr);
/* Rectangles: region in bytes, rows and slices; origins in bytes, rows and slices; pitches after defaults. */
zcl_status zcl_enqueue_read_buffer_rect(const zcl_enqueue_args *args, zcl_mem *mem, const size_t buffer_origin[3],
                                        const size_t host_origin[3], const size_t region[3], size_t buffer_row_pitch,
                                        size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch,
                                        void *ptr);
zcl_status zcl_enqueue_write_buffer_rect(const zcl_enqueue_args *args, zcl_mem *mem, const size_t buffer_origin[3],
                                         const size_t host_origin[3], const size_t region[3], size_t buffer_row_pitch,
                                         size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch,
                                         const void *ptr);
zcl_status zcl_enqueue_copy_buffer(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst, uint64_t src_offset,
                                   uint64_t dst_offset, uint64_t size);
zcl_status zcl_enqueue_copy_buffer_rect(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                        const size_t src_origin[3], const size_t dst_origin[3], const size_t region[3],
                                        size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
                                        size_t dst_slice_pitch);
void *zcl_enqueue_map_buffer(const zcl_enqueue_args *args, zcl_mem *mem, cl_map_flags flags, uint64_t offset,
                             uint64_t size, zcl_status *status);
zcl_status zcl_enqueue_unmap(const zcl_enqueue_args *args, zcl_mem *mem, void *mapped);
zcl_status zcl_enqueue_migrate(const zcl_enqueue_args *args);
/* Images: origins and regions in pixels, rows and slices; pitches of the application's side in bytes. */
zcl_status zcl_enqueue_read_image(const zcl_enqueue_args *args, zcl_mem *image, const size_t origin[3],
                                  const size_t region[3], size_t row_pitch, size_t slice_pitch, void *ptr);
zcl_status zcl_enqueue_write_image(const zcl_enqueue_args *args, zcl_mem *image, const size_t origin[3],
                                   const size_t region[3], size_t row_pitch, size_t slice_pitch, const void *ptr);
zcl_status zcl_enqueue_copy_image(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst, const size_t src_origin[3],
                                  const size_t dst_origin[3], const size_t region[3]);
zcl_status zcl_enqueue_copy_image_to_buffer(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                            const size_t src_origin[3], const size_t region[3], uint64_t dst_offset);
zcl_status zcl_enqueue_copy_buffer_to_image(const zcl_enqueue_args *args, zcl_mem *src, zcl_mem *dst,
                                            uint64_t src_offset, const size_t dst_origin[3], const size_t region[3]);
void *zcl_enqueue_map_image(const zcl_enqueue_args *args, zcl_mem *image, cl_map_flags flags, const size_t origin[3],
                            const size_t region[3], size_t *row_pitch, size_t *slice_pitch, zcl_status *status);

/* SVM commands. */
zcl_status zcl_enqueue_svm_free(const zcl_enqueue_args *args, cl_uint count, void *pointers[],
                                void(CL_CALLBACK *function)(cl_command_queue, cl_uint, void *[], void *),
                                void *user_data);
zcl_status zcl_enqueue_svm_memcpy(const zcl_enqueue_args *args, void *dst, const void *src, size_t size);
zcl_status zcl_enqueue_svm_fill(const zcl_enqueue_args *args, void *pointer, const void *pattern,
                                size_t pattern_size, size_t size);
zcl_status zcl_enqueue_svm_map(const zcl_enqueue_args *args, cl_map_flags flags, void *pointer, size_t size);
zcl_status zcl_enqueue_svm_unmap(const zcl_enqueue_args *args, void *pointer);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_MEM_H */
