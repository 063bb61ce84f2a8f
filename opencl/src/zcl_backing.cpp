// Memory backing: the host-memory and GPU-memory operation tables, the per-context GPU heaps, imports and the
// region copy every read, write and copy of a memory object goes through.
#include <string.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "cmem_hmem.h"
#include "cobj_buffer.h"
#include "cobj_image.h"
#include "cobj_pixel.h"
#include "cobj_surface.h"
#include "zcl_device_ops.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

constexpr uint32_t kHeapChunkExp = 12;
// Equal to what zcl_backing_usage_flags gives for access 15 without coherency: 0x3800 + 4 + 8 + 1
// + 2. The coherent value below is the same sum on 0xB400. A change to that function's bits has to
// be matched here.
constexpr cmem_mem_flags kHeapFlags = 0x380F;
constexpr cmem_mem_flags kCoherentHeapFlags = 0xB40F;
// Either bit sends a buffer to the coherent heap, if the context has one. Images test their own
// set of bits further down.
constexpr uint32_t kAccessCoherent = 0x30;
constexpr uint64_t kPage = 4096;

// Records made at every buffer and context come zeroed from malloc's per-thread cache (cmem_zeroed_malloc).
template <typename T> T *new_zeroed()
{
    // Zeroed fields are more than a convenience: the cleanup functions below read a null pointer
    // or zero handle as a step that did not happen. Records go back through plain free().
    return static_cast<T *>(cmem_zeroed_malloc(sizeof(T)));
}

// Returns null when memory runs out or a failure is simulated; callers turn that into
// ZCL_STATUS_OUT_OF_HOST_MEMORY. Kind and layout are set here because zcl_backing_release later
// picks the freeing function by them.
zcl_backing *new_backing(uint32_t kind, uint32_t layout)
{
    if (zcl_simulated_failure())
        return nullptr;
    auto *backing = new_zeroed<zcl_backing>();
    if (backing) {
        backing->kind = kind;
        backing->layout = layout;
    }
    return backing;
}

// The byte address of a region's origin with its pitches.
char *at_origin(void *base, const size_t origin[3], size_t row_pitch, size_t slice_pitch)
{
    // The x origin is in bytes here. With origin {8, 2, 1}, a row pitch of 64 and a slice pitch of
    // 1024 the offset is 8 + 128 + 1024 = 1160.
    return static_cast<char *>(base) + origin[0] + origin[1] * row_pitch + origin[2] * slice_pitch;
}

// A region whose x origins count pixels, turned into bytes.
zcl_region scaled(const zcl_region *region, uint32_t element_size)
{
    // Works on a copy, so the caller's region keeps its pixel counts. Rows, slices and pitches
    // need no scaling: with 4-byte pixels, x origin 3 and width 10 become 12 and 40, and y stays
    // as it was.
    zcl_region bytes = *region;
    bytes.src_origin[0] *= element_size;
    bytes.dst_origin[0] *= element_size;
    bytes.row_bytes *= element_size;
    return bytes;
}

// ---- Host-memory table ---------------------------------------------------------------------------------------

zcl_status host_create_over_host(void *host, uint64_t size, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_HOST, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // The memory stays the caller's: owns_memory is left zero, so host_free releases just the
    // record unless someone sets the flag afterwards.
    backing->cpu = host;
    backing->size = size;
    *out = backing;
    return ZCL_STATUS_OK;
}

// Shared by both tables and expects a region already in bytes. It does not synchronise, so for GPU
// memory the caller has to bring the CPU's view up to date first.
void backing_read(zcl_backing *backing, void *memory, const zcl_region *region)
{
    zcl_region r = *region;
    zcl_region_copy(memory, backing->cpu, &r);
}

void backing_write(zcl_backing *backing, const void *memory, const zcl_region *region)
{
    zcl_region_copy(backing->cpu, memory, region);
}

// One element size, the source's, scales both x origins and the width, so the two images must have
// pixels of the same size. The pitches are taken from the region, not from the backings.
zcl_status backing_copy_image(zcl_backing *dst, zcl_backing *src, const zcl_region *region)
{
    zcl_region bytes = scaled(region, src->element_size);
    zcl_region_copy(dst->cpu, src->cpu, &bytes);
    return ZCL_STATUS_OK;
}

// Fills both the plain and the image release slot of the host table, since host images hold
// nothing beyond the record and possibly their memory.
void host_free(zcl_backing *backing)
{
    if (backing->owns_memory)
        free(backing->cpu);
    free(backing);
}

zcl_status host_create_image_over_host(void *host, uint64_t size, size_t row_pitch, size_t slice_pitch,
                                       uint32_t element_size, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_HOST, ZCL_BACKING_LAYOUT_IMAGE);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    backing->cpu = host;
    backing->size = size;
    // The pitches are kept because zcl_copy_between takes an image side's pitches from its backing
    // and ignores those in the region.
    backing->row_pitch = row_pitch;
    backing->slice_pitch = slice_pitch;
    backing->element_size = element_size;
    *out = backing;
    return ZCL_STATUS_OK;
}

zcl_status backing_read_image(zcl_backing *backing, void *memory, const zcl_region *region)
{
    zcl_region bytes = scaled(region, backing->element_size);
    // Reading an image made over the application's own memory into that memory at the same place moves nothing.
    if (memory == backing->cpu && !bytes.src_origin[0] && !bytes.src_origin[1] && !bytes.src_origin[2] &&
        !bytes.dst_origin[0] && !bytes.dst_origin[1] && !bytes.dst_origin[2])
        return ZCL_STATUS_OK;
    zcl_region_copy(memory, backing->cpu, &bytes);
    return ZCL_STATUS_OK;
}

zcl_status backing_write_image(zcl_backing *backing, const void *memory, const zcl_region *region)
{
    // The region's source is the application's memory and its destination the image, but one
    // element size serves both, as the application passes pixels of the image's own format.
    zcl_region bytes = scaled(region, backing->element_size);
    zcl_region_copy(backing->cpu, memory, &bytes);
    return ZCL_STATUS_OK;
}

// Hands out the address set at creation, so there is nothing to undo afterwards. Cached GPU memory
// still needs the sync slots around CPU access.
void *backing_map(zcl_backing *backing)
{
    return backing->cpu;
}

// Plain backings made in this module never set their pitches and report zero for both.
void backing_pitches(zcl_backing *backing, size_t *row_pitch, size_t *slice_pitch)
{
    *row_pitch = backing->row_pitch;
    *slice_pitch = backing->slice_pitch;
}

zcl_status host_context_init(zcl_context *, void **state)
{
    *state = nullptr;
    // Host memory needs no per-context state. The slot still has to exist, because
    // zcl_backing_context_init calls it for each kind without testing for null.
    return ZCL_STATUS_OK;
}

void host_context_term(void *) {}

// Does nothing on purpose: the CPU works on host memory directly. Having the slot filled lets
// zcl_copy_between synchronise both sides without asking for their kind.
void host_sync(zcl_backing *, uint64_t, uint64_t) {}

// ---- GPU-memory table ----------------------------------------------------------------------------------------

zcl_status gpu_context_init(zcl_context *context, void **state_out)
{
    *state_out = nullptr;
    auto *state = zcl_simulated_failure() ? nullptr
                                          : new_zeroed<zcl_gpu_backing_state>();
    if (!state)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    state->context = context;
    cctx_context *ctx = context->cctx;
    // From here on each failure takes back what was built before it, so the caller gets either a
    // complete state or a null one and has nothing to clean up.
    if (zcl_simulated_failure() || cmem_heap_init(&state->heap, ctx, kHeapChunkExp, kHeapFlags) != 0) {
        free(state);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // The second heap exists only on devices that report coherency. Elsewhere gpu_create_buffer
    // falls back to the ordinary heap.
    if (zcl_device_svm_coherency(&ctx->base.gpu_props) != 0) {
        if (zcl_simulated_failure() || cmem_heap_init(&state->coherent_heap, ctx, kHeapChunkExp, kCoherentHeapFlags) != 0) {
            cmem_heap_term(&state->heap);
            free(state);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        // Set only after the heap's initialisation succeeded, since gpu_context_term decides by
        // this flag whether there is a second heap to tear down.
        state->has_coherent_heap = 1;
    }
    *state_out = state;
    return ZCL_STATUS_OK;
}

// Accepts null, which is what a failed init leaves behind. Buffers hold allocations from these
// heaps and imports keep a pointer to this state, so they have to be released before it.
void gpu_context_term(void *data)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    if (!state)
        return;
    if (state->has_coherent_heap)
        cmem_heap_term(&state->coherent_heap);
    cmem_heap_term(&state->heap);
    free(state);
}

// Images synchronise their whole plane: a range of an image's bytes depends on the surface's layout.
void gpu_sync_to_cpu(zcl_backing *backing, uint64_t offset, uint64_t size)
{
    // Without a CPU map there is nothing to synchronise; imported user memory is such a case,
    // because it sets cpu but leaves map.cpu null. For plain memory the offset counts from
    // backing->cpu, and a size of zero is skipped.
    if (backing->map.cpu && size && backing->layout == ZCL_BACKING_LAYOUT_IMAGE)
        cmem_map_sync_to_cpu(&backing->map);
    else if (backing->map.cpu && size)
        cmem_map_sync_range_to_cpu(&backing->map, static_cast<char *>(backing->cpu) + offset, size);
}

// The opposite direction, for use after the CPU has written: same guards, same whole-plane rule
// for images.
void gpu_sync_to_gpu(zcl_backing *backing, uint64_t offset, uint64_t size)
{
    if (backing->map.cpu && size && backing->layout == ZCL_BACKING_LAYOUT_IMAGE)
        cmem_map_sync_to_mem(&backing->map);
    else if (backing->map.cpu && size)
        cmem_map_sync_range_to_mem(&backing->map, static_cast<char *>(backing->cpu) + offset, size);
}

zcl_status gpu_create_buffer(void *data, uint32_t access, uint64_t size, uint32_t align_exp, zcl_backing **out)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Asking for coherency is a wish, not a condition: on a context without the coherent heap the
    // buffer quietly comes from the ordinary one.
    cmem_heap *heap = (access & kAccessCoherent) && state->has_coherent_heap ? &state->coherent_heap : &state->heap;
    // Allocation, then mapping; a failing step gives back the earlier ones in reverse order. Both
    // failures report the same status, so the caller cannot tell which step it was.
    if (cmem_heap_alloc(heap, &backing->allocation, size, align_exp) != 0) {
        free(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    if (cmem_heap_map(&backing->allocation, &backing->map) != 0) {
        cmem_heap_free(&backing->allocation);
        free(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    backing->cpu = backing->map.cpu;
    backing->size = size;
    *out = backing;
    return ZCL_STATUS_OK;
}

// The mapping goes before the allocation it covers. This is the counterpart of gpu_create_buffer
// alone; imports and wrapped allocations have their own release functions.
void gpu_free_buffer(zcl_backing *backing)
{
    cmem_map_term(&backing->map);
    cmem_heap_free(&backing->allocation);
    free(backing);
}

// ---- GPU images: the object model's surfaces ------------------------------------------------------------------

constexpr uint32_t kCoherentAsked = 0x10;
// These bits take effect only if the device reports coherency, whereas 0x10 above makes an image
// coherent on its own.
constexpr uint32_t kCoherentIfOffered = 0x20 | 0x80;
// Strides of pixel arrays are signed 32-bit, the row stride in bits.
constexpr uint64_t kMaxArrayRowPitch = 0x0FFFFFFF;
// The slice limit is INT32_MAX in bytes. The row limit above is an eighth of that range because
// rows count bits: 0x0FFFFFFF * 8 = 0x7FFFFFF8 still fits, while one byte more gives 2^31 and
// overflows.
constexpr uint64_t kMaxArraySlicePitch = 0x7FFFFFFF;

bool is_array(uint32_t type)
{
    return type == ZCL_MEM_IMAGE1D_ARRAY || type == ZCL_MEM_IMAGE2D_ARRAY;
}

// The object model's image dimensionality of a memory kind.
uint32_t dimension_code(uint32_t type)
{
    switch (type) {
    case ZCL_MEM_IMAGE2D:
    case ZCL_MEM_IMAGE2D_ARRAY:
        return COBJ_IMAGE_2D;
    case ZCL_MEM_IMAGE3D:
        return COBJ_IMAGE_3D;
    case ZCL_MEM_IMAGE1D:
    case ZCL_MEM_IMAGE1D_ARRAY:
    case ZCL_MEM_IMAGE1D_BUFFER:
        return COBJ_IMAGE_1D;
    default:
        return 4;
    }
}

// The surface's dimensions: 1D arrays count their layers as rows, 2D arrays as slices.
bool surface_dimensions(const zcl_image_desc &desc, cobj_dimensions *dimensions)
{
    // Examples: a 1D array 256 wide with 10 layers becomes {256, 10, 1}; a 2D array of 64 by 32
    // with 6 layers becomes {64, 32, 6}.
    uint64_t height = desc.type == ZCL_MEM_IMAGE1D_ARRAY ? desc.array_size
                      : desc.type == ZCL_MEM_IMAGE1D || desc.type == ZCL_MEM_IMAGE1D_BUFFER ? 1
                                                                                             : desc.height;
    uint64_t depth = desc.type == ZCL_MEM_IMAGE2D_ARRAY ? desc.array_size
                     : desc.type == ZCL_MEM_IMAGE3D     ? desc.depth
                                                        : 1;
    // Zero sizes are refused, and the upper bounds are tested on the 64-bit values, before the
    // casts below could cut a too large size down to a plausible one.
    if (!desc.width || !height || !depth || desc.width > UINT32_MAX || height > UINT32_MAX || depth > UINT32_MAX)
        return false;
    *dimensions = {uint32_t(desc.width), uint32_t(height), uint32_t(depth)};
    return true;
}

// Also the cleanup of a half-built image, so each part may be missing. Parts go in reverse order
// of creation: the mapping and the image that use the surface, then the surface, then the buffer
// it may lie on, each instance ahead of its template.
void free_gpu_image(zcl_backing *backing)
{
    cmem_map_term(&backing->map);
    if (backing->image)
        cobj_instance_release(&backing->image->base);
    cobj_template_release(backing->image_template ? &backing->image_template->base : nullptr);
    if (backing->surface)
        cobj_instance_release(&backing->surface->base);
    cobj_template_release(backing->surface_template ? &backing->surface_template->base : nullptr);
    if (backing->buffer)
        cobj_instance_release(&backing->buffer->base);
    cobj_template_release(backing->buffer_template ? &backing->buffer_template->base : nullptr);
    free(backing);
}

// The image template over the surface: one slot, or one view per layer for arrays; its read instance is kept.
bool make_image(cctx_context *ctx, const zcl_image_desc &desc, const cobj_dimensions &size, zcl_backing *backing)
{
    const bool array = is_array(desc.type);
    const uint32_t layers = array ? uint32_t(desc.array_size) : 1;
    cobj_dimensions dimensions = size;
    // The surface counted the layers as rows or slices, but the image must not count them twice:
    // {256, 10, 1} becomes an image of {256, 1, 1} with 10 layers.
    if (desc.type == ZCL_MEM_IMAGE1D_ARRAY)
        dimensions.height = 1;
    if (desc.type == ZCL_MEM_IMAGE2D_ARRAY)
        dimensions.depth = 1;
    if (cobj_image_template_new(&backing->image_template, ctx, dimension_code(desc.type), &dimensions,
                                &backing->read_format, 1, layers) != DRV_STATUS_OK)
        return false;
    if (array) {
        cobj_image_template_set_array_size(backing->image_template, layers);
        for (uint32_t layer = 0; layer < layers; ++layer) {
            cobj_surface_view view;
            cobj_surface_view_init(&view, backing->surface);
            // The layer number selects a row for 1D arrays and a slice for 2D arrays, mirroring
            // surface_dimensions. Layer 3 therefore sits at y = 3 or at z = 3, and each view is
            // one slice deep.
            view.y = desc.type == ZCL_MEM_IMAGE1D_ARRAY ? layer : 0;
            view.z = desc.type == ZCL_MEM_IMAGE2D_ARRAY ? layer : 0;
            view.height = dimensions.height;
            view.depth = 1;
            cobj_image_template_set_surface_view(backing->image_template, layer, &view);
        }
    } else {
        cobj_image_template_set_surface(backing->image_template, 0, backing->surface);
    }
    // The instance is stored in the backing and released by free_gpu_image. On any failure in this
    // function the caller runs that cleanup, so nothing is released here.
    backing->image = cobj_image_template_get_read_instance(backing->image_template);
    return backing->image != nullptr;
}

// A surface over another image's plane 0 with this image's format: no memory of its own.
cobj_surface_template *surface_over(cctx_context *ctx, const cobj_dimensions &size, const zcl_backing *over,
                                    const cobj_surface_format &format)
{
    // The backing passed in must be an image that has a surface, as its fields are read without a
    // check. Usage comes from that surface rather than from this image's own access bits, because
    // the memory underneath is the same.
    cobj_surface_external external = {};
    external.format = format;
    external.usage = over->surface->usage;
    external.untracked = true;
    external.planes = &over->surface->planes[0];
    return cobj_surface_template_new_external(ctx, size.width, size.height, size.depth, &external);
}

// A pitch as a plane stride: it must fit one when more than one row or slice steps by it; a single row or slice
// never steps, so a pitch too wide for a stride is left out.
bool plane_stride(size_t pitch, uint32_t count, int32_t *stride)
{
    // A pitch of 3 GiB does not fit in 31 bits: with one row the stride becomes 0 and the result
    // is true, with two rows the result is false and the image cannot be made.
    if (pitch <= size_t(INT32_MAX)) {
        *stride = int32_t(pitch);
        return true;
    }
    *stride = 0;
    return count <= 1;
}

// A surface over a plain GPU buffer's allocation: the buffer's own object-model buffer where it has one (an
// import), else the allocation wrapped as one (the buffer keeps owning it), shown as plane 0 from the buffer's
// origin with the image's pitches, so that the image's pixels are the buffer's bytes.
cobj_surface_template *surface_over_buffer(cctx_context *ctx, const zcl_mem *mem, const cobj_dimensions &size,
                                           const zcl_backing *storage, uint32_t usage, zcl_backing *backing)
{
    // The associated object is the buffer the image is made over; its origin is added below, which
    // makes images over sub-buffers start at the right byte.
    const zcl_mem *buffer = mem->desc.associated;
    int32_t row_stride, slice_stride;
    if (!plane_stride(mem->desc.row_pitch, size.height, &row_stride) ||
        !plane_stride(mem->desc.slice_pitch, size.depth, &slice_stride))
        return nullptr;
    // The extra reference makes this path equal to the other one at release time: free_gpu_image
    // releases backing->buffer either way, and here there is no template to go with it.
    if (storage->buffer) {
        cobj_instance_retain(&storage->buffer->base);
        backing->buffer = storage->buffer;
    } else {
        const cobj_buffer_memory memory = {storage->allocation, storage->size};
        // A failure returns null but may leave parts stored in the backing. gpu_create_image then
        // calls free_gpu_image, which finds and releases them.
        if (cobj_buffer_template_new_external(&backing->buffer_template, ctx, true, &memory, nullptr, nullptr) !=
            DRV_STATUS_OK)
            return nullptr;
        backing->buffer = cobj_buffer_template_get_current_instance(backing->buffer_template);
        if (!backing->buffer)
            return nullptr;
    }
    cobj_surface_plane planes[COBJ_SURFACE_MAX_PLANES] = {};
    // Fills plane 0 only; the remaining planes stay zeroed from the line above.
    cobj_buffer_instance_get_surface_plane(backing->buffer, 0, row_stride, slice_stride, buffer->origin, planes);
    cobj_surface_external external = {};
    external.format = backing->read_format;
    external.usage = usage;
    external.untracked = true;
    external.planes = planes;
    return cobj_surface_template_new_external(ctx, size.width, size.height, size.depth, &external);
}

zcl_status gpu_create_image(void *data, uint32_t access, const zcl_mem *mem, const zcl_backing *over,
                            zcl_backing **out)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    cctx_context *ctx = state->context->cctx;
    cobj_dimensions size;
    // Done before anything is allocated, so a bad size needs no cleanup and is reported ahead of
    // memory failures.
    if (!surface_dimensions(mem->desc, &size))
        return ZCL_STATUS_INVALID_IMAGE_SIZE;
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_IMAGE);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // The two formats differ in the last argument, 0 for reading and 1 for writing. The read
    // format also describes the surface itself and the application's pixels in transfers.
    backing->read_format = zcl_image_format_to_gpu(mem->order, mem->data_type, 0);
    backing->write_format = zcl_image_format_to_gpu(mem->order, mem->data_type, 1);
    backing->order = mem->order;
    backing->data_type = mem->data_type;
    backing->element_size = mem->element_size;
    // With access 0x20 the result depends on the device; with 0x10 it does not.
    int coherent = (access & kCoherentAsked) ||
                   (zcl_device_svm_coherency(&ctx->base.gpu_props) != 0 && (access & kCoherentIfOffered));
    uint32_t usage = zcl_backing_usage_flags(access, coherent);
    // Four cases, in order: a simulated failure, an image over a plain buffer, an image over
    // another image, and an image with memory of its own. Each leaves null in surface_template on
    // failure, so one check below serves them all.
    if (zcl_simulated_failure())
        backing->surface_template = nullptr;
    else if (over && over->layout == ZCL_BACKING_LAYOUT_PLAIN)
        backing->surface_template = surface_over_buffer(ctx, mem, size, over, usage, backing);
    else if (over)
        backing->surface_template = surface_over(ctx, size, over, backing->read_format);
    else
        backing->surface_template = cobj_surface_template_new(ctx, usage, size.width, size.height, size.depth,
                                                              &backing->read_format, usage);
    if (!backing->surface_template) {
        free_gpu_image(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    backing->surface = cobj_surface_template_get_current_instance(backing->surface_template);
    // The image needs the surface instance fetched above, and the plane is mapped last.
    // free_gpu_image copes with whichever of these steps was reached.
    if (!make_image(ctx, mem->desc, size, backing) ||
        cobj_surface_instance_map_plane(backing->surface, 0, &backing->map) != DRV_STATUS_OK) {
        free_gpu_image(backing);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    const cobj_surface_plane *plane = cobj_surface_instance_get_plane(backing->surface, 0);
    // The first pixel lies plane->offset bytes into the mapping, so both address and size are
    // corrected by it: an offset of 256 in a plane of 4352 bytes leaves 4096.
    backing->cpu = static_cast<char *>(backing->map.cpu) + plane->offset;
    backing->size = plane->size - plane->offset;
    // Pitches as maps and the object model address the pixels; one row or one slice has no stride of its own.
    const uint64_t row_bytes = uint64_t(size.width) * mem->element_size;
    // For an image 100 pixels wide with 4-byte pixels and a single row the pitch is 400, whatever
    // stride the plane states. With a single slice, the slice pitch is the row pitch times the
    // height.
    backing->row_pitch = size.height > 1 ? size_t(plane->row_stride) : size_t(row_bytes);
    backing->slice_pitch = size.depth > 1 ? size_t(plane->slice_stride) : size_t(backing->row_pitch * size.height);
    *out = backing;
    return ZCL_STATUS_OK;
}

// The application's side of a region transfer as a pixel array of the surface's format; false when its pitches
// do not fit one.
bool application_pixels(const zcl_backing *backing, void *memory, const size_t origin[3], size_t row_pitch,
                        size_t slice_pitch, size_t rows, size_t slices, cobj_pixel_array *pixels)
{
    // A pitch matters only if something steps by it, so one row or one slice passes with any
    // pitch.
    if ((rows > 1 && row_pitch > kMaxArrayRowPitch) || (slices > 1 && slice_pitch > kMaxArraySlicePitch))
        return false;
    // x counts pixels and is scaled here, while y and z move by the application's pitches in
    // bytes.
    pixels->address = static_cast<char *>(memory) + origin[0] * backing->element_size + origin[1] * row_pitch +
                      origin[2] * slice_pitch;
    pixels->bits_per_block = int32_t(backing->element_size * 8);
    // Rows step in bits and slices in bytes: a row pitch of 1024 is stored as 8192, a slice pitch
    // of 65536 as it is.
    pixels->row_stride = rows > 1 ? int32_t(row_pitch * 8) : 0;
    pixels->slice_stride = slices > 1 ? int32_t(slice_pitch) : 0;
    pixels->format = backing->read_format;
    return true;
}

// One transfer between the surface and application memory, slice by slice (and row by row) where the
// application's pitches are too wide for one pixel array.
zcl_status gpu_image_transfer(zcl_backing *backing, void *memory, const zcl_region *region, bool write)
{
    // The image is the destination of a write and the source of a read; the application's memory
    // takes the other half of the region. In this function row_bytes holds a width in pixels, in
    // spite of its name.
    const size_t *image_origin = write ? region->dst_origin : region->src_origin;
    const size_t *memory_origin = write ? region->src_origin : region->dst_origin;
    const size_t row_pitch = write ? region->src_row_pitch : region->dst_row_pitch;
    const size_t slice_pitch = write ? region->src_slice_pitch : region->dst_slice_pitch;
    if (!region->row_bytes || !region->rows || !region->slices)
        return ZCL_STATUS_OK;
    // Built only to learn whether a single call will do; the loop makes its own array for each
    // batch.
    cobj_pixel_array whole;
    const bool one_call = application_pixels(backing, memory, memory_origin, row_pitch, slice_pitch, region->rows,
                                             region->slices, &whole);
    // If only the slice pitch is too wide, whole slices go one at a time. If the row pitch is too
    // wide, each row goes alone: 3 rows in 2 slices with a pitch of 0x10000000 take six calls.
    const size_t row_batch = one_call || row_pitch <= kMaxArrayRowPitch ? region->rows : 1;
    const size_t slice_batch = one_call ? region->slices : 1;
    // Pixels the CPU wrote through the mapping must reach memory before the surface is read. After
    // a write the mapping is brought up to date instead, so that later CPU reads see the new
    // pixels.
    if (!write)
        cmem_map_sync_to_mem(&backing->map);
    for (size_t z = 0; z < region->slices; z += slice_batch) {
        for (size_t y = 0; y < region->rows; y += row_batch) {
            const size_t at[3] = {memory_origin[0], memory_origin[1] + y, memory_origin[2] + z};
            cobj_pixel_array pixels;
            // The result can be ignored because the batch sizes were chosen to fit: a batch has
            // several rows or slices only where the matching pitch passed the limit.
            application_pixels(backing, memory, at, row_pitch, slice_pitch, row_batch, slice_batch, &pixels);
            cobj_region area = {backing->surface,
                                {{uint32_t(image_origin[0]), uint32_t(image_origin[1] + y),
                                  uint32_t(image_origin[2] + z)},
                                 {uint32_t(region->row_bytes), uint32_t(row_batch), uint32_t(slice_batch)}}};
            // The first failing batch ends the transfer; batches already done stay in place.
            drv_status status = write ? cobj_surface_instance_write_region(&area, &pixels)
                                      : cobj_surface_instance_read_region(&pixels, &area);
            if (status != DRV_STATUS_OK)
                return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        }
    }
    if (write)
        cmem_map_sync_to_cpu(&backing->map);
    return ZCL_STATUS_OK;
}

zcl_status gpu_read_image(zcl_backing *backing, void *memory, const zcl_region *region)
{
    return gpu_image_transfer(backing, memory, region, false);
}

zcl_status gpu_write_image(zcl_backing *backing, const void *memory, const zcl_region *region)
{
    // The cast only satisfies the shared function's signature. In the write direction the
    // application's memory serves as the source.
    return gpu_image_transfer(backing, const_cast<void *>(memory), region, true);
}

zcl_status gpu_copy_image(zcl_backing *dst, zcl_backing *src, const zcl_region *region)
{
    if (!region->row_bytes || !region->rows || !region->slices)
        return ZCL_STATUS_OK;
    // The destination is synchronised as well: the copy may cover just a part of it, and the
    // closing sync takes the whole plane, so earlier CPU writes outside the region have to be in
    // memory by then.
    cmem_map_sync_to_mem(&src->map);
    cmem_map_sync_to_mem(&dst->map);
    // One size serves both sides, in pixels, so the copy does not scale.
    const cobj_dimensions size = {uint32_t(region->row_bytes), uint32_t(region->rows), uint32_t(region->slices)};
    const cobj_region from = {src->surface,
                              {{uint32_t(region->src_origin[0]), uint32_t(region->src_origin[1]),
                                uint32_t(region->src_origin[2])},
                               size}};
    const cobj_region to = {dst->surface,
                            {{uint32_t(region->dst_origin[0]), uint32_t(region->dst_origin[1]),
                              uint32_t(region->dst_origin[2])},
                             size}};
    drv_status status = cobj_surface_instance_copy_region(&to, &from);
    // Runs on failure too, since the destination may have been changed in part.
    cmem_map_sync_to_cpu(&dst->map);
    return status == DRV_STATUS_OK ? ZCL_STATUS_OK : ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
}

void *gpu_cpu_address(zcl_backing *backing)
{
    return backing->cpu;
}

// The status of a failing step of the memory module: its out-of-memory statuses keep their meaning.
zcl_status memory_status(int status)
{
    // Used for the memory module's integers and also for a drv_status cast to int in
    // build_import_storage, so the two numberings must agree on 1 and 2. Any other value becomes
    // ZCL_STATUS_FAILED.
    return status == 1 ? ZCL_STATUS_OUT_OF_GPU_MEMORY
           : status == 2 ? ZCL_STATUS_OUT_OF_HOST_MEMORY
                         : ZCL_STATUS_FAILED;
}

// Gives back what an import made, last step first: the CPU map of the pages, the object-model buffer, the
// partition, the private heap, the kernel's import; then the record.
void undo_import(zcl_backing *backing, cctx_context *ctx)
{
    // Works on an import that stopped halfway, because untouched fields are still zero. The
    // kernel's import must go last: the heap, the partition and the mapping all lie on its pages.
    cmem_map_term(&backing->map);
    if (backing->buffer)
        cobj_instance_release(&backing->buffer->base);
    cobj_template_release(backing->buffer_template ? &backing->buffer_template->base : nullptr);
    cmem_heap_free(&backing->allocation);
    if (backing->import_heap) {
        cmem_heap_term(backing->import_heap);
        free(backing->import_heap);
    }
    base_mem_free(&ctx->base, backing->import_handle, backing->import_pages);
    free(backing);
}

// The storage of imported pages: a private heap over them, one partition of their full size (whose GPU address
// is the import's), the partition wrapped as an object-model buffer with its import handles, and a CPU address.
// User memory keeps the application's pointer (its pages have no CPU map of their own); a descriptor's pages are
// mapped through the heap.
zcl_status build_import_storage(zcl_backing *backing, cctx_context *ctx, void *host_pointer)
{
    backing->import_heap = zcl_simulated_failure() ? nullptr
                                                   : new_zeroed<cmem_heap>();
    if (!backing->import_heap)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    int status = zcl_simulated_failure() ? 3
                                         : cmem_heap_external_init(backing->import_heap, ctx, backing->import_handle,
                                                                   backing->import_pages);
    if (status != 0) {
        // A heap whose initialisation failed must not be terminated. Freeing it here and clearing
        // the pointer makes undo_import skip it.
        free(backing->import_heap);
        backing->import_heap = nullptr;
        return memory_status(status);
    }
    // Whole pages, not the requested size: an import of 5000 bytes on two pages gets a partition
    // of 8192 bytes, while backing->size remains 5000.
    const uint64_t bytes = backing->import_pages * kPage;
    status = zcl_simulated_failure() ? 1 : cmem_heap_external_partition(backing->import_heap, &backing->allocation, 0,
                                                                        bytes);
    if (status != 0)
        return memory_status(status);
    const cobj_buffer_memory memory = {backing->allocation, bytes};
    drv_status made = zcl_simulated_failure() ? DRV_STATUS_OUT_OF_HOST_MEMORY
                                              : cobj_buffer_template_new_external(&backing->buffer_template, ctx, true,
                                                                                  &memory, nullptr, nullptr);
    if (made != DRV_STATUS_OK)
        return memory_status(int(made));
    // From the buffer template on, failures just return; gpu_import passes the backing to
    // undo_import, which releases whatever has been stored in it.
    backing->buffer = cobj_buffer_template_get_current_instance(backing->buffer_template);
    if (!backing->buffer)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    cobj_buffer_instance_get_import_handles(backing->buffer, backing->import_handles, true);
    // With a host pointer no map is made, so backing->map.cpu stays null and the GPU sync
    // functions do nothing for this backing.
    if (host_pointer) {
        backing->host_pointer = host_pointer;
        backing->cpu = host_pointer;
        return ZCL_STATUS_OK;
    }
    status = zcl_simulated_failure() ? 2 : cmem_heap_map(&backing->allocation, &backing->map);
    if (status != 0)
        return memory_status(status);
    backing->cpu = backing->map.cpu;
    return ZCL_STATUS_OK;
}

// Imports user memory (import type 1) or a dma_buf descriptor's pages (type 2) into the GPU's address space.
zcl_status gpu_import(void *data, uint32_t access, uint32_t import_type, void *memory, uint64_t size,
                      zcl_backing **out)
{
    auto *state = static_cast<zcl_gpu_backing_state *>(data);
    cctx_context *ctx = state->context->cctx;
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Unlike images, imports become coherent whenever the device reports coherency, even if no
    // access bit asks for it.
    int coherent = (access & 0x10) || zcl_device_svm_coherency(&ctx->base.gpu_props) != 0;
    uint64_t flags = uint64_t(zcl_backing_usage_flags(access, coherent)) + 0x40000;
    base_mem_import_host_memory user = {reinterpret_cast<uintptr_t>(memory), size};
    const bool descriptor = import_type == 2;
    uint32_t type = descriptor ? BASE_MEM_IMPORT_TYPE_DESCRIPTOR : BASE_MEM_IMPORT_TYPE_HOST_MEMORY;
    // For a descriptor the memory argument already points to what the import reads. User memory is
    // described by the local record above, which has to live until base_mem_import returns.
    const void *handle_address = descriptor ? memory : static_cast<const void *>(&user);
    uint64_t pages = 0;
    base_mem_handle handle = base_mem_import(&ctx->base, type, handle_address, flags, &pages);
    // Rounds up to whole pages: 5000 bytes give (5000 + 4095) / 4096 = 2.
    uint64_t needed = (size + kPage - 1) / kPage;
    // An import that covers fewer pages than the size needs counts as a failure, and its handle is
    // given back first, since the backing does not hold it yet.
    if (handle == 0 || pages < needed) {
        if (handle != 0)
            base_mem_free(&ctx->base, handle, pages);
        free(backing);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // Stored before the storage is built so that undo_import can free the handle. A non-zero
    // handle is also how zcl_backing_release recognises an import.
    backing->import_handle = handle;
    backing->import_pages = pages;
    backing->state = state;
    backing->size = size;
    zcl_status status = build_import_storage(backing, ctx, descriptor ? nullptr : memory);
    if (status != ZCL_STATUS_OK) {
        undo_import(backing, ctx);
        return status;
    }
    *out = backing;
    return ZCL_STATUS_OK;
}

// The release slot receives nothing but the backing, so the context is reached through the state
// saved at import. That state must therefore still exist at this point.
void gpu_free_import(zcl_backing *backing)
{
    undo_import(backing, static_cast<zcl_gpu_backing_state *>(backing->state)->context->cctx);
}

// The allocation is mapped but not recorded in the backing, so it remains the caller's. The empty
// allocation.block that results is the mark by which zcl_backing_release finds wrapped backings.
zcl_status gpu_wrap_allocation(const cmem_allocation *allocation, zcl_backing **out)
{
    zcl_backing *backing = new_backing(ZCL_BACKING_GPU, ZCL_BACKING_LAYOUT_PLAIN);
    if (!backing)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (cmem_heap_map(allocation, &backing->map) != 0) {
        free(backing);
        return ZCL_STATUS_MAP_FAILURE;
    }
    backing->cpu = backing->map.cpu;
    // The size is that of the mapping, as no size is passed in.
    backing->size = backing->map.size;
    *out = backing;
    return ZCL_STATUS_OK;
}

void gpu_free_wrapped(zcl_backing *backing)
{
    cmem_map_term(&backing->map);
    free(backing);
}

} // namespace

extern "C" {

// Entries are matched by position, so their order has to follow the structure's. Null slots are
// operations this kind lacks: host memory is laid over existing memory and has no GPU images, heap
// buffers, imports or wrapped allocations.
const zcl_backing_ops zcl_host_backing_ops = {
    host_create_over_host,       // 0
    backing_read,                // 1
    backing_copy_image,          // 2
    backing_write,               // 3
    host_free,                   // 4
    nullptr,                     // 5
    host_create_image_over_host, // 6
    backing_read_image,          // 7
    backing_write_image,         // 8
    host_free,                   // 9
    backing_map,                 // 10
    backing_pitches,             // 11
    host_context_init,           // 12
    host_context_term,           // 13
    host_sync,                   // 14
    host_sync,                   // 15
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// GPU memory has three release slots: 4 for imports, 9 for images and 17 for heap buffers. Wrapped
// allocations have none and are freed by a direct call in zcl_backing_release.
const zcl_backing_ops zcl_gpu_backing_ops = {
    nullptr,             // 0
    backing_read,        // 1
    gpu_copy_image,      // 2
    backing_write,       // 3
    gpu_free_import,     // 4
    gpu_create_image,    // 5
    nullptr,             // 6
    gpu_read_image,      // 7
    gpu_write_image,     // 8
    free_gpu_image,      // 9
    backing_map,         // 10
    backing_pitches,     // 11
    gpu_context_init,    // 12
    gpu_context_term,    // 13
    gpu_sync_to_cpu,     // 14
    gpu_sync_to_gpu,     // 15
    gpu_create_buffer,   // 16
    gpu_free_buffer,     // 17
    gpu_cpu_address,     // 18
    gpu_import,          // 19
    gpu_wrap_allocation, // 20
};

static_assert(sizeof(zcl_backing_ops) == ZCL_GPU_BACKING_SLOTS * sizeof(void *), "twenty-one slots");

void zcl_backing_release(zcl_backing *backing)
{
    if (!backing)
        return;
    const zcl_backing_ops *ops = zcl_backing_table(backing->kind);
    // The order of the tests matters. Imports are plain and also hold a partition, so the handle
    // is asked for before the allocation. Images never fill their allocation, so they must be
    // sorted out before an empty block is taken to mean a wrapped one. What remains came from a
    // heap.
    if (!(backing->kind & 1))
        ops->free(backing);
    else if (backing->import_handle)
        ops->free(backing);
    else if (backing->layout == ZCL_BACKING_LAYOUT_IMAGE)
        ops->free_image(backing);
    else if (!backing->allocation.block)
        gpu_free_wrapped(backing);
    else
        ops->free_buffer(backing);
}

zcl_status zcl_backing_context_init(zcl_context *context)
{
    for (uint32_t kind = 0; kind < ZCL_BACKING_KINDS; ++kind) {
        zcl_status status = zcl_backing_table(kind)->context_init(context, &context->backing_state[kind]);
        if (status != ZCL_STATUS_OK) {
            // The kind that failed has cleaned up after itself, so the loop starts with the one
            // before it: a failure at kind 1 terminates kind 0, a failure at kind 0 nothing.
            while (kind-- > 0)
                zcl_backing_table(kind)->context_term(context->backing_state[kind]);
            return status;
        }
    }
    return ZCL_STATUS_OK;
}

void zcl_backing_context_term(zcl_context *context)
{
    // Runs in reverse order of the init. The test comes before the decrement, so the unsigned
    // counter handles 0 and then stops without using a wrapped value. The cleared states are null,
    // which both tables' terminators accept.
    for (uint32_t kind = ZCL_BACKING_KINDS; kind-- > 0;) {
        zcl_backing_table(kind)->context_term(context->backing_state[kind]);
        context->backing_state[kind] = nullptr;
    }
}

void zcl_region_copy(void *dst, const void *src, const zcl_region *region)
{
    if (!region->rows || !region->slices || !region->row_bytes)
        return;
    // All x values and row_bytes must already be in bytes here; callers with pixel counts convert
    // them first.
    char *d = at_origin(dst, region->dst_origin, region->dst_row_pitch, region->dst_slice_pitch);
    const char *s = at_origin(const_cast<void *>(src), region->src_origin, region->src_row_pitch,
                              region->src_slice_pitch);
    // One block when both sides are contiguous over the whole region.
    if (region->src_row_pitch == region->row_bytes && region->dst_row_pitch == region->row_bytes &&
        (region->slices == 1 || (region->src_slice_pitch == region->row_bytes * region->rows &&
                                 region->dst_slice_pitch == region->row_bytes * region->rows))) {
        // memmove, because both sides may lie in the same memory. Two slices of 3 rows with 64
        // bytes each move as one block of 384 bytes.
        memmove(d, s, region->row_bytes * region->rows * region->slices);
        return;
    }
    // Row by row otherwise; the bytes between the end of a row and the next pitch step are left
    // untouched in the destination.
    for (size_t z = 0; z < region->slices; ++z) {
        char *drow = d + z * region->dst_slice_pitch;
        const char *srow = s + z * region->src_slice_pitch;
        for (size_t y = 0; y < region->rows; ++y) {
            memmove(drow, srow, region->row_bytes);
            drow += region->dst_row_pitch;
            srow += region->src_row_pitch;
        }
    }
}

// For an image side the region's x origin and width count pixels, for two plain sides bytes. A
// non-null surface marks images made by gpu_create_image. Note that source comes first here, while
// the copy_image slot takes the destination first.
zcl_status zcl_copy_between(zcl_backing *src, zcl_backing *dst, const zcl_region *region)
{
    // Plain sides and images over host memory are reached through their mappings; an image side that is a
    // surface goes through the object model.
    const bool src_surface = src->surface != nullptr, dst_surface = dst->surface != nullptr;
    if (src_surface && dst_surface)
        return zcl_gpu_backing_ops.copy_image(dst, src, region);
    if (!src_surface && !dst_surface) {
        const bool src_image = src->layout == ZCL_BACKING_LAYOUT_IMAGE;
        const bool dst_image = dst->layout == ZCL_BACKING_LAYOUT_IMAGE;
        zcl_region bytes = *region;
        if (src_image || dst_image) {
            // The width is counted in pixels as soon as one side is an image, but a plain side's
            // origin is already in bytes. Copying 16 pixels of 4 bytes from x = 5 to a buffer at
            // 100 gives a source offset of 20, a width of 64 and a destination offset still at
            // 100.
            const uint32_t element_size = src_image ? src->element_size : dst->element_size;
            bytes.row_bytes *= element_size;
            if (src_image) {
                bytes.src_origin[0] *= element_size;
                // An image's own pitches replace the region's, as they alone describe where its
                // rows lie.
                bytes.src_row_pitch = src->row_pitch;
                bytes.src_slice_pitch = src->slice_pitch;
            }
            if (dst_image) {
                bytes.dst_origin[0] *= element_size;
                bytes.dst_row_pitch = dst->row_pitch;
                bytes.dst_slice_pitch = dst->slice_pitch;
            }
        }
        const zcl_backing_ops *src_ops = zcl_backing_table(src->kind), *dst_ops = zcl_backing_table(dst->kind);
        // The source is made current for the CPU before the copy and the destination is handed to
        // the GPU after it. Both cover the whole backing, not just the region.
        src_ops->sync_to_cpu(src, 0, src->size);
        zcl_region_copy(dst_ops->map(dst), src_ops->map(src), &bytes);
        dst_ops->sync_to_gpu(dst, 0, dst->size);
        return ZCL_STATUS_OK;
    }
    // Plain memory and a surface: the memory side as a region at its origin, in bytes with its pitches.
    zcl_backing *memory_side = src_surface ? dst : src;
    zcl_backing *surface_side = src_surface ? src : dst;
    const bool image = memory_side->layout == ZCL_BACKING_LAYOUT_IMAGE;
    const size_t *origin = src_surface ? region->dst_origin : region->src_origin;
    // A host image brings its own pitches; for plain memory those of the region count, taken from
    // the side that is not the surface.
    const size_t row_pitch = image ? memory_side->row_pitch : src_surface ? region->dst_row_pitch : region->src_row_pitch;
    const size_t slice_pitch =
        image ? memory_side->slice_pitch : src_surface ? region->dst_slice_pitch : region->src_slice_pitch;
    const size_t x = image ? origin[0] * memory_side->element_size : origin[0];
    // The origin is worked into the pointer because the transfer multiplies x by the pixel size: a
    // buffer offset of 10 bytes could not be expressed in 4-byte pixels.
    char *memory = static_cast<char *>(zcl_backing_table(memory_side->kind)->map(memory_side)) + x +
                   origin[1] * row_pitch + origin[2] * slice_pitch;
    zcl_region r = *region;
    size_t *memory_origin = src_surface ? r.dst_origin : r.src_origin;
    // Already contained in the pointer, so it must not be added a second time.
    memory_origin[0] = memory_origin[1] = memory_origin[2] = 0;
    *(src_surface ? &r.dst_row_pitch : &r.src_row_pitch) = row_pitch;
    *(src_surface ? &r.dst_slice_pitch : &r.src_slice_pitch) = slice_pitch;
    const zcl_backing_ops *memory_ops = zcl_backing_table(memory_side->kind);
    if (src_surface) {
        zcl_status status = zcl_gpu_backing_ops.read_image(surface_side, memory, &r);
        // The read stored pixels through the CPU address, so they are pushed on to the GPU, also
        // when the transfer failed partway.
        memory_ops->sync_to_gpu(memory_side, 0, memory_side->size);
        return status;
    }
    // For the other direction the memory side is read by the CPU, so what the GPU wrote there has
    // to become visible first.
    memory_ops->sync_to_cpu(memory_side, 0, memory_side->size);
    return zcl_gpu_backing_ops.write_image(surface_side, memory, &r);
}

uint32_t zcl_backing_usage_flags(uint32_t access, int coherent)
{
    // The base depends on coherency alone; the low four access bits are then moved to other
    // positions and higher ones are ignored. Access 3 without coherency gives 0x3800 + 4 + 8 =
    // 0x380C, and access 4 gives 0x3801.
    uint32_t flags = coherent ? 0xB400 : 0x3800;
    if (access & 1)
        flags += 4;
    if (access & 2)
        flags += 8;
    if (access & 4)
        flags += 1;
    if (access & 8)
        flags += 2;
    return flags;
}

} // extern "C"
