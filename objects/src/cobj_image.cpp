/*
 * Image templates and instances: view slots and settings, read instances with their image and surface
 * descriptors, bounding boxes and completeness.
 */
#include "cobj_image.h"

#include <stddef.h>
#include <string.h>

#include "cctx_context.h"
#include "cobj_layout.h"
#include "cobjp_format.h"
#include "cobjp_image.h"
#include "cobjp_object.h"
#include "cobjp_surface.h"

// Keeps a mutable image template and turns it, on demand, into an immutable snapshot with a GPU
// descriptor array and one 32-byte image descriptor. Changes to the slots or settings are made
// under the template lock and drop the cached instance, so the next read builds a new one; reads
// in between share the cached one. Building writes one entry per layer, level and face or sample,
// then the image descriptor that points to the array. Template and instance each hold their own
// references to the surfaces, so a snapshot outlives later slot changes. The completeness check is
// separate: it reports reasons as bits, and building an instance does not consult it.
static_assert(sizeof(cobj_image_descriptor) == 32, "image descriptors are 32 bytes");
static_assert(offsetof(cobj_image_descriptor, size) == 4, "size at byte 4");
static_assert(offsetof(cobj_image_descriptor, swizzle_and_levels) == 8, "swizzle at byte 8");
static_assert(offsetof(cobj_image_descriptor, min_clamp) == 12, "minimum clamp at byte 12");
static_assert(offsetof(cobj_image_descriptor, max_clamp) == 14, "maximum clamp at byte 14");
static_assert(offsetof(cobj_image_descriptor, surface_descriptors) == 16, "descriptor array at byte 16");
static_assert(offsetof(cobj_image_descriptor, extent) == 24, "extent at byte 24");
static_assert(sizeof(cobj_surface_descriptor) == 16, "surface descriptors are 16 bytes");
static_assert(offsetof(cobj_surface_descriptor, row_stride) == 8, "row stride at byte 8");
static_assert(offsetof(cobj_surface_descriptor, slice_stride) == 12, "slice stride at byte 12");
static_assert(sizeof(cobj_yuv_surface_descriptor) == 32, "YUV surface descriptors are 32 bytes");
static_assert(offsetof(cobj_yuv_surface_descriptor, plane1_row_stride) == 12, "plane 1 row stride at byte 12");
static_assert(offsetof(cobj_yuv_surface_descriptor, plane1_address) == 16, "plane 1 at byte 16");
static_assert(offsetof(cobj_yuv_surface_descriptor, plane2_address) == 24, "plane 2 at byte 24");

namespace {

constexpr uint32_t kCubeFaces = 6;
constexpr uint32_t kFormatWord0DescriptorBits = 0x3fffff; /* channel mapping, code, sRGB, bit 21 */
// Upper limit of 1 GiB for one descriptor array, which allows 67108864 entries of 16 bytes or
// 33554432 of 32 bytes.
constexpr uint32_t kMaxDescriptorBytes = 0x40000000;

// The cast adds no offset, so base must stay the first member of cobj_image_instance, and the
// instance passed in must be an image.
cobj_image_instance *image_of(cobj_instance *instance)
{
    return reinterpret_cast<cobj_image_instance *>(instance);
}

// cobj_image_template_new fills this field when the caller leaves it zero. Callers test it with >=
// COBJ_IMAGE_2D to cover 2D and 3D, so the values must stay in that order.
uint32_t dimensionality(const cobj_image_template *tmpl)
{
    return tmpl->flags & COBJ_IMAGE_DIMENSIONALITY_MASK;
}

bool is_cube(const cobj_image_template *tmpl)
{
    return (tmpl->flags & COBJ_IMAGE_CUBE) != 0;
}

bool is_multisampled(const cobj_image_template *tmpl)
{
    return (tmpl->flags & COBJ_IMAGE_MULTISAMPLED) != 0;
}

uint32_t faces_of(const cobj_image_template *tmpl)
{
    return is_cube(tmpl) ? kCubeFaces : 1;
}

/* Faces or samples that share one level of one layer in the descriptor array. */
uint32_t entries_per_level(const cobj_image_template *tmpl)
{
    // A cube wins over multisampling. Otherwise a multisampled template carries its sample count
    // in depth: depth 4 gives 4 entries, and depth 0 counts as 1 so that the array does not
    // vanish.
    if (is_cube(tmpl))
        return kCubeFaces;
    return is_multisampled(tmpl) ? (tmpl->depth ? tmpl->depth : 1) : 1;
}

// Size of a level, never below 1: 5 becomes 2 at level 1 and 1 at level 3. Shifting a 32-bit value
// by 32 or more is undefined, and the 16-bit clamps let levels go as high as 256, hence the test.
uint32_t shift_down(uint32_t value, uint32_t level)
{
    const uint32_t shifted = level < 32 ? value >> level : 0;
    return shifted ? shifted : 1;
}

// Scales a coordinate of a level back to level 0, for example 3 at level 2 gives 12. Bits above
// the 32nd are dropped, and levels from 32 up give 0.
uint32_t shift_up(uint32_t value, uint32_t level)
{
    return level < 32 ? (uint32_t)((uint64_t)value << level) : 0;
}

uint32_t format_code(const cobj_surface_format *format)
{
    return cobjp_format_code(format);
}

/* A zeroed block of the object-model host heap; NULL when it is too large or memory runs out. */
void *zeroed_block(cctx_context *ctx, uint64_t bytes)
{
    // The heap takes a 32-bit size. Without this test the cast below would shorten a large request
    // and return a block smaller than the caller goes on to fill.
    if (bytes > UINT32_MAX)
        return NULL;
    void *block = cmem_hmem_heap_alloc(&ctx->cobj.host_heap, (uint32_t)bytes);
    if (block)
        memset(block, 0, (size_t)bytes);
    return block;
}


/* Drops the current instance: its holders keep it, the next read builds a new one. Under the lock. */
void drop_instance(cobj_image_template *tmpl)
{
    cobj_instance *old = tmpl->base.instance;
    if (!old)
        return;
    // The flag is cleared before the reference is given up, because the release below may destroy
    // the instance. Release ordering makes earlier writes visible to a holder that reads the flag
    // with acquire ordering and no lock.
    __atomic_store_n(&old->current, false, __ATOMIC_RELEASE);
    tmpl->base.instance = NULL;
    cobj_instance_release(old);
}

// Writes the first value of each import pair, slot by slot, and stops quietly at capacity. A
// surface set in two slots is listed twice, which matches import_count, since
// cobj_image_template_get_read_instance also adds up the handles per slot.
void image_import_handles(cobj_instance *instance, uint64_t *handles, uint32_t capacity)
{
    cobj_image_instance *image = image_of(instance);
    uint32_t written = 0;
    for (uint32_t i = 0; i < image->num_slots && written < capacity; ++i) {
        if (!image->surfaces[i])
            continue;
        uint64_t pairs[COBJ_SURFACE_MAX_PLANES + 1][2];
        const uint32_t count =
            cobj_surface_instance_get_import_handles(image->surfaces[i], pairs, COBJ_SURFACE_MAX_PLANES + 1);
        // The returned count can exceed the capacity passed in, as it does in the counting call
        // with NULL and 0, so it is checked against the size of the local array before pairs is
        // read.
        for (uint32_t j = 0; j < count && j < COBJ_SURFACE_MAX_PLANES + 1 && written < capacity; ++j)
            handles[written++] = pairs[j][0];
    }
}

// Copying contents is not offered for images: the call reports failure and touches neither
// instance.
drv_status image_copy_contents(cobj_instance *, cobj_instance *, void *)
{
    return DRV_STATUS_FAILED;
}

const cobj_instance_ops image_ops = {image_import_handles, image_copy_contents, NULL};

// Also runs when cobj_image_template_get_read_instance gives up after initialising the instance.
// num_slots is still 0 then, so no surface is released that was not retained.
void image_instance_destroy(cutils_refcount *record)
{
    cobj_image_instance *instance = reinterpret_cast<cobj_image_instance *>(record);
    for (uint32_t i = 0; i < instance->num_slots; ++i)
        cobj_instance_release(instance->surfaces[i] ? &instance->surfaces[i]->base : NULL);
    // A zero address means no array was made, as for constant formats, so there is nothing to free
    // and no memory count to take back.
    if (instance->descriptors.gpu_va != 0) {
        cmem_heap_free(&instance->descriptors);
        cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_IMAGE_DESCRIPTOR, instance->descriptors_size,
                           false);
    }
    // The surfaces array lies in the same block, right behind the instance, so this one call frees
    // both.
    cmem_hmem_heap_free(instance);
}

void image_template_destroy(cutils_refcount *record)
{
    cobj_image_template *tmpl = reinterpret_cast<cobj_image_template *>(record);
    cobjp_template_term(&tmpl->base);
    // Each filled slot owns one reference to its surface. The slots lie behind the template in its
    // own block, so these references must go before the block is freed.
    for (uint32_t i = 0; i < tmpl->num_slots; ++i)
        cobj_instance_release(tmpl->slots[i].instance ? &tmpl->slots[i].instance->base : NULL);
    cmem_hmem_heap_free(tmpl);
}

// Gives the base-2 logarithm of the sample count for 4, 8 and 16 samples. Other counts give 0, the
// same as an image without multisampling. The result goes into the top three bits of min_clamp: 8
// samples give 3, which lands there as 0x6000.
uint32_t multisample_code(const cobj_image_template *tmpl)
{
    if (!is_multisampled(tmpl) || dimensionality(tmpl) != COBJ_IMAGE_2D)
        return 0;
    switch (tmpl->depth) {
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 0;
    }
}

// A plane that only partly overlaps the outer one counts as outside; touching the outer end still
// counts as inside. With an outer range of 0x1000 to 0x3000, an inner range of 0x2000 to 0x3000 is
// inside, and one ending at 0x3001 is not.
bool plane_lies_outside(const cobj_surface_plane *inner, const cobj_surface_plane *outer)
{
    const uint64_t outer_end = outer->allocation.gpu_va + outer->size;
    const uint64_t inner_end = inner->allocation.gpu_va + inner->size;
    return inner->allocation.gpu_va < outer->allocation.gpu_va || inner_end > outer_end;
}

/* The body-placement flags of a ZFBC descriptor and what its bytes 12-15 hold. */
uint32_t zfbc_placement(const cobj_surface_instance *surface, uint64_t header, uint32_t depth, uint32_t *flags)
{
    // descriptor_planes reports a single plane for ZFBC, so the body gets no address field of its
    // own. The flags and bytes 12-15 describe its place relative to the header instead.
    const cobj_surface_plane *body = &surface->planes[1], *head = &surface->planes[0];
    const int64_t e0 = (int64_t)(head->allocation.gpu_va + head->size);
    const int64_t e1 = (int64_t)(body->allocation.gpu_va + body->size);
    const int64_t s = head->slice_stride;
    const bool outside = plane_lies_outside(body, head);
    *flags = 0;
    // A single slice needs no slice stride, so bytes 12-15 carry a distance from the header: to
    // the end of the header plane when the body lies elsewhere, otherwise to the end of the body.
    // A header at 0x10000 in a plane ending at 0x14000, with the body outside, gives 0x4000.
    if (depth <= 1) {
        const int64_t distance = (outside ? e0 : e1) - (int64_t)header;
        *flags = outside ? COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_AFTER
                         : COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_AFTER | COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_INSIDE;
        // A distance that is negative or does not fit in 32 bits is stored as 0 rather than cut
        // short.
        return distance >= 0 && distance <= (int64_t)UINT32_MAX ? (uint32_t)distance : 0;
    }
    // With several slices the field holds the slice stride, and the after flag is set only if that
    // many strides fit between the header and the end of the plane. Four slices of 0x1000 need
    // 0x4000 bytes, so with 0x3000 left the flag stays clear.
    const int64_t slices = (int64_t)depth * s;
    if (outside) {
        if (e0 - (int64_t)header >= slices)
            *flags |= COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_AFTER;
    } else {
        const int64_t head_origin = (int64_t)(head->allocation.gpu_va + head->offset);
        const int64_t body_origin = (int64_t)(body->allocation.gpu_va + body->offset);
        // The body counts as inside when it starts within the first slice stride of the header
        // plane, so that header and body repeat together with each slice. With a header origin of
        // 0x10000 and a stride of 0x8000, a body at 0x12000 qualifies.
        if (s > 0 && body_origin >= head_origin && body_origin < head_origin + s)
            *flags |= COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_INSIDE;
        if (e1 - (int64_t)header >= slices)
            *flags |= COBJ_SURFACE_DESCRIPTOR_ZFBC_BODY_AFTER;
    }
    return (uint32_t)s;
}

/* Plane 0's descriptor address with its low bits, and what bytes 12-15 hold. */
uint64_t plane0_word(const cobj_surface_instance *surface, uint64_t address, uint32_t depth, uint32_t *word3)
{
    const cobj_surface_format *format = &surface->format;
    *word3 = (uint32_t)surface->planes[0].slice_stride;
    if (cobjp_format_is_zfbc(format)) {
        // The low six bits are cleared because format bits and placement flags are packed into
        // them below.
        const uint64_t header = address & ~0x3full;
        uint32_t flags;
        *word3 = zfbc_placement(surface, header, depth, &flags);
        return header | ((format->word[0] >> 29) & 7) | (format->word[1] & COBJ_FORMAT_W1_ZFBC_TILED_HEADERS) << 3 |
               flags;
    }
    // ASTC uses the low six address bits as well: the top four bits of word 0 go to bits 0-3 and
    // the low two of word 1 to bits 4-5. Values 5 and 2 turn 0x10000 into 0x10025.
    if (cobj_surface_format_is_astc(format))
        return (address & ~0x3full) | ((format->word[0] >> 28) & 0xf) | (format->word[1] & 3) << 4;
    return address;
}

/* The address of each descriptor plane of a view at its pointer offset. */
void plane_addresses(const cobj_surface_instance *surface, uint32_t planes, const cobj_dimensions *position,
                     uint64_t addresses[COBJ_SURFACE_MAX_PLANES])
{
    // The same position is given for each plane, and the plane's own pointer alignment and run
    // turn it into an address. The second bound keeps p inside the caller's array.
    for (uint32_t p = 0; p < planes && p < COBJ_SURFACE_MAX_PLANES; ++p) {
        cobj_dimensions run;
        const uint32_t bytes = cobj_surface_format_get_surface_pointer_align(&surface->format, p, &run);
        addresses[p] = cobjp_surface_plane_compute_pointer(&surface->planes[p], bytes, &run, position, NULL);
    }
}

// ZFBC header and body share one address, so they count as one plane. The cap matters because
// callers index arrays of COBJ_SURFACE_MAX_PLANES with the result, and view_is_misplaced does so
// without a bound of its own.
uint32_t descriptor_planes(const cobj_surface_format *format)
{
    if (cobjp_format_is_zfbc(format))
        return 1;
    const uint32_t planes = cobj_surface_format_get_num_planes(format);
    return planes < COBJ_SURFACE_MAX_PLANES ? planes : COBJ_SURFACE_MAX_PLANES;
}

// Fills the array that cobjp_image_template_generate_descriptor has already zeroed. Level count
// and entries per level come from the same helpers that sized the array, which keeps each index
// inside it; change them together.
void write_entries(const cobj_image_template *tmpl, uint8_t *array, uint32_t entry_bytes)
{
    const uint32_t levels = cobjp_image_template_count_mip_levels(tmpl);
    const uint32_t per_level = entries_per_level(tmpl);
    // The entry size alone tells the two descriptor kinds apart, so their sizes must stay
    // different.
    const bool yuv = entry_bytes == sizeof(cobj_yuv_surface_descriptor);
    const bool use_crop = cobjp_image_template_can_use_crop(tmpl);
    // The array is sized for array_size layers, but slots exist only up to max_layers. The layers
    // beyond them keep their zeroed entries.
    const uint32_t layers = tmpl->array_size < tmpl->max_layers ? tmpl->array_size : tmpl->max_layers;
    const uint32_t samples = is_multisampled(tmpl) && !is_cube(tmpl) ? per_level : 1;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        // Clamps count in 1/256 of a level, so a min_clamp of 700 starts at level 2. Entries of
        // lower levels stay zero but still take up room, so that the index does not depend on the
        // minimum clamp.
        for (uint32_t level = tmpl->min_clamp / 256; level < levels; ++level) {
            for (uint32_t face = 0; face < faces_of(tmpl); ++face) {
                const cobj_surface_view *view = cobjp_image_template_get_slot(tmpl, layer, level, face);
                if (!view || !view->instance)
                    continue;
                const cobj_surface_instance *surface = view->instance;
                cobj_dimensions position;
                cobjp_image_template_get_pointer_offset(tmpl, view, use_crop, &position);
                const uint32_t planes = descriptor_planes(&surface->format);
                uint64_t addresses[COBJ_SURFACE_MAX_PLANES] = {0, 0, 0, 0};
                plane_addresses(surface, planes, &position, addresses);
                // Each sample has its own entry, so for placement purposes an entry of a
                // multisampled image covers one slice only.
                const uint32_t depth = is_multisampled(tmpl) ? 1 : view->depth;
                for (uint32_t sample = 0; sample < samples; ++sample) {
                    // Samples lie one slice stride apart: base 0x10000 with a stride of 0x4000
                    // puts sample 2 at 0x18000. The product is taken as signed so that the stride
                    // keeps its sign.
                    const uint64_t address =
                        addresses[0] + (uint64_t)((int64_t)sample * surface->planes[0].slice_stride);
                    const uint32_t f = is_cube(tmpl) ? face : sample;
                    // The levels of one face or sample are adjacent, unlike the slots, where the
                    // faces of one level are adjacent. In a cube with 3 levels, layer 1, face 2,
                    // level 1 is entry (1 * 6 + 2) * 3 + 1 = 25.
                    const uint64_t entry = yuv ? (uint64_t)layer * levels + level
                                               : ((uint64_t)layer * per_level + f) * levels + level;
                    uint32_t word3;
                    const uint64_t word0 = plane0_word(surface, address, depth, &word3);
                    if (yuv) {
                        cobj_yuv_surface_descriptor d;
                        d.address = word0;
                        d.row_stride = surface->planes[0].row_stride;
                        // Bytes 12-15 serve two purposes: the row stride of plane 1 when there is
                        // one, otherwise the value plane0_word worked out for that place.
                        d.plane1_row_stride = planes > 1 ? (uint32_t)surface->planes[1].row_stride : word3;
                        d.plane1_address = planes > 1 ? addresses[1] : 0;
                        d.plane2_address = planes > 2 ? addresses[2] : 0;
                        memcpy(array + entry * entry_bytes, &d, sizeof d);
                    } else {
                        cobj_surface_descriptor d;
                        d.address = word0;
                        d.row_stride = surface->planes[0].row_stride;
                        d.slice_stride = word3;
                        memcpy(array + entry * entry_bytes, &d, sizeof d);
                    }
                }
            }
        }
    }
}

/* Whether the surface's format cannot stand for the image's. */
bool formats_differ(const cobj_surface_format *image, const cobj_surface_format *surface)
{
    const uint32_t code = format_code(image);
    if (format_code(surface) != code) {
        bool rewritten = false;
        for (cobjp_surface_format_rewrite_fn rewrite : cobjp_surface_format_rewrites) {
            // Each rewrite gets a fresh copy, so rewrites are tried one at a time, not chained,
            // and the surface's own format is left alone. One rewrite that yields the image's code
            // is enough.
            cobj_surface_format copy = *surface;
            if (rewrite(&copy) == DRV_STATUS_OK && format_code(&copy) == code) {
                rewritten = true;
                break;
            }
        }
        if (!rewritten)
            return true;
    } else if (cobjp_format_code_is_yuv(code) && cobjp_format_encoding(surface) != COBJ_FORMAT_ENCODING_LEGACY_V1 &&
               ((image->word[0] ^ surface->word[0]) & COBJ_FORMAT_W0_CHANNELS_MASK) != 0) {
        // Equal YUV codes are not enough: outside the legacy encoding the channel mapping must
        // match too.
        return true;
    }
    // The remaining tests use the surface's original words, even if a rewrite matched above. The
    // XOR leaves a bit set wherever the two formats differ.
    const uint32_t w0 = image->word[0] ^ surface->word[0];
    // A differing completeness flag alone passes, and so do differing descriptor bits alone; only
    // both together make the formats incompatible.
    if ((w0 & COBJ_FORMAT_W0_COMPLETENESS_FLAG) && (w0 & kFormatWord0DescriptorBits))
        return true;
    return ((image->word[1] ^ surface->word[1]) & COBJ_FORMAT_W1_MULTISAMPLE_MASK) != 0;
}

/* Whether the view's planes lie where the GPU and a CPU read-back can address them. */
bool view_is_misplaced(const cobj_image_template *tmpl, const cobj_surface_view *view, bool use_crop)
{
    const cobj_surface_instance *surface = view->instance;
    // The sums are taken in 64 bits because in 32 bits an x of 0xfffffff0 with a width of 0x20
    // would wrap to 0x10 and pass. The test comes first, so no address is computed for a view that
    // leaves its surface.
    if ((uint64_t)view->x + view->width > surface->width || (uint64_t)view->y + view->height > surface->height ||
        (uint64_t)view->z + view->depth > surface->depth)
        return true;
    cobj_dimensions position;
    cobjp_image_template_get_pointer_offset(tmpl, view, use_crop, &position);
    const uint32_t planes = descriptor_planes(&surface->format);
    uint64_t addresses[COBJ_SURFACE_MAX_PLANES] = {0, 0, 0, 0};
    plane_addresses(surface, planes, &position, addresses);
    // The block test uses the view's real origin, not the pointer offset. With crop in use the
    // offset has x and y set to zero, so a misaligned origin would otherwise go unnoticed.
    const cobj_dimensions origin = {view->x, view->y, view->z};
    for (uint32_t p = 0; p < planes; ++p) {
        uint8_t alignments[2];
        cobj_surface_plane_get_alignments(&surface->format, p, COBJ_SURFACE_USAGE_CPU_READBACK, alignments, NULL);
        // alignments[0] is an exponent: 6 gives the mask 63, so an address ending in 0x20 is
        // rejected.
        if (addresses[p] & ((1ull << alignments[0]) - 1))
            return true;
        cobj_dimensions block, blocks, remainder;
        cobj_surface_format_get_block_dimensions(&surface->format, p, &block, NULL);
        cobj_dimensions_divide(&origin, &block, &blocks, &remainder);
        if (!cobj_surface_format_view_offset_is_valid(&surface->format, p, &blocks, &remainder))
            return true;
    }
    return false;
}

// Walks the levels within the clamps and gathers a bit for each kind of fault instead of stopping
// at the first. A result of 0 means the views fit. The caller must hold the template lock, since
// slots and settings are read directly.
uint32_t check_views(const cobj_image_template *tmpl)
{
    cobj_dimensions box, offset;
    const bool use_crop = cobjp_image_template_can_use_crop(tmpl);
    // Only offset is used here: the origin of the first view, scaled to level 0, from which the
    // origins expected at the other levels follow.
    cobjp_image_template_calculate_bbox(tmpl, &box, &offset, use_crop);
    const uint32_t dims = dimensionality(tmpl);
    const uint32_t levels = cobjp_image_template_count_mip_levels(tmpl);
    const uint32_t first = tmpl->min_clamp / 256;
    uint32_t result = 0;
    /* Layers beyond the slots are empty. */
    if (tmpl->array_size > tmpl->max_layers && first < levels)
        result |= COBJ_IMAGE_INCOMPLETE_EMPTY_SLOT;
    const uint32_t layers = tmpl->array_size < tmpl->max_layers ? tmpl->array_size : tmpl->max_layers;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        for (uint32_t level = first; level < levels; ++level) {
            const uint32_t width = shift_down(tmpl->width, level);
            // A 1D image has no height to halve, so the view must match the template's height at
            // each level.
            const uint32_t height = dims >= COBJ_IMAGE_2D ? shift_down(tmpl->height, level) : tmpl->height;
            const uint32_t depth = dims == COBJ_IMAGE_3D ? shift_down(tmpl->depth, level) : 1;
            // Unlike sizes, origins may shrink to 0, so there is no minimum of 1. A level-0 offset
            // of 64 expects x to be 32 at level 1 and 8 at level 3.
            const uint32_t x = level < 32 ? offset.width >> level : 0;
            const uint32_t y = level < 32 ? offset.height >> level : 0;
            const uint32_t z = level < 32 ? offset.depth >> level : 0;
            for (uint32_t face = 0; face < faces_of(tmpl); ++face) {
                const cobj_surface_view *view = cobjp_image_template_get_slot(tmpl, layer, level, face);
                if (!view || !view->instance) {
                    result |= COBJ_IMAGE_INCOMPLETE_EMPTY_SLOT;
                    // The tests below read the surface through the view, so an empty slot must not
                    // reach them.
                    continue;
                }
                const cobj_surface_format *format = &view->instance->format;
                if ((format->word[0] ^ tmpl->format.word[0]) & COBJ_FORMAT_W0_ORDERING_MASK)
                    result |= COBJ_IMAGE_INCOMPLETE_ORDERING;
                if (formats_differ(&tmpl->format, format))
                    result |= COBJ_IMAGE_INCOMPLETE_FORMAT;
                if (view->width != width || view->height != height || view->depth != depth)
                    result |= COBJ_IMAGE_INCOMPLETE_SIZE;
                if (view_is_misplaced(tmpl, view, use_crop))
                    result |= COBJ_IMAGE_INCOMPLETE_PLACEMENT;
                // y and z are compared only when the image has that dimension; x is compared for
                // each view.
                if (view->x != x || (dims >= COBJ_IMAGE_2D && view->y != y) || (dims == COBJ_IMAGE_3D && view->z != z))
                    result |= COBJ_IMAGE_INCOMPLETE_ORIGIN;
                /* No format needs natural strides, so COBJ_IMAGE_INCOMPLETE_ROW_STRIDE is never reported. */
            }
        }
    }
    return result;
}

/* Stores a value under the lock; when it differs, drops the current instance. */
template <typename F> bool change_setting(cobj_image_template *tmpl, F change)
{
    // The callback both compares and stores, so the two happen as one step under the lock. Storing
    // an equal value returns false and keeps the cached instance for the next read.
    cobjp_template_guard lock(&tmpl->base);
    if (!change())
        return false;
    drop_instance(tmpl);
    return true;
}

} // namespace

extern "C" {

drv_status cobj_image_template_new(cobj_image_template **out, cctx_context *ctx, uint32_t flags,
                                   const cobj_dimensions *dimensions, const cobj_surface_format *format,
                                   uint8_t max_levels, uint32_t max_layers)
{
    *out = NULL;
    cobj_surface_format normalized = *format;
    cobj_surface_format_normalize(&normalized);
    // Works out the dimensionality only if the caller gave none: 64x1x1 becomes 1D, 64x64x1
    // becomes 2D and a depth of 4 becomes 3D. Cube and multisampled images are tested first
    // because a multisampled depth is a sample count, not a third dimension.
    if ((flags & COBJ_IMAGE_DIMENSIONALITY_MASK) == 0) {
        if (flags & (COBJ_IMAGE_CUBE | COBJ_IMAGE_MULTISAMPLED))
            flags |= COBJ_IMAGE_2D;
        else if (dimensions->depth > 1)
            flags |= COBJ_IMAGE_3D;
        else if (dimensions->height < 2)
            flags |= COBJ_IMAGE_1D;
        else
            flags |= COBJ_IMAGE_2D;
    }
    // An 8-bit level count, a 32-bit layer count and six faces cannot overflow 64 bits, so an
    // oversized request reaches zeroed_block intact and is refused there.
    const uint64_t slots = (uint64_t)max_levels * max_layers * ((flags & COBJ_IMAGE_CUBE) ? kCubeFaces : 1);
    cobj_image_template *tmpl = static_cast<cobj_image_template *>(
        zeroed_block(ctx, sizeof(cobj_image_template) + slots * sizeof(cobj_surface_view)));
    if (!tmpl)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    cobjp_template_init(&tmpl->base, NULL, ctx, NULL, image_template_destroy);
    // The cast loses nothing: each slot takes at least one byte, and zeroed_block refuses more
    // than UINT32_MAX bytes.
    tmpl->num_slots = (uint32_t)slots;
    tmpl->flags = flags;
    tmpl->format = normalized;
    for (uint32_t c = 0; c < 4; ++c)
        tmpl->swizzle[c] = c;
    tmpl->width = dimensions->width;
    tmpl->height = dimensions->height;
    tmpl->depth = dimensions->depth;
    tmpl->max_layers = max_layers;
    // The array size starts at 1 whatever max_layers is. Clamps and crop stay at the zeros of the
    // fresh block, so a new template has one level and no crop.
    tmpl->array_size = 1;
    tmpl->max_levels = max_levels;
    tmpl->slots = reinterpret_cast<cobj_surface_view *>(tmpl + 1);
    *out = tmpl;
    return DRV_STATUS_OK;
}

// The template takes its own reference to the view's surface, and the caller keeps its own. A slot
// out of range is ignored. Setting an identical view still drops the cached instance.
void cobj_image_template_set_surface_view(cobj_image_template *tmpl, uint32_t slot, const cobj_surface_view *view)
{
    cobj_surface_instance *old = NULL;
    {
        cobjp_template_guard lock(&tmpl->base);
        if (slot >= tmpl->num_slots)
            return;
        drop_instance(tmpl);
        old = tmpl->slots[slot].instance;
        // The new surface is retained before the old one is released, so setting the same surface
        // again cannot destroy it in between.
        if (view->instance)
            cobj_instance_retain(&view->instance->base);
        tmpl->slots[slot] = *view;
    }
    // Released after the guard's scope ends, so that a destroy set off by the last reference does
    // not run with the template lock held.
    cobj_instance_release(old ? &old->base : NULL);
}

void cobj_image_template_set_surface(cobj_image_template *tmpl, uint32_t slot, cobj_surface_instance *surface)
{
    cobj_surface_view view;
    cobj_surface_view_init(&view, surface);
    cobj_image_template_set_surface_view(tmpl, slot, &view);
}

cobj_surface_instance *cobj_image_template_get_surface(cobj_image_template *tmpl, uint32_t slot)
{
    cobjp_template_guard lock(&tmpl->base);
    if (slot >= tmpl->num_slots || !tmpl->slots[slot].instance)
        return NULL;
    // Retained while the lock is held, otherwise another thread could replace the slot and release
    // the surface before the caller has its reference. The caller must release it.
    cobj_instance_retain(&tmpl->slots[slot].instance->base);
    return tmpl->slots[slot].instance;
}

// Returns false only for a slot out of range. An empty slot returns true with a NULL instance;
// otherwise the caller owns a reference to view->instance.
bool cobj_image_template_get_surface_view(cobj_image_template *tmpl, uint32_t slot, cobj_surface_view *view)
{
    cobjp_template_guard lock(&tmpl->base);
    if (slot >= tmpl->num_slots) {
        cobj_surface_view_init(view, NULL);
        return false;
    }
    *view = tmpl->slots[slot];
    if (view->instance)
        cobj_instance_retain(&view->instance->base);
    return true;
}

bool cobj_image_template_set_format(cobj_image_template *tmpl, const cobj_surface_format *format)
{
    cobj_surface_format normalized = *format;
    // The stored format is normalized, so the new one must be as well before the comparison;
    // otherwise an equivalent format could look like a change and drop the instance.
    cobj_surface_format_normalize(&normalized);
    return change_setting(tmpl, [&] {
        if (normalized.word[0] == tmpl->format.word[0] && normalized.word[1] == tmpl->format.word[1])
            return false;
        tmpl->format = normalized;
        return true;
    });
}

bool cobj_image_template_set_swizzle(cobj_image_template *tmpl, const uint32_t swizzle[4])
{
    return change_setting(tmpl, [&] {
        if (memcmp(tmpl->swizzle, swizzle, sizeof tmpl->swizzle) == 0)
            return false;
        memcpy(tmpl->swizzle, swizzle, sizeof tmpl->swizzle);
        return true;
    });
}

// The views in the slots are left as they are. If they no longer fit the new size,
// cobj_image_template_is_complete reports it.
bool cobj_image_template_set_dimensions(cobj_image_template *tmpl, const cobj_dimensions *dimensions)
{
    return change_setting(tmpl, [&] {
        if (tmpl->width == dimensions->width && tmpl->height == dimensions->height &&
            tmpl->depth == dimensions->depth)
            return false;
        tmpl->width = dimensions->width;
        tmpl->height = dimensions->height;
        tmpl->depth = dimensions->depth;
        return true;
    });
}

bool cobj_image_template_set_mipmap_clamps(cobj_image_template *tmpl, uint16_t min_clamp, uint16_t max_clamp)
{
    return change_setting(tmpl, [&] {
        if (tmpl->min_clamp == min_clamp && tmpl->max_clamp == max_clamp)
            return false;
        tmpl->min_clamp = min_clamp;
        tmpl->max_clamp = max_clamp;
        return true;
    });
}

// Does not add slots: their number is fixed at creation, and layers from max_layers up are
// reported as empty.
bool cobj_image_template_set_array_size(cobj_image_template *tmpl, uint32_t array_size)
{
    return change_setting(tmpl, [&] {
        if (tmpl->array_size == array_size)
            return false;
        tmpl->array_size = array_size;
        return true;
    });
}

bool cobj_image_template_set_crop_rectangle(cobj_image_template *tmpl, uint32_t mode, const cobj_image_crop *crop)
{
    static const cobj_image_crop kNoCrop = {0, 0, 0, 0, 0, 0};
    // Mode 0 stores an all-zero rectangle whatever the caller passed, so turning the crop off
    // twice is no change the second time.
    const cobj_image_crop *wanted = mode == 0 || !crop ? &kNoCrop : crop;
    return change_setting(tmpl, [&] {
        const cobj_image_crop &now = tmpl->crop;
        if (tmpl->crop_mode == mode && now.x == wanted->x && now.y == wanted->y && now.width == wanted->width &&
            now.height == wanted->height)
            return false;
        tmpl->crop_mode = mode;
        tmpl->crop = *wanted;
        return true;
    });
}

uint32_t cobj_image_template_get_crop_rectangle(cobj_image_template *tmpl, cobj_image_crop *crop)
{
    cobjp_template_guard lock(&tmpl->base);
    if (crop)
        *crop = tmpl->crop;
    return tmpl->crop_mode;
}

uint32_t cobj_image_template_is_complete(cobj_image_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    uint32_t result = 0;
    const uint32_t dims = dimensionality(tmpl);
    // Dimensions the image does not have count as 1. This keeps the sample count that a
    // multisampled 2D image holds in depth from being taken for a size.
    const cobj_dimensions level0 = {tmpl->width, dims >= COBJ_IMAGE_2D ? tmpl->height : 1,
                                    dims == COBJ_IMAGE_3D ? tmpl->depth : 1};
    if (cobj_dimensions_count_mipmaps(&level0) < cobjp_image_template_count_mip_levels(tmpl))
        result |= COBJ_IMAGE_INCOMPLETE_LEVELS;
    if (tmpl->crop_mode != 0) {
        if (tmpl->array_size >= 2)
            result |= COBJ_IMAGE_INCOMPLETE_CROP_ARRAY;
        // The 64-bit sums keep a large x plus width from wrapping into range. A rectangle outside
        // the image ends the check here, so the views are not looked at.
        if ((uint64_t)tmpl->crop.x + tmpl->crop.width > tmpl->width ||
            (uint64_t)tmpl->crop.y + tmpl->crop.height > tmpl->height)
            return result | COBJ_IMAGE_INCOMPLETE_CROP_RECTANGLE;
    }
    // Views are checked only when the tests above found nothing, so a result never mixes the two
    // groups. Constant formats read no surfaces and need no views.
    if (result == 0 && !cobj_surface_format_is_constant(&tmpl->format))
        result = check_views(tmpl);
    return result;
}

// Returns a reference the caller must release, or NULL when memory runs out or the descriptor
// cannot be built. The lock is held throughout, so two threads cannot build competing instances
// from one template.
cobj_image_instance *cobj_image_template_get_read_instance(cobj_image_template *tmpl)
{
    cobjp_template_guard lock(&tmpl->base);
    cobj_instance *current = tmpl->base.instance;
    if (current && cobj_instance_is_current(current)) {
        cobj_instance_retain(current);
        return image_of(current);
    }
    cctx_context *ctx = tmpl->base.ctx;
    cmem_heap *heap;
    if (cobjp_allocators_get_heap(&heap, ctx, COBJP_IMAGE_DESCRIPTOR_HEAP_CLASS) != DRV_STATUS_OK)
        return NULL;
    cobj_image_instance *instance = static_cast<cobj_image_instance *>(
        zeroed_block(ctx, sizeof(cobj_image_instance) + (uint64_t)tmpl->num_slots * sizeof(cobj_surface_instance *)));
    if (!instance)
        return NULL;
    // The surface pointers sit right behind the struct in the same block, one per slot.
    instance->surfaces = reinterpret_cast<cobj_surface_instance **>(instance + 1);
    cobjp_instance_init(&instance->base, ctx, 0, 0, heap, &image_ops, image_instance_destroy);
    if (cobjp_image_template_generate_descriptor(tmpl, heap, instance) != DRV_STATUS_OK) {
        // Once the instance is initialised, failure goes through its reference count, so the
        // destroy function cleans up. The old cached instance is only replaced after a successful
        // build.
        cobj_instance_release(&instance->base);
        return NULL;
    }
    uint32_t imports = 0;
    instance->num_slots = tmpl->num_slots;
    for (uint32_t i = 0; i < tmpl->num_slots; ++i) {
        cobj_surface_instance *surface = tmpl->slots[i].instance;
        instance->surfaces[i] = surface;
        if (surface) {
            cobj_instance_retain(&surface->base);
            // Called with no buffer, just for the count; the handles themselves are fetched later
            // by image_import_handles.
            imports += cobj_surface_instance_get_import_handles(surface, NULL, 0);
        }
    }
    instance->base.import_count = imports;
    instance->flags = tmpl->flags;
    instance->format = tmpl->format;
    memcpy(instance->swizzle, tmpl->swizzle, sizeof instance->swizzle);
    drop_instance(tmpl);
    tmpl->base.instance = &instance->base;
    // The reference from creation stays with the template as its cache, and this second one
    // belongs to the caller.
    cobj_instance_retain(&instance->base);
    return instance;
}

void cobj_image_instance_get_format(const cobj_image_instance *instance, cobj_surface_format *format)
{
    *format = instance->format;
}

uint32_t cobj_image_instance_get_swizzle(const cobj_image_instance *instance, uint32_t channel)
{
    return channel < 4 ? instance->swizzle[channel] : 0;
}

// Takes no lock, because the surface list is filled before the instance is handed out. The result
// carries a reference for the caller; an empty slot or one out of range gives NULL.
cobj_surface_instance *cobj_image_instance_get_surface(cobj_image_instance *instance, uint32_t slot)
{
    if (slot >= instance->num_slots || !instance->surfaces[slot])
        return NULL;
    cobj_instance_retain(&instance->surfaces[slot]->base);
    return instance->surfaces[slot];
}

// The pointer leads into the instance, so it is valid only while the caller holds a reference. Its
// gpu_va is 0 when no array was needed.
const cmem_allocation *cobj_image_instance_get_memory(const cobj_image_instance *instance)
{
    return &instance->descriptors;
}

// Rounds the maximum clamp up to a whole level and adds level 0: a clamp of 0 gives 1 level, 256
// gives 2, and 257 or 512 gives 3.
uint32_t cobjp_image_template_count_mip_levels(const cobj_image_template *tmpl)
{
    return ((uint32_t)tmpl->max_clamp + 255) / 256 + 1;
}

uint32_t cobjp_image_template_count_planes(const cobj_image_template *tmpl)
{
    return descriptor_planes(&tmpl->format);
}

uint64_t cobjp_image_template_count_surface_descriptors(const cobj_image_template *tmpl, uint32_t *levels,
                                                        uint32_t *planes)
{
    *levels = cobjp_image_template_count_mip_levels(tmpl);
    *planes = cobjp_image_template_count_planes(tmpl);
    uint64_t count;
    // The first three factors cannot overflow 64 bits, since planes and levels are small and the
    // array size has 32 bits. A sample count can, so that last product is checked and UINT64_MAX
    // stands for overflow.
    if (__builtin_mul_overflow((uint64_t)*planes * *levels * tmpl->array_size, (uint64_t)entries_per_level(tmpl),
                               &count))
        return UINT64_MAX;
    return count;
}

// Says whether the view's x and y may go into the descriptor's extents instead of the address.
// That takes a single layer, because extent[0] holds either an x offset or the layer count, not
// both.
bool cobjp_image_template_can_use_crop(const cobj_image_template *tmpl)
{
    return (tmpl->flags & (COBJ_IMAGE_DIMENSIONALITY_MASK | COBJ_IMAGE_CUBE)) == COBJ_IMAGE_2D &&
           tmpl->array_size == 1 && tmpl->crop_mode != 2;
}

const cobj_surface_view *cobjp_image_template_get_slot(const cobj_image_template *tmpl, uint32_t layer,
                                                       uint32_t level, uint32_t face)
{
    const uint32_t faces = faces_of(tmpl);
    if (layer >= tmpl->max_layers || level >= tmpl->max_levels || face >= faces)
        return NULL;
    // Slots run by layer, then level, then face, and are spaced by max_levels, not by the current
    // level count. With 3 levels and 6 faces, layer 1, level 1, face 2 is slot (1 * 3 + 1) * 6 + 2
    // = 26.
    const uint64_t index = ((uint64_t)layer * tmpl->max_levels + level) * faces + face;
    return index < tmpl->num_slots ? &tmpl->slots[index] : NULL;
}

// Returns true when the box differs from the template's size, that is, when the first view does
// not start at the surface's origin. A 64x64 image viewed at x 16 of level 0 gives an 80x64 box
// and an offset of 16.
bool cobjp_image_template_calculate_bbox(const cobj_image_template *tmpl, cobj_dimensions *box,
                                         cobj_dimensions *offset, bool use_crop)
{
    const uint32_t level = tmpl->min_clamp / 256;
    const uint32_t dims = dimensionality(tmpl);
    *offset = {0, 0, 0};
    if (const cobj_surface_view *view = cobjp_image_template_get_slot(tmpl, 0, level, 0)) {
        offset->width = shift_up(view->x, level);
        if (dims >= COBJ_IMAGE_2D)
            offset->height = shift_up(view->y, level);
        if (dims == COBJ_IMAGE_3D)
            offset->depth = shift_up(view->z, level);
    }
    const cobj_dimensions dimensions = {tmpl->width, tmpl->height, tmpl->depth};
    // The offset is filled in even without crop, because check_views compares the origins of the
    // views against it.
    if (!use_crop) {
        *box = dimensions;
        return false;
    }
    cobj_dimensions_add(offset, &dimensions, box);
    return !cobj_dimensions_are_equal(box, &dimensions);
}

void cobjp_image_template_get_pointer_offset(const cobj_image_template *tmpl, const cobj_surface_view *view,
                                             bool use_crop, cobj_dimensions *offset)
{
    *offset = {view->x, view->y, view->z};
    // Without crop the whole origin goes into the address. With it, x and y are left out here and
    // written into the descriptor's extents, so using both would shift the image twice. In the 2D
    // case z stays, as the extents have no place for it.
    if (!use_crop)
        return;
    switch (dimensionality(tmpl)) {
    case COBJ_IMAGE_1D:
        offset->width = 0;
        break;
    case COBJ_IMAGE_2D:
        offset->width = offset->height = 0;
        break;
    default:
        *offset = {0, 0, 0};
        break;
    }
}

drv_status cobjp_image_template_generate_descriptor(const cobj_image_template *tmpl, cmem_heap *heap,
                                                    cobj_image_instance *instance)
{
    const bool yuv = cobj_surface_format_is_planar(&tmpl->format);
    const uint32_t entry_bytes = yuv ? sizeof(cobj_yuv_surface_descriptor) : sizeof(cobj_surface_descriptor);
    /* Array sizes and sample counts come from applications: a count that wraps would leave entries outside the
     * array. */
    uint64_t entries = 0;
    // Constant formats skip the count and keep 0 entries, which leads to a descriptor without an
    // array. The limit is applied by division, so the later product with the entry size cannot
    // overflow.
    if (!cobj_surface_format_is_constant(&tmpl->format) &&
        (__builtin_mul_overflow((uint64_t)cobjp_image_template_count_mip_levels(tmpl) * tmpl->array_size,
                                (uint64_t)entries_per_level(tmpl), &entries) ||
         entries > kMaxDescriptorBytes / entry_bytes))
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    if (entries == 0) {
        cobjp_image_template_write_descriptor(tmpl, instance, 0);
        return DRV_STATUS_OK;
    }
    const uint64_t size = entries * entry_bytes;
    // The last argument is the base-2 logarithm of the entry size: 5 for 32 bytes and 4 for 16.
    if (cmem_heap_alloc(heap, &instance->descriptors, size, yuv ? 5 : 4) != 0)
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    cobj_editor *editor;
    drv_status status = cobjp_instance_editor_new(&instance->base, &instance->descriptors, UINT64_MAX, UINT64_MAX,
                                                  &editor);
    if (status != DRV_STATUS_OK) {
        cmem_heap_free(&instance->descriptors);
        return status;
    }
    instance->descriptors_size = size;
    cobj_editor_prepare_to_write(editor);
    // Balanced by image_instance_destroy, which takes the same descriptors_size off the count.
    cobjp_count_memory(instance->base.ctx, CCTX_MEMORY_CHANNEL_IMAGE_DESCRIPTOR, size, true);
    uint64_t length;
    uint8_t *array = static_cast<uint8_t *>(cobj_editor_get_address_range(editor, &length));
    // write_entries skips empty slots, levels below the minimum clamp and layers without slots, so
    // their entries must be zeroed here or they would hold whatever the memory held before.
    memset(array, 0, (size_t)length);
    write_entries(tmpl, array, entry_bytes);
    // The array's address is read from the editor, so this must come before the editor is deleted.
    cobjp_image_template_write_descriptor(tmpl, instance, editor->map.gpu_va);
    cobj_editor_delete(editor);
    return DRV_STATUS_OK;
}

void cobjp_image_template_write_descriptor(const cobj_image_template *tmpl, cobj_image_instance *instance,
                                           uint64_t surface_descriptors)
{
    const bool use_crop = cobjp_image_template_can_use_crop(tmpl);
    cobj_dimensions box, offset;
    const bool differs = cobjp_image_template_calculate_bbox(tmpl, &box, &offset, use_crop);
    const uint32_t dims = dimensionality(tmpl);
    // The order of the tests matters: 1D and 3D win over a crop mode, and a crop mode wins over
    // cube. A plain 2D image gets 4 instead of 2 when its first view is offset, since the extents
    // then have to describe a window.
    uint32_t code;
    if (dims == COBJ_IMAGE_1D)
        code = 1;
    else if (dims == COBJ_IMAGE_3D)
        code = 3;
    else if (tmpl->crop_mode == 1)
        code = 4;
    else if (tmpl->crop_mode == 2)
        code = 5;
    else if (is_cube(tmpl))
        code = 0;
    else
        code = differs ? 4 : 2;

    cobj_image_descriptor *d = &instance->descriptor;
    memset(d, 0, sizeof *d);
    // The 22 format bits fill bits 10-31 exactly, above the type code that starts at bit 4.
    d->type_and_format = COBJ_IMAGE_DESCRIPTOR_TYPE | code << 4 | (tmpl->format.word[0] & kFormatWord0DescriptorBits)
                                                                      << 10;
    // Sizes are stored minus one and taken from the box, so they reach from the surface's origin
    // to the far edge of the view. 1D has the whole word for its width; otherwise 1920x1080 is
    // packed as 0x0437077f.
    if (dims == COBJ_IMAGE_1D)
        d->size = box.width - 1;
    else
        d->size = ((box.width - 1) & 0xffff) | ((box.height - 1) & 0xffff) << 16;
    // Each channel takes three bits, so the default swizzle 0, 1, 2, 3 gives 0x688. The ordering
    // bits follow from bit 12, and the level count minus one from bit 16.
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c)
        word |= (tmpl->swizzle[c] & 7) << (3 * c);
    word |= ((tmpl->format.word[0] & COBJ_FORMAT_W0_ORDERING_MASK) >> COBJ_FORMAT_W0_ORDERING_SHIFT) << 12;
    word |= ((cobjp_image_template_count_mip_levels(tmpl) - 1) & 0x1f) << 16;
    d->swizzle_and_levels = word;
    // The clamp keeps 13 bits and the sample code takes the three above: a clamp of 0 with 4
    // samples gives 0x4000.
    d->min_clamp = (uint16_t)((tmpl->min_clamp & 0x1fff) | multisample_code(tmpl) << 13);
    d->max_clamp = (uint16_t)(tmpl->max_clamp & 0x1fff);
    d->surface_descriptors = surface_descriptors;
    // The four extents mean different things by kind: depth for 3D, a window for cropped or offset
    // images, and the layer count otherwise. The branches must agree with the type code chosen
    // above.
    if (dims == COBJ_IMAGE_3D) {
        d->extent[2] = (uint16_t)(tmpl->depth - 1);
    } else if (tmpl->crop_mode != 0) {
        // When the view's offset was left out of the address it is added to the crop here: a crop
        // at x 4 in a view at x 16 gives 20. In mode 2 the address already includes it, and
        // differs is false.
        d->extent[0] = (uint16_t)(tmpl->crop.x + (differs ? offset.width : 0));
        d->extent[1] = (uint16_t)(tmpl->crop.y + (differs ? offset.height : 0));
        d->extent[2] = (uint16_t)(tmpl->crop.width - 1);
        d->extent[3] = (uint16_t)(tmpl->crop.height - 1);
    } else if (differs) {
        // Without a crop mode, the window is the image itself, placed at the view's offset inside
        // the larger box.
        d->extent[0] = (uint16_t)offset.width;
        d->extent[1] = (uint16_t)offset.height;
        d->extent[2] = (uint16_t)(tmpl->width - 1);
        d->extent[3] = (uint16_t)(tmpl->height - 1);
    } else {
        d->extent[0] = (uint16_t)(tmpl->array_size - 1);
    }
}

} // extern "C"
