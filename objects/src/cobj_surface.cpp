/*
 * Surface templates and instances: plane layout, copy-on-write instances, external planes, change records and
 * cleared state, the CRC plane, region editors, contents copies and attribute-buffer descriptors.
 */
#include "cobj_surface.h"

#include <stddef.h>
#include <string.h>

#include "cctx_context.h"
#include "cobj_layout.h"
#include "cobjp_object.h"
#include "cobjp_surface.h"

// Implements surfaces as templates that point at a current instance, where the instance carries
// the planes, an optional CRC plane and a record of cleared channels. Creation computes a layout,
// allocates one block of memory for the planes, initialises the reference-counted bases and then
// writes initial content; copy-on-write repeats this for a successor with the same properties.
// External surfaces borrow their memory and hand it back through a callback. CPU access goes
// through editors that cover just the bytes a region needs, and descriptors or arrays of matching
// surfaces are derived from the same plane records. The mutex of an instance guards its CRC plane
// and cleared record.
static_assert(sizeof(cobj_attribute_buffer_descriptor) == 32, "attribute-buffer descriptors are 32 bytes");
// write_abd fills the descriptor by field name, so these checks are what ties the names to their
// byte positions.
static_assert(offsetof(cobj_attribute_buffer_descriptor, address_high) == 4, "address bits 32-63 at byte 4");
static_assert(offsetof(cobj_attribute_buffer_descriptor, element_stride) == 8, "element stride at byte 8");
static_assert(offsetof(cobj_attribute_buffer_descriptor, size) == 12, "size at byte 12");
static_assert(offsetof(cobj_attribute_buffer_descriptor, type_3d) == 16, "3D type at byte 16");
static_assert(offsetof(cobj_attribute_buffer_descriptor, width_minus_1) == 18, "width at byte 18");
static_assert(offsetof(cobj_attribute_buffer_descriptor, height_minus_1) == 20, "height at byte 20");
static_assert(offsetof(cobj_attribute_buffer_descriptor, depth_minus_1) == 22, "depth at byte 22");
static_assert(offsetof(cobj_attribute_buffer_descriptor, row_stride) == 24, "row stride at byte 24");
static_assert(offsetof(cobj_attribute_buffer_descriptor, slice_stride) == 28, "slice stride at byte 28");

namespace {

// Alignments are passed around as exponents; 12 means 4096 bytes.
constexpr uint32_t kPageExp = 12;
constexpr uint64_t kPageSize = 1ull << kPageExp;
// Eight times this is 0x7ffffff8, which still fits; one byte more would give 0x80000000 and turn
// negative.
constexpr int64_t kMaxPixelArrayRowStride = 0x0fffffff; /* bytes whose bit count fits a signed 32-bit stride */

/* Written to every new surface whose format needs initial content: every channel defined, none cleared to a
 * stored value, the CRC left as it is. */
const cobj_surface_change kInitialContentChange = {COBJ_SURFACE_CRC_KEEP, 0xf, 0xf, 0, {0, 0, 0, 0}};
/* What a change without a record means: a CPU write of every channel. */
const cobj_surface_change kDefaultChange = {COBJ_SURFACE_CRC_SET_INVALID, 0xf, 0xf, 0, {0, 0, 0, 0}};

// The cast needs base to be the first member of cobj_surface_instance. The destroy hook depends on
// the same rule for the reference count at the start of base.
cobj_surface_instance *surface_of(cobj_instance *instance)
{
    return reinterpret_cast<cobj_surface_instance *>(instance);
}

// A gpu_va of 0 is the mark for no allocation, which is why zeroed plane records read as absent.
bool has_memory(const cmem_allocation *allocation)
{
    return allocation->gpu_va != 0;
}

bool is_imported(const cmem_allocation *allocation, uint64_t *handle)
{
    return has_memory(allocation) && cmem_heap_is_imported(allocation, handle);
}

// Widening before the negation matters for INT32_MIN, whose magnitude 2147483648 does not exist as
// a 32-bit signed value.
uint64_t magnitude(int32_t value)
{
    return value < 0 ? (uint64_t)(-(int64_t)value) : (uint64_t)value;
}

// With exp 12, 5000 becomes 8192. A value close to 2^64 wraps to a smaller result, so callers with
// unbounded input have to compare the result with the value, as lay_out does.
uint64_t round_up(uint64_t value, uint32_t exp)
{
    const uint64_t unit = 1ull << exp;
    return (value + unit - 1) & ~(unit - 1);
}

/* Where the planes of a surface made here lie in its one allocation. */
struct SurfaceLayout {
    uint32_t num_planes;
    // End of the last plane including the padding between planes; this is the size allocated.
    uint64_t total;
    uint32_t align_exp;
    uint64_t start[COBJ_SURFACE_MAX_PLANES]; /* lowest byte of the plane */
    uint64_t size[COBJ_SURFACE_MAX_PLANES];
    // Counted from the start of the allocation, not from the start of the plane.
    uint64_t origin[COBJ_SURFACE_MAX_PLANES]; /* pixel (0, 0, 0) */
    int32_t row_stride[COBJ_SURFACE_MAX_PLANES];
    int32_t slice_stride[COBJ_SURFACE_MAX_PLANES];
};

/* Lays the planes out one after another, each at its base alignment with natural strides. False when a stride
 * does not fit 32 bits or the total does not fit 64. */
bool lay_out(const cobj_surface_format *format, uint32_t usage, const cobj_dimensions *dimensions,
             SurfaceLayout *layout)
{
    memset(layout, 0, sizeof *layout);
    layout->num_planes = cobj_surface_format_get_num_planes(format);
    if (layout->num_planes > COBJ_SURFACE_MAX_PLANES)
        return false;
    uint64_t running = 0;
    for (uint32_t i = 0; i < layout->num_planes; ++i) {
        cobj_surface_format_info info;
        cobj_surface_format_info_init(&info, format, usage, i);
        // The whole allocation takes the alignment exponent of plane 0, while the start of each
        // plane is rounded by its own exponent further down.
        if (i == 0)
            layout->align_exp = info.min_alignments[0];
        int32_t row = 0, slice = 0;
        uint64_t size = 0, origin = 0;
        if (cobj_surface_format_info_round_up_strides(&info, dimensions, 1, &row, &slice, &size, &origin) &
            COBJ_STRIDES_OVERFLOW)
            return false;
        // If plane 0 ends at 5000 and plane 1 has alignment exponent 6, plane 1 starts at 5056.
        // The comparison after it catches a rounding that wrapped, and the builtin catches a sum
        // that does.
        const uint64_t start = round_up(running, info.min_alignments[0]);
        if (start < running || __builtin_add_overflow(start, size, &running))
            return false;
        layout->start[i] = start;
        layout->size[i] = size;
        layout->origin[i] = start + origin;
        layout->row_stride[i] = row;
        layout->slice_stride[i] = slice;
    }
    layout->total = running;
    // Surfaces of a page or more, or whose usage asks for it, get page alignment. can_join demands
    // a page-aligned address, so a small surface meant for an array should ask for it through its
    // usage.
    if ((running >= kPageSize || (usage & COBJ_SURFACE_USAGE_PAGE_ALIGNED)) && layout->align_exp < kPageExp)
        layout->align_exp = kPageExp;
    return true;
}

void surface_import_handles(cobj_instance *instance, uint64_t *handles, uint32_t capacity)
{
    uint64_t pairs[COBJ_SURFACE_MAX_PLANES + 1][2];
    const uint32_t count = cobj_surface_instance_get_import_handles(surface_of(instance), pairs,
                                                                    COBJ_SURFACE_MAX_PLANES + 1);
    for (uint32_t i = 0; i < count && i < capacity && i < COBJ_SURFACE_MAX_PLANES + 1; ++i)
        handles[i] = pairs[i][0];
}

drv_status surface_copy_contents(cobj_instance *source, cobj_instance *destination, void *)
{
    return cobj_surface_instance_copy_contents(surface_of(source), surface_of(destination));
}

// This generic hook has no change record to pass, so the change counts as a CPU write of all
// channels, which marks the CRC invalid.
void surface_changed(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after)
{
    cobj_surface_instance_changed(surface_of(instance), NULL, before, after);
}

const cobj_instance_ops surface_ops = {surface_import_handles, surface_copy_contents, surface_changed};

// Runs when the last reference is dropped. External memory is not freed here but handed back
// through the release callback, with a null CRC argument if the surface has no CRC plane. Owned
// memory goes back to its heap and is taken off the memory counters by the same sizes that were
// added at allocation.
void surface_instance_destroy(cutils_refcount *record)
{
    cobj_surface_instance *instance = reinterpret_cast<cobj_surface_instance *>(record);
    cctx_context *ctx = instance->base.ctx;
    if (instance->external) {
        if (instance->release)
            instance->release(cobjp_surface_instance_count_planes(instance), instance->planes,
                              has_memory(&instance->crc.allocation) ? &instance->crc : NULL,
                              instance->release_data);
    } else {
        // The owned planes share one allocation, so it is freed once, through plane 0, whose size
        // field holds the total of all planes.
        if (has_memory(&instance->planes[0].allocation)) {
            cmem_heap_free(&instance->planes[0].allocation);
            cobjp_count_memory(ctx, CCTX_MEMORY_CHANNEL_TEXTURE, instance->planes[0].size, false);
        }
        if (has_memory(&instance->crc.allocation)) {
            cmem_heap_free(&instance->crc.allocation);
            cobjp_count_memory(ctx, CCTX_MEMORY_CHANNEL_CRC_BUFFER, instance->crc.size, false);
        }
    }
    osup_d_mutex_term(&instance->mutex);
    cmem_hmem_heap_free(instance);
}

void surface_template_destroy(cutils_refcount *record)
{
    cobj_surface_template *tmpl = reinterpret_cast<cobj_surface_template *>(record);
    cobjp_template_term(&tmpl->base);
    cmem_hmem_heap_free(tmpl);
}

/* A zeroed instance block with its mutex: NULL when host memory runs out. */
cobj_surface_instance *new_instance_block(cctx_context *ctx)
{
    cobj_surface_instance *instance =
        static_cast<cobj_surface_instance *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *instance));
    if (!instance)
        return NULL;
    // Zeroing leaves every gpu_va at 0, so planes and CRC plane count as absent until they are
    // filled in.
    memset(instance, 0, sizeof *instance);
    if (osup_d_mutex_init(&instance->mutex) != 0) {
        cmem_hmem_heap_free(instance);
        return NULL;
    }
    return instance;
}

// Undoes new_instance_block for an instance that owns no memory and has not been through
// cobjp_instance_init. After that call, the instance must be released through its reference count
// instead, so that its memory is freed too.
void free_instance_block(cobj_surface_instance *instance)
{
    osup_d_mutex_term(&instance->mutex);
    cmem_hmem_heap_free(instance);
}

/* Gives the instance fresh memory of the layout from the heap, its planes pointing into it, counted. */
drv_status allocate_planes(cobj_surface_instance *instance, cmem_heap *heap, const SurfaceLayout *layout)
{
    cmem_allocation allocation = {0, NULL};
    if (layout->num_planes != 0) {
        // A format without planes succeeds with no memory, whereas planes that add up to 0 bytes
        // are refused.
        if (layout->total == 0)
            return DRV_STATUS_FAILED;
        if (cmem_heap_alloc(heap, &allocation, layout->total, layout->align_exp) != 0)
            return DRV_STATUS_OUT_OF_GPU_MEMORY;
        cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_TEXTURE, layout->total, true);
    }
    // Planes in use all get the same allocation and the total size, and are told apart by offset
    // alone. Unused entries are written as empty. Code that frees or counts memory must therefore
    // handle plane 0 once rather than go through the planes.
    for (uint32_t i = 0; i < COBJ_SURFACE_MAX_PLANES; ++i) {
        cobj_surface_plane *plane = &instance->planes[i];
        plane->allocation = i < layout->num_planes ? allocation : cmem_allocation{0, NULL};
        plane->size = i < layout->num_planes ? layout->total : 0;
        plane->row_stride = layout->row_stride[i];
        plane->slice_stride = layout->slice_stride[i];
        plane->offset = layout->origin[i];
    }
    return DRV_STATUS_OK;
}

/* Writes the initial content of the planes that need one and marks the instance changed accordingly. */
drv_status write_initial_content(cobj_surface_instance *instance, const SurfaceLayout *layout)
{
    // The editor and the change record both work through the instance's base, so
    // cobjp_instance_init must have run before this.
    for (uint32_t i = 0; i < layout->num_planes; ++i) {
        uint8_t value;
        if (!cobj_surface_format_needs_init_content(&instance->format, i, &value))
            continue;
        cobj_editor *editor;
        // The editor covers the bytes of this plane alone, so filling one plane leaves its
        // neighbours in the shared allocation untouched.
        drv_status status = cobjp_instance_editor_new(&instance->base, &instance->planes[i].allocation,
                                                      layout->start[i], layout->size[i], &editor);
        if (status != DRV_STATUS_OK)
            return status;
        cobj_editor_set_contents(editor, value);
        cobj_editor_delete(editor);
        cobj_surface_instance_changed(instance, &kInitialContentChange, NULL, NULL);
    }
    return DRV_STATUS_OK;
}

uint32_t imports_of_planes(const cobj_surface_instance *instance)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < cobjp_surface_instance_count_planes(instance); ++i)
        count += is_imported(&instance->planes[i].allocation, NULL) ? 1 : 0;
    return count;
}

// Makes the successor instance for copy-on-write: same format, size, usage and heap as the current
// one, but fresh memory. It does not copy the old contents; that is a separate operation in
// surface_ops. It needs a current instance that has a heap, which is why templates over external
// memory are given no creator.
drv_status surface_creator(cobj_template *base, uint32_t serial, cobj_instance **out)
{
    cobj_surface_instance *current = surface_of(base->instance);
    cobj_dimensions dimensions = {current->width, current->height, current->depth};
    SurfaceLayout layout;
    // The recomputed layout supplies the start and size of each plane for the initial content.
    // Alignment, total size, strides and offsets are then taken from the current instance, so that
    // both instances are addressed alike.
    if (!lay_out(&current->format, current->usage, &dimensions, &layout))
        return DRV_STATUS_FAILED;
    cobj_surface_instance *instance = new_instance_block(base->ctx);
    if (!instance)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    instance->base.ctx = base->ctx;
    instance->format = current->format;
    instance->width = current->width;
    instance->height = current->height;
    instance->depth = current->depth;
    instance->usage = current->usage;
    instance->align_exp = current->align_exp;
    layout.align_exp = current->align_exp;
    // The size of plane 0 is the total of the allocation, as allocate_planes stored it.
    layout.total = current->planes[0].size;
    drv_status status = allocate_planes(instance, current->base.heap, &layout);
    if (status != DRV_STATUS_OK) {
        // The instance has no reference count or memory at this point, so its block is freed
        // directly.
        free_instance_block(instance);
        return status;
    }
    /* Strides and offsets as the current instance has them. */
    for (uint32_t i = 0; i < COBJ_SURFACE_MAX_PLANES; ++i) {
        instance->planes[i].row_stride = current->planes[i].row_stride;
        instance->planes[i].slice_stride = current->planes[i].slice_stride;
        instance->planes[i].offset = current->planes[i].offset;
    }
    cobjp_instance_init(&instance->base, base->ctx, serial, imports_of_planes(instance), current->base.heap,
                        &surface_ops, surface_instance_destroy);
    status = write_initial_content(instance, &layout);
    if (status != DRV_STATUS_OK) {
        // From cobjp_instance_init on, releasing the reference runs the destroy hook, which also
        // frees the planes; freeing just the block would leak them.
        cobj_instance_release(&instance->base);
        return status;
    }
    *out = &instance->base;
    return DRV_STATUS_OK;
}

cobj_surface_template *new_template_block(cctx_context *ctx)
{
    cobj_surface_template *tmpl =
        static_cast<cobj_surface_template *>(cmem_hmem_heap_alloc(&ctx->cobj.host_heap, sizeof *tmpl));
    // The block is not zeroed; apart from this flag it holds nothing usable until
    // cobjp_template_init has run.
    if (tmpl)
        tmpl->used_by_egl = false;
    return tmpl;
}

/* The blocks of a template and its first instance, the instance describing the surface. */
bool new_blocks(cctx_context *ctx, const cobj_surface_format *format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t usage, cobj_surface_template **tmpl, cobj_surface_instance **instance)
{
    *tmpl = new_template_block(ctx);
    *instance = *tmpl ? new_instance_block(ctx) : NULL;
    // A null *instance covers both failures, since the instance is not attempted when the template
    // could not be allocated. On failure the caller owns neither block.
    if (!*instance) {
        cmem_hmem_heap_free(*tmpl);
        return false;
    }
    (*instance)->base.ctx = ctx;
    (*instance)->format = *format;
    (*instance)->width = width;
    (*instance)->height = height;
    (*instance)->depth = depth;
    (*instance)->usage = usage;
    return true;
}

// Planes may share an allocation, and the copy works on allocations. If an earlier plane already
// paired the same source and destination addresses, copying again would repeat the work. Both
// sides have to match, because planes shared on one side may be separate on the other.
bool copy_is_needed(const cobj_surface_instance *source, const cobj_surface_instance *destination, uint32_t plane)
{
    for (uint32_t earlier = 0; earlier < plane; ++earlier)
        if (source->planes[earlier].allocation.gpu_va == source->planes[plane].allocation.gpu_va &&
            destination->planes[earlier].allocation.gpu_va == destination->planes[plane].allocation.gpu_va)
            return false;
    return true;
}

uint32_t abd_type(const cobj_surface_format *format)
{
    switch ((format->word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT) {
    case GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED:
        return COBJ_ABD_TYPE_U_INTERLEAVED;
    case GPU_TEXEL_ORDERING_LINEAR:
        return COBJ_ABD_TYPE_LINEAR;
    default:
        return COBJ_ABD_TYPE_OTHER;
    }
}

void write_abd(cobj_attribute_buffer_descriptor *abd, const cobj_surface_instance *surface, uint64_t address,
               uint64_t size, uint32_t depth, int32_t slice_stride)
{
    const cobj_surface_plane *plane = &surface->planes[0];
    // The type takes the place of the low six address bits: an address ending in 0x12345678
    // contributes 0x12345640. Addresses should be multiples of 64, or the descriptor points below
    // the intended byte.
    abd->type_and_address = (uint32_t)(address & ~0x3full) | abd_type(&surface->format);
    abd->address_high = (uint32_t)(address >> 32);
    abd->element_stride = cobj_surface_format_get_bits_per_clump(&surface->format, 0) / 8;
    abd->size = (uint32_t)size;
    abd->type_3d = COBJ_ABD_TYPE_3D_SECOND_HALF;
    // Dimensions are stored less one, so 1 becomes 0 and the 16-bit fields cover 1 to 65536.
    abd->width_minus_1 = (uint16_t)(surface->width - 1);
    abd->height_minus_1 = (uint16_t)(surface->height - 1);
    abd->depth_minus_1 = (uint16_t)(depth - 1);
    abd->row_stride = plane->row_stride;
    abd->slice_stride = slice_stride;
}

/* Blocks of the plane along y and z. */
void count_blocks(const cobj_surface_instance *instance, uint32_t *rows, uint32_t *slices)
{
    cobj_dimensions block;
    // Counting blocks rather than pixels tells whether a stride is ever applied: a height of 17 in
    // blocks 16 high has two rows of blocks, a height of 16 has one.
    cobj_surface_format_get_block_dimensions_and_bits_per_block(&instance->format, 0, &block);
    *rows = cobjp_divide_rounding_up(instance->height, block.height);
    *slices = cobjp_divide_rounding_up(instance->depth, block.depth);
}

// An array is described by one descriptor taken from its first member, so the others must agree
// with it in context, dimensions, format, memory size and offset. Callers also pass the first
// member against itself, which applies the checks that concern a single surface.
bool can_join(const cobj_surface_instance *first, const cobj_surface_instance *member)
{
    // An address of 0 passes the page test, so the presence of memory is checked separately.
    if (member->planes[0].allocation.gpu_va % kPageSize != 0 || !has_memory(&member->planes[0].allocation) ||
        cobjp_surface_instance_count_planes(member) != 1)
        return false;
    if (member->base.ctx != first->base.ctx || member->width != first->width || member->height != first->height ||
        member->depth != first->depth || member->format.word[0] != first->format.word[0] ||
        member->format.word[1] != first->format.word[1] || member->planes[0].size != first->planes[0].size ||
        member->planes[0].offset != first->planes[0].offset)
        return false;
    uint32_t rows, slices;
    // A stride that is never applied may differ: with a single row of blocks the row stride is
    // ignored, and with a single slice the slice stride is.
    count_blocks(first, &rows, &slices);
    if (rows > 1 && member->planes[0].row_stride != first->planes[0].row_stride)
        return false;
    return slices <= 1 || member->planes[0].slice_stride == first->planes[0].slice_stride;
}

// Arrays can have empty slots, but creation requires at least one member, so for a constructed
// array the result is not null.
const cobj_surface_instance *first_member(const cobj_surface_array *array)
{
    for (uint32_t i = 0; i < array->count; ++i)
        if (array->members[i])
            return array->members[i];
    return NULL;
}

// Drops the reference held for each filled slot. The member pointers lie in the same block as the
// array, so they have to be read before the last free, which releases both.
void surface_array_destroy(cutils_refcount *record)
{
    cobj_surface_array *array = reinterpret_cast<cobj_surface_array *>(record);
    for (uint32_t i = 0; i < array->count; ++i)
        cobj_instance_release(array->members[i] ? &array->members[i]->base : NULL);
    cmemp_view_term(&array->view);
    cmem_hmem_heap_free(array);
}

} // namespace

extern "C" {

cobj_surface_template *cobj_surface_template_new(cctx_context *ctx, uint32_t heap_class, uint32_t width,
                                                 uint32_t height, uint32_t depth, const cobj_surface_format *format,
                                                 uint32_t usage)
{
    // Layout, support check and stored instance all use the normalised format. Since can_join
    // compares format words directly, storing the raw words could make equivalent surfaces look
    // different.
    cobj_surface_format normalized = *format;
    cobj_surface_format_normalize(&normalized);
    if (!cobj_surface_format_is_supported(&normalized))
        return NULL;
    const cobj_dimensions dimensions = {width, height, depth};
    SurfaceLayout layout;
    if (!lay_out(&normalized, usage, &dimensions, &layout))
        return NULL;
    cobj_surface_template *tmpl;
    cobj_surface_instance *instance;
    if (!new_blocks(ctx, &normalized, width, height, depth, usage, &tmpl, &instance))
        return NULL;
    // Kept in the instance because surface_creator reuses it for successors.
    instance->align_exp = (uint8_t)layout.align_exp;
    cmem_heap *heap;
    // No reference count exists yet, so failure frees the two blocks by hand. allocate_planes
    // holds no memory when it fails, so there is nothing else to return.
    if (cobjp_allocators_get_heap(&heap, ctx, heap_class) != DRV_STATUS_OK ||
        allocate_planes(instance, heap, &layout) != DRV_STATUS_OK) {
        free_instance_block(instance);
        cmem_hmem_heap_free(tmpl);
        return NULL;
    }
    cobjp_instance_init(&instance->base, ctx, 1, imports_of_planes(instance), heap, &surface_ops,
                        surface_instance_destroy);
    // The template takes over the reference the new instance was born with. Releasing the template
    // on a later failure therefore disposes of the instance as well.
    cobjp_template_init(&tmpl->base, &instance->base, ctx, surface_creator, surface_template_destroy);
    if (write_initial_content(instance, &layout) != DRV_STATUS_OK) {
        cobj_template_release(&tmpl->base);
        return NULL;
    }
    return tmpl;
}

// Wraps memory that belongs to the caller. The plane and CRC records are copied, no heap is
// attached and no creator is set, so the surface keeps this one instance. The caller's memory must
// stay in place until the release callback runs.
cobj_surface_template *cobj_surface_template_new_external(cctx_context *ctx, uint32_t width, uint32_t height,
                                                          uint32_t depth, const cobj_surface_external *external)
{
    cobj_surface_format normalized = external->format;
    cobj_surface_format_normalize(&normalized);
    const uint32_t num_planes = cobj_surface_format_get_num_planes(&normalized);
    // A null plane list is accepted just for formats that have no planes.
    if (!cobj_surface_format_is_supported(&normalized) || num_planes > COBJ_SURFACE_MAX_PLANES ||
        (num_planes != 0 && !external->planes))
        return NULL;
    cobj_surface_template *tmpl;
    cobj_surface_instance *instance;
    if (!new_blocks(ctx, &normalized, width, height, depth, external->usage, &tmpl, &instance))
        return NULL;
    // Set before anything can release the instance, since this flag decides whether the destroy
    // hook frees the planes or calls back.
    instance->external = true;
    for (uint32_t i = 0; i < num_planes; ++i)
        instance->planes[i] = external->planes[i];
    uint32_t imports = imports_of_planes(instance);
    if (external->crc) {
        instance->crc = *external->crc;
        imports += is_imported(&instance->crc.allocation, NULL) ? 1 : 0;
    }
    instance->release = external->release;
    instance->release_data = external->user_data;
    // The high four bits record channels as defined and the low four as cleared to a known value.
    // An untracked surface thus starts with all channels defined and none cleared.
    instance->cleared_state = external->untracked ? 0xf0 : 0;
    cobjp_instance_init(&instance->base, ctx, external->untracked ? 0 : 1, imports, NULL, &surface_ops,
                        surface_instance_destroy);
    cobjp_template_init(&tmpl->base, &instance->base, ctx, NULL, surface_template_destroy);
    return tmpl;
}

cobj_surface_template *cobj_surface_template_new_from_instance(cctx_context *ctx, cobj_surface_instance *instance)
{
    cobj_surface_template *tmpl = new_template_block(ctx);
    if (!tmpl)
        return NULL;
    // cobjp_template_init takes over a reference, so one is added here and the caller keeps its
    // own.
    cobj_instance_retain(&instance->base);
    cobjp_template_init(&tmpl->base, &instance->base, ctx, NULL, surface_template_destroy);
    return tmpl;
}

uint32_t cobj_surface_template_get_width(cobj_surface_template *tmpl)
{
    // The lock keeps the current instance from being replaced between fetching the pointer and
    // reading from it. The other template getters below take it for the same reason.
    cobjp_template_guard lock(&tmpl->base);
    return surface_of(tmpl->base.instance)->width;
}

uint32_t cobj_surface_template_get_height(cobj_surface_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    return surface_of(tmpl->base.instance)->height;
}

uint32_t cobj_surface_template_get_depth(cobj_surface_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    return surface_of(tmpl->base.instance)->depth;
}

void cobj_surface_template_get_dimensions(cobj_surface_template *tmpl, cobj_dimensions *dimensions)
{
    cobjp_template_guard lock(&tmpl->base);
    cobj_surface_instance_get_dimensions(surface_of(tmpl->base.instance), dimensions);
}

void cobj_surface_template_get_format(cobj_surface_template *tmpl, cobj_surface_format *format)
{
    cobjp_template_guard lock(&tmpl->base);
    *format = surface_of(tmpl->base.instance)->format;
}

cobj_surface_instance *cobj_surface_template_get_current_instance(cobj_surface_template *tmpl)
{
    return surface_of(cobj_template_get_current_instance(&tmpl->base));
}

void cobj_surface_template_set_used_by_egl(cobj_surface_template *tmpl, bool used)
{
    cobjp_template_guard lock(&tmpl->base);
    tmpl->used_by_egl = used;
}

bool cobj_surface_template_is_used_by_egl(cobj_surface_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    return tmpl->used_by_egl;
}

void cobj_surface_template_disable_copy_on_write(cobj_surface_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    // Without a creator the template cannot make a successor, the same state in which external
    // templates start. The lock keeps this from racing with code that uses the creator under it.
    tmpl->base.creator = NULL;
}

bool cobj_surface_template_has_copy_on_write(cobj_surface_template *tmpl)
{
    return cobj_template_can_create_instance(&tmpl->base);
}

uint32_t cobj_surface_instance_get_width(const cobj_surface_instance *instance)
{
    return instance->width;
}

uint32_t cobj_surface_instance_get_height(const cobj_surface_instance *instance)
{
    return instance->height;
}

uint32_t cobj_surface_instance_get_depth(const cobj_surface_instance *instance)
{
    return instance->depth;
}

void cobj_surface_instance_get_dimensions(const cobj_surface_instance *instance, cobj_dimensions *dimensions)
{
    *dimensions = {instance->width, instance->height, instance->depth};
}

void cobj_surface_instance_get_format(const cobj_surface_instance *instance, cobj_surface_format *format)
{
    *format = instance->format;
}

uint32_t cobj_surface_instance_get_usage(const cobj_surface_instance *instance)
{
    return instance->usage;
}

const cobj_surface_plane *cobj_surface_instance_get_plane(const cobj_surface_instance *instance, uint32_t index)
{
    // The index is checked against the array's capacity, not the format's plane count, so an
    // unused plane yields an empty record rather than null.
    return index < COBJ_SURFACE_MAX_PLANES ? &instance->planes[index] : NULL;
}

drv_status cobj_surface_instance_map_plane(cobj_surface_instance *instance, uint32_t index, cmem_map *map)
{
    // Stricter than the plane getter: a plane the format does not have is refused, and the map is
    // zeroed so that the caller never sees stale fields.
    if (index >= cobjp_surface_instance_count_planes(instance)) {
        memset(map, 0, sizeof *map);
        return DRV_STATUS_FAILED;
    }
    return (drv_status)cmem_heap_map(&instance->planes[index].allocation, map);
}

void cobj_surface_instance_get_timestamp(cobj_surface_instance *instance, cobj_timestamp *timestamp)
{
    cobj_instance_get_timestamp(&instance->base, timestamp);
}

// Records that the contents changed: the timestamp moves, the CRC flag is set, cleared or kept,
// and the cleared state is updated for the channels in the record. A null record counts as a CPU
// write of all channels.
void cobj_surface_instance_changed(cobj_surface_instance *instance, const cobj_surface_change *change,
                                   cobj_timestamp *before, cobj_timestamp *after)
{
    const cobj_surface_change *record = change ? change : &kDefaultChange;
    cobjp_instance_update_timestamp(&instance->base, before, after);
    // The flag is atomic because it is read without the mutex. The release store pairs with the
    // acquire load in cobj_surface_instance_get_crc_valid.
    if (record->crc_action == COBJ_SURFACE_CRC_SET_VALID)
        __atomic_store_n(&instance->crc_valid, 1u, __ATOMIC_RELEASE);
    else if (record->crc_action == COBJ_SURFACE_CRC_SET_INVALID)
        __atomic_store_n(&instance->crc_valid, 0u, __ATOMIC_RELEASE);
    const uint32_t mask = record->channel_mask & 0xf;
    // An instance with timestamp id 0 keeps the cleared state it was created with.
    if (instance->base.timestamp_id == 0 || mask == 0)
        return;
    // A channel counts as cleared only if it is in the mask and has both its second bit and its
    // value bit set; its value is then remembered for later comparison.
    const uint32_t cleared = mask & record->second_bits & record->value_set;
    osup_mutex_lock(&instance->mutex);
    for (uint32_t c = 0; c < 4; ++c)
        if (cleared & (1u << c))
            instance->cleared_values[c] = record->values[c];
    const uint32_t old = instance->cleared_state;
    // Channels outside the mask keep their bits. From state 0x33, a write to channel 0 with its
    // second bit but no value gives low 0x2 and high 0x3, so 0x32: channel 0 stays defined but is
    // no longer known to be cleared.
    const uint32_t low = (old & 0xf & ~mask) | cleared;
    const uint32_t high = (mask & record->second_bits) | ((old >> 4) & ~mask);
    instance->cleared_state = (uint8_t)(low | high << 4);
    osup_mutex_unlock(&instance->mutex);
}

bool cobj_surface_instance_has_cleared_state(cobj_surface_instance *instance, uint32_t channel_mask,
                                             const uint32_t values[4])
{
    const uint32_t mask = channel_mask & 0xf;
    // Asking about no channels is trivially true and needs no lock.
    if (mask == 0)
        return true;
    osup_mutex_lock(&instance->mutex);
    const uint32_t low = instance->cleared_state & 0xf;
    bool result = low != 0;
    // Each channel asked for needs its cleared bit and an equal stored value, and the loop stops
    // at the first that fails. With low 0x3 and mask 0x5, channel 2 has no bit and the answer is
    // false.
    for (uint32_t c = 0; c < 4 && result; ++c)
        if (mask & (1u << c))
            result = (low & (1u << c)) && instance->cleared_values[c] == values[c];
    osup_mutex_unlock(&instance->mutex);
    return result;
}

// Returns a copy of the CRC plane record, allocating the plane on first use or when the entry size
// differs. The mutex is held throughout, so two callers cannot both allocate. The copy does not
// keep the memory alive: a later call with another entry size frees it.
drv_status cobj_surface_instance_get_crc_plane(cobj_surface_instance *instance, cobj_surface_crc_plane *crc,
                                               uint32_t entry_bytes)
{
    // One entry covers 16 by 16 pixels. A surface of 1920 by 1080 and depth 1 has 120 by 68
    // entries, 8160 in all; at 8 bytes each, a row takes 960 bytes and the plane 65280.
    const uint64_t row_bytes = (uint64_t)entry_bytes * cobjp_divide_rounding_up(instance->width, 16);
    const uint64_t entries = (uint64_t)cobjp_divide_rounding_up(instance->width, 16) *
                             cobjp_divide_rounding_up(instance->height, 16) * instance->depth;
    drv_status status = DRV_STATUS_OK;
    osup_mutex_lock(&instance->mutex);
    cobj_surface_crc_plane *own = &instance->crc;
    // An external surface has no heap to allocate from, so the supplied plane either has long
    // enough rows or the call fails.
    if (instance->external) {
        if (has_memory(&own->allocation) && own->row_bytes >= row_bytes)
            *crc = *own;
        else
            status = DRV_STATUS_FAILED;
    } else if (has_memory(&own->allocation) && own->entry_bytes == entry_bytes) {
        *crc = *own;
    } else {
        uint64_t size;
        cmem_allocation allocation;
        // Row size and entry count are stored in 32 bits further down, so larger values are
        // refused before the casts could truncate them.
        if (entry_bytes == 0 || row_bytes > UINT32_MAX || entries > UINT32_MAX ||
            __builtin_mul_overflow(entries, (uint64_t)entry_bytes, &size)) {
            status = DRV_STATUS_FAILED;
        } else if (cmem_heap_alloc(instance->base.heap, &allocation, size, 3) != 0) {
            status = DRV_STATUS_OUT_OF_GPU_MEMORY;
        } else {
            cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_CRC_BUFFER, size, true);
            // The old plane is freed only after the new allocation succeeded, so running out of
            // memory leaves it usable. Its size is taken off the counter before own->size is
            // overwritten.
            if (has_memory(&own->allocation)) {
                cmem_heap_free(&own->allocation);
                cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_CRC_BUFFER, own->size, false);
            } else if (is_imported(&allocation, NULL)) {
                ++instance->base.import_count;
            }
            own->allocation = allocation;
            own->size = size;
            own->row_bytes = (uint32_t)row_bytes;
            own->total_entries = (uint32_t)entries;
            own->reserved[0] = own->reserved[1] = 0;
            own->entry_bytes = entry_bytes;
            // The new memory holds no CRCs for the present contents, so the flag must not remain
            // set from the old plane.
            __atomic_store_n(&instance->crc_valid, 0u, __ATOMIC_RELEASE);
            *crc = *own;
        }
    }
    osup_mutex_unlock(&instance->mutex);
    return status;
}

uint32_t cobj_surface_instance_get_crc_valid(cobj_surface_instance *instance)
{
    return __atomic_load_n(&instance->crc_valid, __ATOMIC_ACQUIRE);
}

uint32_t cobj_surface_instance_get_import_handles(cobj_surface_instance *instance, uint64_t (*pairs)[2],
                                                  uint32_t capacity)
{
    // A null array makes this a pure query for the import count.
    if (!pairs)
        return instance->base.import_count;
    // Owned planes share one allocation, so plane 0 stands for all of them; external planes may
    // each have their own.
    const uint32_t planes = instance->external ? cobjp_surface_instance_count_planes(instance) : 1;
    uint32_t written = 0;
    uint64_t handle;
    for (uint32_t i = 0; i < planes && written < capacity; ++i) {
        if (is_imported(&instance->planes[i].allocation, &handle)) {
            pairs[written][0] = handle;
            pairs[written][1] = instance->planes[i].allocation.gpu_va;
            ++written;
        }
    }
    // The CRC allocation can be replaced by cobj_surface_instance_get_crc_plane, so it is read
    // under the mutex that call holds.
    osup_mutex_lock(&instance->mutex);
    if (written < capacity && is_imported(&instance->crc.allocation, &handle)) {
        pairs[written][0] = handle;
        pairs[written][1] = instance->crc.allocation.gpu_va;
    }
    osup_mutex_unlock(&instance->mutex);
    return instance->base.import_count;
}

// Opens an editor on the byte range that covers a region of one plane and, on request, describes
// that range as a pixel array. The position goes in relative to the plane and comes out relative
// to the first run of blocks covered, so callers must use the updated value with the pixel array.
// On success the caller owns the editor and has to delete it.
drv_status cobj_surface_instance_subregion_editor_new(cobj_surface_instance *instance, uint32_t plane_index,
                                                      cobj_pixel_array *pixels, cobj_dimensions *origin,
                                                      const cobj_dimensions *size, cobj_editor **editor)
{
    *editor = NULL;
    if (plane_index >= cobjp_surface_instance_count_planes(instance))
        return DRV_STATUS_FAILED;
    const cobj_surface_plane *plane = &instance->planes[plane_index];
    /* Blocks widened to the shortest run that fills whole bytes. */
    cobj_dimensions run;
    const uint32_t run_bytes = cobj_surface_format_get_surface_pointer_align(&instance->format, plane_index, &run);
    if (run_bytes == 0 || run.width == 0 || run.height == 0 || run.depth == 0)
        return DRV_STATUS_FAILED;
    cobj_dimensions first, remainder;
    // With runs 16 wide, an x of 20 gives first 1 and remainder 4.
    cobj_dimensions_divide(origin, &run, &first, &remainder);
    uint32_t blocks[3];
    const uint64_t ends[3] = {(uint64_t)origin->width + size->width, (uint64_t)origin->height + size->height,
                              (uint64_t)origin->depth + size->depth};
    const uint32_t units[3] = {run.width, run.height, run.depth};
    const uint32_t starts[3] = {first.width, first.height, first.depth};
    for (int axis = 0; axis < 3; ++axis) {
        // Rounds the end up and subtracts the first run. An origin of 20 and a size of 30 end at
        // 50, which rounds up to 4 runs; less the first, 3 runs cover pixels 16 to 63.
        const uint64_t count = (ends[axis] + units[axis] - 1) / units[axis] - starts[axis];
        if (count > UINT32_MAX)
            return DRV_STATUS_FAILED;
        blocks[axis] = (uint32_t)count;
    }
    /* Regions come from applications: their extent must not wrap 64 bits. */
    typedef unsigned __int128 wide;
    // An empty axis at a run boundary has a count of 0, and the guards keep 0 - 1 from becoming
    // 4294967295. Magnitudes are used because strides may be negative.
    const wide extent = (wide)blocks[0] * run_bytes +
                        (wide)(blocks[1] ? blocks[1] - 1 : 0) * magnitude(plane->row_stride) +
                        (wide)(blocks[2] ? blocks[2] - 1 : 0) * magnitude(plane->slice_stride);
    if (extent > (wide)INT64_MAX)
        return DRV_STATUS_FAILED;
    uint64_t lowest, highest;
    // lowest is how far the region reaches below its first block and highest how far above. With a
    // row stride of -256 and three rows, the range begins 512 bytes below the first block.
    cobjp_min_max_memory_offset_of_surface_subregion(plane->row_stride, plane->slice_stride, run_bytes * 8,
                                                     blocks[0], blocks[1], blocks[2], &lowest, &highest);
    const int64_t row = plane->row_stride;
    // The limit concerns the bit stride of the pixel array, so it is skipped when no array is
    // wanted or the stride is never applied. The separate status lets region transfers tell this
    // case from other failures.
    if (pixels && blocks[1] > 1 && (row > kMaxPixelArrayRowStride || row < -kMaxPixelArrayRowStride))
        return COBJ_STATUS_REGION_NOT_ADDRESSABLE;
    /* The first block relative to the plane origin, then the range relative to the allocation start. */
    const int64_t first_offset = (int64_t)first.depth * plane->slice_stride + (int64_t)first.height * row +
                                 (int64_t)first.width * run_bytes;
    // Backing up by lowest makes the range begin at its lowest byte, which negative strides put
    // before the first block. A result below 0 would lie before the allocation.
    const int64_t start = (int64_t)plane->offset + first_offset - (int64_t)lowest;
    if (start < 0)
        return DRV_STATUS_FAILED;
    drv_status status =
        cobjp_instance_editor_new(&instance->base, &plane->allocation, (uint64_t)start, lowest + highest, editor);
    // The caller's position is rewritten only after this point, so a failed call leaves it as it
    // was.
    if (status != DRV_STATUS_OK)
        return status;
    *origin = remainder;
    if (pixels) {
        // The editor's range begins at the lowest byte, so the first block lies lowest bytes into
        // it.
        pixels->address = static_cast<uint8_t *>(cobj_editor_get_address_range(*editor, NULL)) + lowest;
        pixels->bits_per_block = (int32_t)(run_bytes * 8);
        // Block and row steps are in bits, but the slice stride stays in bytes. A single row gets
        // stride 0, since its real stride has not been checked against the limit.
        pixels->row_stride = blocks[1] > 1 ? (int32_t)(row * 8) : 0;
        pixels->slice_stride = plane->slice_stride;
        pixels->format = instance->format;
    }
    return DRV_STATUS_OK;
}

drv_status cobj_surface_instance_editor_new(cobj_surface_instance *instance, uint32_t plane,
                                            cobj_pixel_array *pixels, cobj_editor **editor)
{
    // A local origin is enough: position 0 divides evenly, so there is no remainder to report to
    // the caller.
    cobj_dimensions origin = {0, 0, 0};
    const cobj_dimensions size = {instance->width, instance->height, instance->depth};
    return cobj_surface_instance_subregion_editor_new(instance, plane, pixels, &origin, &size, editor);
}

drv_status cobj_surface_instance_copy_contents(cobj_surface_instance *source, cobj_surface_instance *destination)
{
    if (source == destination)
        return DRV_STATUS_OK;
    const uint32_t planes = cobjp_surface_instance_count_planes(source);
    // Planes are paired by index, so both instances must have the same number of them.
    if (planes != cobjp_surface_instance_count_planes(destination))
        return DRV_STATUS_FAILED;
    drv_status status = DRV_STATUS_OK;
    for (uint32_t i = 0; i < planes && status == DRV_STATUS_OK; ++i) {
        // For two surfaces made here with two planes each, plane 0 copies the shared allocation
        // and plane 1 is skipped.
        if (!copy_is_needed(source, destination, i))
            continue;
        cobj_editor *from = NULL, *to = NULL;
        status = cobjp_instance_editor_new(&source->base, &source->planes[i].allocation, UINT64_MAX, UINT64_MAX,
                                           &from);
        if (status == DRV_STATUS_OK)
            status = cobjp_instance_editor_new(&destination->base, &destination->planes[i].allocation, UINT64_MAX,
                                               UINT64_MAX, &to);
        if (status == DRV_STATUS_OK)
            status = cobj_editor_copy_contents(from, to);
        cobj_editor_delete(to);
        cobj_editor_delete(from);
    }
    uint32_t values[4];
    // The cleared record is read under one mutex and written under the other. Never holding both
    // means that two copies in opposite directions cannot deadlock.
    osup_mutex_lock(&source->mutex);
    memcpy(values, source->cleared_values, sizeof values);
    const uint8_t state = source->cleared_state;
    osup_mutex_unlock(&source->mutex);
    osup_mutex_lock(&destination->mutex);
    memcpy(destination->cleared_values, values, sizeof values);
    destination->cleared_state = state;
    osup_mutex_unlock(&destination->mutex);
    return status;
}

void cobj_surface_instance_create_abd(const cobj_surface_instance *instance, cobj_attribute_buffer_descriptor *abd,
                                      int32_t layer)
{
    const cobj_surface_plane *plane = &instance->planes[0];
    uint64_t address = plane->allocation.gpu_va + plane->offset;
    uint32_t depth = instance->depth;
    // A negative layer describes the whole surface. Otherwise the address moves by whole slices
    // and the depth becomes 1: layer 2 with a slice stride of 4096 adds 8192 bytes.
    if (layer >= 0) {
        address += (int64_t)layer * plane->slice_stride;
        depth = 1;
    }
    write_abd(abd, instance, address, plane->size, depth, plane->slice_stride);
}

void cobj_surface_view_init(cobj_surface_view *view, cobj_surface_instance *instance)
{
    // The view takes no reference, so the caller has to keep the instance alive while the view is
    // used.
    view->instance = instance;
    view->x = view->y = view->z = 0;
    if (instance) {
        view->width = instance->width;
        view->height = instance->height;
        view->depth = instance->depth;
    } else {
        // A view of nothing is one pixel in size rather than zero.
        view->width = view->height = view->depth = 1;
    }
}

// Empty slots are allowed as long as one is filled. The first filled slot sets the pattern that
// the others are compared with.
bool cobj_surface_array_can_create(cobj_surface_instance *const *instances, uint32_t count)
{
    if (count == 0 || count > COBJ_SURFACE_ARRAY_MAX_MEMBERS)
        return false;
    const cobj_surface_instance *first = NULL;
    for (uint32_t i = 0; i < count; ++i) {
        if (!instances[i])
            continue;
        if (!first)
            first = instances[i];
        if (!can_join(first, instances[i]))
            return false;
    }
    return first != NULL;
}

drv_status cobj_surface_array_new(cobj_surface_array **out, cobj_surface_instance *const *instances, uint32_t count)
{
    *out = NULL;
    if (!cobj_surface_array_can_create(instances, count))
        return DRV_STATUS_FAILED;
    cctx_context *ctx = NULL;
    // The check above guarantees a filled slot, so ctx is not null after the loop.
    for (uint32_t i = 0; i < count && !ctx; ++i)
        if (instances[i])
            ctx = instances[i]->base.ctx;
    // The member pointers are placed directly behind the array in one block. The count was limited
    // by the check above before it enters this size.
    cobj_surface_array *array = static_cast<cobj_surface_array *>(cmem_hmem_heap_alloc(
        &ctx->cobj.host_heap, (uint32_t)(sizeof *array + count * sizeof(cobj_surface_instance *))));
    cmem_allocation *allocations = static_cast<cmem_allocation *>(
        cmem_hmem_heap_alloc(&ctx->cobj.host_heap, (uint32_t)(count * sizeof(cmem_allocation))));
    if (!array || !allocations) {
        cmem_hmem_heap_free(allocations);
        cmem_hmem_heap_free(array);
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    // Empty slots pass an empty allocation, which keeps the position of each member in the view
    // equal to its index in the array.
    for (uint32_t i = 0; i < count; ++i)
        allocations[i] = instances[i] ? instances[i]->planes[0].allocation : cmem_allocation{0, NULL};
    const int status = cmem_view_init(&array->view, allocations, count);
    // The list is needed just for the call above, so it is freed before the status is looked at
    // and neither path leaks it.
    cmem_hmem_heap_free(allocations);
    if (status != 0) {
        cmem_hmem_heap_free(array);
        return (drv_status)status;
    }
    cutils_refcount_init(&array->refcount, surface_array_destroy, 1);
    array->count = count;
    array->members = reinterpret_cast<cobj_surface_instance **>(array + 1);
    for (uint32_t i = 0; i < count; ++i) {
        array->members[i] = instances[i];
        // One reference per slot: an instance listed twice is retained twice, and the destroy hook
        // releases it twice.
        if (instances[i])
            cobj_instance_retain(&instances[i]->base);
    }
    *out = array;
    return DRV_STATUS_OK;
}

void cobj_surface_array_retain(cobj_surface_array *array)
{
    cutils_refcount_retain(&array->refcount);
}

void cobj_surface_array_release(cobj_surface_array *array)
{
    if (array)
        cutils_refcount_release(&array->refcount);
}

cobj_surface_instance *cobj_surface_array_get_surface(cobj_surface_array *array, uint32_t index)
{
    // Null covers both an index out of range and an empty slot. A returned instance carries a new
    // reference that the caller must release.
    if (index >= array->count || !array->members[index])
        return NULL;
    cobj_instance_retain(&array->members[index]->base);
    return array->members[index];
}

void cobj_surface_array_create_abd(const cobj_surface_array *array, cobj_attribute_buffer_descriptor *abd,
                                   int32_t index)
{
    const cobj_surface_instance *first = first_member(array);
    // The distance between members comes from the view, and depth counts members rather than
    // slices of a surface. With a stride of 65536, index 3 adds 196608 bytes and describes 65536;
    // a negative index describes all members.
    const uint64_t stride = array->view.stride;
    uint64_t address = array->view.gpu_va + first->planes[0].offset;
    uint32_t depth = array->count;
    if (index >= 0) {
        address += (uint64_t)index * stride;
        depth = 1;
    }
    write_abd(abd, first, address, (uint64_t)depth * stride, depth, (int32_t)stride);
}

uint64_t cobjp_surface_plane_compute_pointer(const cobj_surface_plane *plane, uint32_t bytes_per_run,
                                             const cobj_dimensions *run, const cobj_dimensions *position,
                                             cobj_dimensions *remainder)
{
    cobj_dimensions quotient, rest;
    cobj_dimensions_divide(position, run, &quotient, &rest);
    if (remainder)
        *remainder = rest;
    // Strides may be negative, so the offset is signed; its cast to unsigned still subtracts
    // correctly modulo 2^64. With runs 16 wide and 64 bytes long, an x of 20 adds 64 and leaves a
    // remainder of 4.
    const int64_t offset = (int64_t)quotient.depth * plane->slice_stride +
                           (int64_t)quotient.height * plane->row_stride + (int64_t)quotient.width * bytes_per_run;
    return plane->allocation.gpu_va + plane->offset + (uint64_t)offset;
}

uint32_t cobjp_surface_instance_count_planes(const cobj_surface_instance *instance)
{
    const uint32_t planes = cobj_surface_format_get_num_planes(&instance->format);
    // The cap keeps loops over the planes inside the fixed array, whatever number the format
    // reports.
    return planes < COBJ_SURFACE_MAX_PLANES ? planes : COBJ_SURFACE_MAX_PLANES;
}

uint32_t cobjp_surface_array_get_count(const cobj_surface_array *array)
{
    return array->count;
}

void cobjp_surface_array_get_memory(const cobj_surface_array *array, uint64_t *gpu_va, uint64_t *stride)
{
    *gpu_va = array->view.gpu_va;
    *stride = array->view.stride;
}

} // extern "C"
