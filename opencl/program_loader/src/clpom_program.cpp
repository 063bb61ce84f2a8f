// The program record, and the kernel's code in GPU memory: upload into the executable program heap, code
// relocations, and the compute shader descriptor in GPU-visible memory.
#include "clpomp_program.h"

#include <stddef.h>
#include <string.h>

#include "cctx_context.h"
#include "cdbg_failure.h"

// Turns the first binary of a link into something the GPU can run, and keeps the record that owns
// the result. clpomp_program_variants_init drives the work: the code is copied to the program heap
// and relocated against its final GPU address, register and stack figures are copied into the
// record, and the descriptor is written last because it is built from those values. The record is
// reference counted, and dropping the last reference frees the code, the descriptor and the host
// arrays together. Failures come back as driver status codes.
static_assert(sizeof(clpom_shader_descriptor) == CLPOM_DESCRIPTOR_SIZE, "the GPU reads 64 bytes");
// Members are stored by name but read by the GPU at fixed offsets, so moving one has to stop the
// build here.
static_assert(offsetof(clpom_shader_descriptor, sampler_slots) == 8, "");
static_assert(offsetof(clpom_shader_descriptor, texture_slots) == 10, "");
static_assert(offsetof(clpom_shader_descriptor, unused_count) == 12, "");
static_assert(offsetof(clpom_shader_descriptor, image_slots) == 14, "");
static_assert(offsetof(clpom_shader_descriptor, uniform_buffers) == 16, "");
static_assert(offsetof(clpom_shader_descriptor, shader_flags) == 17, "");
static_assert(offsetof(clpom_shader_descriptor, thread_flags) == 18, "");
static_assert(offsetof(clpom_shader_descriptor, preload) == 48, "");

namespace
{

// The program heap places code on 128-byte boundaries, at no offset from them.
constexpr uint32_t kCodeAlignExp = 7;
constexpr uint32_t kFshaDescriptorFlag = 1u << 16;
constexpr uint32_t kFewRegisters = 32;

// Where a code relocation's field lies, counted in bits from the 32-bit word that holds its offset, and what is
// added to it. A UNIFORM_INDEX value is 24 bits: the low 16 in the main field, bits 16-23 in a second one.
struct RelocationField {
    // 0 makes a relocation of this kind fail.
    uint8_t known;
    // 0 with known set accepts the relocation and leaves the code as it is.
    uint8_t patched;
    // May exceed 31, so the field can lie in a later word than the one the offset names, or
    // straddle two.
    uint8_t position;
    uint8_t width;
    uint8_t high_position; // 0: no second field
    uint8_t low_24_bits;   // the value added is the low 24 bits of the code address
};

// Indexed directly by the relocation's kind, so the order of the rows is part of the format: kinds
// 0 and 1 are refused, and so is 13 or above.
const RelocationField kRelocationFields[] = {
    /* 0, 1 */ {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    /* ABS16 */ {1, 1, 0, 16, 0, 0},
    /* ABS32 */ {1, 1, 0, 32, 0, 0},
    /* ABS64 */ {1, 1, 0, 64, 0, 0},
    /* ATTR_INDEX_LS0 */ {1, 1, 59, 9, 0, 0},
    /* ATTR_INDEX_LS1 */ {1, 1, 119, 9, 0, 0},
    /* UNIFORM_INDEX_LS0 */ {1, 1, 52, 16, 33, 1},
    /* UNIFORM_INDEX_LS1 */ {1, 1, 112, 16, 93, 1},
    /* UNIFORM_BUFFER_INDEX_LS0, _LS1 */ {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0},
    /* LS_DISPLACEMENT_LS0 */ {1, 1, 50, 18, 0, 0},
    /* LS_DISPLACEMENT_LS1 */ {1, 1, 110, 18, 0, 0},
};
constexpr uint32_t kHighFieldWidth = 8;

// Width 64 needs its own case because shifting a 64-bit value by 64 is undefined. Width 9 gives
// 0x1ff.
uint64_t width_mask(uint32_t width)
{
    return width >= 64 ? UINT64_MAX : (uint64_t(1) << width) - 1;
}

// Little-endian bit fields of up to 64 bits, starting at any bit of the bytes.
uint64_t read_bits(const uint8_t *bytes, uint64_t start, uint32_t width)
{
    // Goes bit by bit, so a field may cross byte boundaries: 9 bits from bit 59 take the top five
    // bits of byte 7 and the low four of byte 8.
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t bit = start + i;
        value |= uint64_t((bytes[bit / 8] >> (bit % 8)) & 1u) << i;
    }
    return value;
}

// Changes only the width bits from start; neighbouring bits keep their value and bits of value
// above width are ignored.
void write_bits(uint8_t *bytes, uint64_t start, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t bit = start + i;
        const uint8_t mask = uint8_t(1u << (bit % 8));
        bytes[bit / 8] = uint8_t((value >> i) & 1u ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
    }
}

uint32_t units_of_16(uint32_t bytes)
{
    // Rounds up: 0 gives 0, 16 gives 1 and 17 gives 2. The sum is widened first so that sizes near
    // 2^32 do not wrap to a small count.
    return uint32_t((uint64_t(bytes) + 15) / 16);
}

// The first executable's code in the program heap, relocated: 0, 1 (heap exhausted), 2 (mapping failed) or 3 (a
// relocation the code cannot take). Nothing stays allocated on failure.
int upload_code(cctx_context *ctx, clpom_program *program, const clpomp_binary &binary)
{
    if (cdbgp_simulate_failure())
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    int status = cmem_heap_alloc(&ctx->cmem.program_heaps[0], &program->code, binary.code_size, kCodeAlignExp);
    // The heap's general failure becomes out of GPU memory, which leaves DRV_STATUS_FAILED to mean
    // a bad relocation.
    if (status != DRV_STATUS_OK)
        return status == DRV_STATUS_FAILED ? DRV_STATUS_OUT_OF_GPU_MEMORY : status;
    cmem_map map{};
    status = cdbgp_simulate_failure() ? DRV_STATUS_OUT_OF_HOST_MEMORY : cmem_heap_map(&program->code, &map);
    if (status != DRV_STATUS_OK) {
        cmem_heap_free(&program->code);
        return status == DRV_STATUS_FAILED ? DRV_STATUS_OUT_OF_HOST_MEMORY : status;
    }
    uint8_t *code = static_cast<uint8_t *>(map.cpu);
    memcpy(code, binary.code, binary.code_size);
    if (const cmpbe_chunk_GREL *grel = binary.ebin->grel) {
        // Stops at the first failure. Each relocation adds to what the code already holds, so two
        // on the same field accumulate, and applying the list twice would give wrong addresses.
        for (uint32_t i = 0; grel->relo && i < grel->nof_global_relo && status == DRV_STATUS_OK; ++i)
            status = clpomp_apply_code_relocation(code, binary.code_size, program->code.gpu_va, &grel->relo[i]);
    }
    // The patched bytes are synced while the mapping still exists, and the address is published
    // only for code that relocated completely.
    if (status == DRV_STATUS_OK) {
        cmem_map_sync_to_mem(&map);
        program->code_gpu_address = program->code.gpu_va;
    }
    cmem_map_term(&map);
    if (status != DRV_STATUS_OK)
        cmem_heap_free(&program->code);
    return status;
}

// Relocations of an executable without code: any that patches the code lies outside it.
int check_relocations_without_code(const cmpbe_chunk_EBIN &ebin)
{
    // A code size of 0 makes every patched field fail the bounds test before the null code pointer
    // is read; kinds that patch nothing still pass.
    const cmpbe_chunk_GREL *grel = ebin.grel;
    for (uint32_t i = 0; grel && grel->relo && i < grel->nof_global_relo; ++i)
        if (int status = clpomp_apply_code_relocation(nullptr, 0, 0, &grel->relo[i]))
            return status;
    return DRV_STATUS_OK;
}

int write_descriptor(cctx_context *ctx, clpom_program *program, const cmpbe_chunk_EBIN *ebin)
{
    if (cdbgp_simulate_failure() || cmem_pmem_slab_alloc(&ctx->opencl.gpu_slab, &program->descriptor_memory) != 0)
        return DRV_STATUS_OUT_OF_GPU_MEMORY;
    // The slab address serves directly as a CPU pointer, so no mapping step is needed.
    auto *descriptor = reinterpret_cast<clpom_shader_descriptor *>(uintptr_t(program->descriptor_memory.address));
    memset(descriptor, 0, sizeof *descriptor);
    descriptor->code_address = program->code_gpu_address;
    descriptor->sampler_slots = uint16_t(program->sampler_slot_count);
    descriptor->texture_slots = uint16_t(program->texture_slot_count);
    descriptor->unused_count = uint16_t(program->unused_count);
    descriptor->image_slots = uint16_t(program->image_slot_count);
    descriptor->uniform_buffers = uint8_t(program->uniform_buffer_count);
    uint8_t shader_flags = 0;
    if (program->fsha_flags & kFshaDescriptorFlag)
        shader_flags |= CLPOM_DESCRIPTOR_FSHA_FLAG;
    // 32 registers still set the flag; 33 do not.
    if (program->nof_reg <= kFewRegisters)
        shader_flags |= CLPOM_DESCRIPTOR_FEW_REGISTERS;
    descriptor->shader_flags = shader_flags;
    descriptor->thread_flags = CLPOM_DESCRIPTOR_THREAD_FLAG;
    const uint32_t preload = ebin && ebin->svtx && ebin->svtx->spdc ? ebin->svtx->spdc->preload_compute : 0;
    // The low 15 bits hold the preload mask and max_nof_rmu starts at bit 15: 2 and 5 add 0x10005
    // to the base bits. Masking keeps a larger preload value out of the count.
    descriptor->preload = CLPOM_DESCRIPTOR_PRELOAD_BASE | (program->max_nof_rmu << 15) | (preload & 0x7fffu);
    // The sync must follow the last store, or the GPU could read a stale descriptor.
    cmem_pmem_slab_sync_range_to_mem(&program->descriptor_memory, descriptor, sizeof *descriptor);
    program->descriptor = descriptor;
    return DRV_STATUS_OK;
}

} // namespace

extern "C" {

clpom_program *clpomp_program_new(cctx_context *ctx)
{
    auto *program = static_cast<clpom_program *>(clpomp_heap_alloc_zeroed(ctx, sizeof(clpom_program)));
    if (!program)
        return nullptr;
    // The last release calls through this pointer, so it is set before the record is handed out.
    // The caller owns the first reference.
    program->release = clpomp_program_destroy;
    program->refcount = 1;
    return program;
}

void clpom_program_release(clpom_program *program)
{
    if (!program)
        return;
    if (__atomic_sub_fetch(&program->refcount, 1, __ATOMIC_RELEASE) != 0)
        return;
    // Pairs with the release decrements of other threads, so that their writes to the program are
    // visible before it is destroyed.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    program->release(program);
}

void clpomp_program_destroy(clpom_program *program)
{
    cmem_hmem_heap_free(program->uniforms.symbols);
    cmem_hmem_heap_free(program->samplers.symbols);
    cmem_hmem_heap_free(program->read_images.symbols);
    cmem_hmem_heap_free(program->write_images.symbols);
    cmem_hmem_heap_free(program->uniform_table.entries);
    cmem_hmem_heap_free(program->sampler_table.entries);
    cmem_hmem_heap_free(program->read_image_table.entries);
    cmem_hmem_heap_free(program->write_image_table.entries);
    cmem_hmem_heap_free(program->locations);
    cmem_hmem_heap_free(program->registers);
    cmem_hmem_heap_free(program->sampler_slots);
    cmem_hmem_heap_free(program->read_image_slots);
    cmem_hmem_heap_free(program->write_image_addresses);
    cmem_hmem_heap_free(program->uniform_buffer_sizes);
    cmem_hmem_heap_free(program->arguments);
    cmem_hmem_heap_free(program->kernel_name);
    cmem_hmem_heap_free(program->initialised_samplers);
    cmem_hmem_heap_free(program->pool);
    cmem_heap_free(&program->code);
    cmem_pmem_slab_free(&program->descriptor_memory);
    // The record goes last, since the calls above read their pointers from it.
    cmem_hmem_heap_free(program);
}

int clpomp_apply_code_relocation(uint8_t *code, uint32_t code_size, uint64_t gpu_address,
                                 const cmpbe_chunk_RELO *relocation)
{
    // Tested before the kind, so an unknown kind in another section is no error.
    if (relocation->section_idx != 0)
        return DRV_STATUS_OK;
    const uint32_t kind = relocation->kind;
    if (kind >= sizeof kRelocationFields / sizeof kRelocationFields[0] || !kRelocationFields[kind].known)
        return DRV_STATUS_FAILED;
    const RelocationField &field = kRelocationFields[kind];
    if (!field.patched)
        return DRV_STATUS_OK;
    // Every bit of the field, the second field of a UNIFORM_INDEX included, must lie inside the code.
    const uint64_t word = relocation->offset & ~uint64_t(3);
    const uint64_t shift = 8 * uint64_t(relocation->offset & 3);
    const uint64_t low_start = word * 8 + shift + field.position;
    const uint64_t high_start = word * 8 + shift + field.high_position;
    const uint64_t code_bits = uint64_t(code_size) * 8;
    // UNIFORM_INDEX_LS0 at offset 0 ends at bit 68 (52 + 16), so 8 bytes of code are refused and 9
    // accepted. The second field is tested separately because it lies elsewhere.
    if (low_start + field.width > code_bits || (field.high_position && high_start + kHighFieldWidth > code_bits))
        return DRV_STATUS_FAILED;

    if (field.low_24_bits) {
        // The two parts are joined before adding so that a carry out of the low 16 bits reaches
        // the high ones. Addend 0x10 with address 0x12345680 gives 0x345690: 0x5690 goes to the
        // main field and 0x34 to the second.
        const uint64_t addend = read_bits(code, low_start, field.width) |
                                read_bits(code, high_start, kHighFieldWidth) << field.width;
        const uint64_t sum = (addend + (gpu_address & 0xffffffu)) & 0xffffffu;
        write_bits(code, low_start, field.width, sum);
        write_bits(code, high_start, kHighFieldWidth, sum >> field.width);
    } else {
        // The field's present content is the addend; the sum wraps to the field's width, so ABS16
        // keeps only its low 16 bits.
        const uint64_t sum = (read_bits(code, low_start, field.width) + gpu_address) & width_mask(field.width);
        write_bits(code, low_start, field.width, sum);
    }
    return DRV_STATUS_OK;
}

int clpomp_program_variants_init(cctx_context *ctx, clpom_program *program, const clpomp_binary_list *binaries,
                                 const clpomp_qvb2_header *header)
{
    // With no binaries the descriptor is still written, and header->ccom is read either way.
    const clpomp_binary *first = binaries->count ? &binaries->binaries[0] : nullptr;
    if (first) {
        int status = first->code_size ? upload_code(ctx, program, *first) : check_relocations_without_code(*first->ebin);
        if (status != DRV_STATUS_OK)
            return status;
        const cmpbe_chunk_FSHA &fsha = first->ebin->fsha;
        // These must be set before write_descriptor, which derives shader flags from nof_reg and
        // fsha_flags.
        program->fsha_offset_units = units_of_16(fsha.offset);
        program->tls_size_units = units_of_16(fsha.tls_size);
        program->nof_rmu = fsha.nof_rmu;
        program->nof_reg = fsha.nof_reg;
        program->fsha_flags = fsha.flags;
    }
    program->workgroup_local_size = header->ccom->kern.workgroup_local_size;
    // On failure here the uploaded code stays with the program, and clpomp_program_destroy frees
    // it.
    return write_descriptor(ctx, program, first ? first->ebin : nullptr);
}

} // extern "C"
