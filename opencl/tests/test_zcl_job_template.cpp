// Job templates from inside, on kernels of the fake compiler: the bytes of the first node and its spare, the
// layout of a node over binding mixes, thread storage, declared samplers, and the argument writes of the binding
// list into the head descriptor. Expected bytes are worked out from the layout rules, not read from the code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gpu_job.h"
#include "plat_model.h"

#include "cctx_context.h"
#include "zcl_device_context.h"
#include "zcl_fake_compiler.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "cobj_image.h"
#include "cobj_surface.h"
#include "vesk_clcc_shared.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

using clpomtest::Kernel;

const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);

uint64_t Get64(const uint8_t *at)
{
    uint64_t value = 0;
    memcpy(&value, at, 8);
    return value;
}

uint32_t Get32(const uint8_t *at)
{
    uint32_t value = 0;
    memcpy(&value, at, 4);
    return value;
}

class JobTemplates : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        for (cl_kernel kernel : kernels)
            EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        EXPECT_TRUE(zcltest::ReleaseBuild(compiler, program, context));
    }

    // The binary of kernel `k` built by the fake compiler in a fresh context.
    zcl_kernel_binary *Load(const Kernel &k)
    {
        compiler = std::make_unique<zcltest::FakeCompiler>(std::vector<zcltest::FakeKernel>{{k, {}, "", {}}});
        cl_int error = 1;
        context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        const char *source = "fake";
        program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        cl_kernel kernel = clCreateKernel(program, k.name.c_str(), &error);
        EXPECT_EQ(error, CL_SUCCESS);
        if (!kernel)
            return nullptr;
        kernels.push_back(kernel);
        return reinterpret_cast<zcl_kernel *>(kernel)->device_info[0]->main;
    }

    zcl_device_context *State() { return zcl_program_device_state(reinterpret_cast<zcl_program *>(program), 0); }

    std::unique_ptr<zcltest::FakeCompiler> compiler;
    cl_context context = nullptr;
    cl_program program = nullptr;
    std::vector<cl_kernel> kernels;
};

// A float4, a global pointer and an int, a sampler argument and one the kernel declares (repeat, linear), a read
// and a write image, and the implicit uniforms, in one 256-byte uniform buffer. Uniform addresses: a 0, p 16, n 20,
// implicits from 32 (seven uint3 of 16 bytes, three uints at 144, 148, 152, the table pointers at 156, 160, 164).
Kernel Golden()
{
    Kernel k;
    k.name = "golden";
    k.value("a", clpomtest::floatType(4));
    k.pointer("p", 1);
    k.value("n", clpomtest::intType());
    k.sampler("s");
    clpomtest::Symbol declared{"declared", clpomtest::opaqueType(14), 1};
    declared.hasInitialValues = true;
    declared.initialValues = {0x20};
    k.samplers.push_back(declared);
    k.readImage("t");
    k.writeImage("w");
    k.implicitUniforms();
    k.uniformBufferSizes = {256};
    k.code(32);
    return k;
}

// Node offsets of Golden(): table 192 (one entry), uniform data 208 (256 bytes), push block 464 (192 bytes: the
// registers reach byte 192), thread storage 704, texture 768 (64 after it), samplers 800 (two), image 864,
// attribute word 896, texture extra 912, image extra 944, end 972.
constexpr uint32_t kTable = 192, kData = 208, kPush = 464, kStorage = 704, kTexture = 768, kSamplers = 800,
                   kImage = 864, kAttribute = 896, kTextureExtra = 912, kImageExtra = 944, kSize = 972;

// The words of one node of Golden() placed at GPU address `gpu`.
void ExpectGoldenNode(const uint8_t *node, uint64_t gpu, uint32_t shader_word)
{
    EXPECT_EQ(node[16], 9u);
    EXPECT_EQ(node[17], 0x13u) << "barrier, and bits 1 and 4 for the texture";
    uint16_t index = uint16_t(node[18] | node[19] << 8);
    EXPECT_EQ(index & 0xc000u, 0x4000u);
    EXPECT_EQ(Get64(node + 24), 0u);
    EXPECT_EQ(Get32(node + 64), 2u);
    const struct {
        uint32_t word, offset;
    } pointers[] = {{88, kTable},  {96, kTexture},    {104, kSamplers}, {112, kPush},    {128, kImage},
                    {144, kImage}, {136, kAttribute}, {152, kAttribute}, {176, kStorage}};
    for (const auto &p : pointers)
        EXPECT_EQ(Get64(node + p.word), gpu + p.offset) << "word " << p.word;
    EXPECT_EQ(Get64(node + 120), uint64_t(shader_word));
    EXPECT_EQ(Get64(node + kTable), 15u | ((gpu + kData) >> 4) << 12) << "16 units less 1, address >> 4";
    // Thread storage: tls_size 40 is 3 units, shift = bit length of 2; no work-group storage.
    EXPECT_EQ(Get32(node + kStorage) & 0x1fu, 2u);
    EXPECT_EQ(Get32(node + kStorage + 4), 31u);
    EXPECT_NE(Get64(node + kStorage + 8), 0u);
    EXPECT_EQ(Get64(node + kStorage + 16), 0u);
    // The declared sampler at index 1: wrap 8 on s, t and r, linear filter, unnormalised.
    const uint8_t sampler[32] = {1, 0x88, 0x08, 0xc0};
    EXPECT_EQ(memcmp(node + kSamplers + 32, sampler, 32), 0);
    // Table addresses at their main places (uniform data + address) and register copies (push block + address).
    const struct {
        uint32_t address;
        uint64_t value;
    } tables[] = {{156, gpu + kTextureExtra}, {160, gpu + kImageExtra}, {164, gpu + kSamplers}};
    for (const auto &t : tables) {
        EXPECT_EQ(Get32(node + kData + t.address), uint32_t(t.value)) << t.address;
        EXPECT_EQ(Get32(node + kPush + t.address), uint32_t(t.value)) << t.address;
    }
}

TEST_F(JobTemplates, FirstNodeAndSpareGoldenBytes)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    zcl_job_template *t = binary->job_template;
    ASSERT_NE(t, nullptr);
    const zcl_job_layout *layout = t->layout;
    EXPECT_EQ(layout->size, kSize);
    EXPECT_EQ(layout->push_words, 24u);
    ASSERT_EQ(t->pool_count, 2u) << "the first descriptor and its spare";
    zcl_job_descriptor *spare = t->pool, *first = t->pool->pool_next;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->first, t->first_node);
    uint32_t shader_word = uint32_t(binary->program->descriptor_memory.address);
    EXPECT_NE(shader_word, 0u);
    uint64_t first_gpu = zcl_job_node_gpu_address(first->first), spare_gpu = zcl_job_node_gpu_address(spare->first);
    EXPECT_NE(first_gpu, spare_gpu);
    {
        SCOPED_TRACE("first");
        ExpectGoldenNode(first->first, first_gpu, shader_word);
    }
    {
        SCOPED_TRACE("spare");
        ExpectGoldenNode(spare->first, spare_gpu, shader_word);
    }
    EXPECT_NE(Get32(first->first + 16) >> 16, Get32(spare->first + 16) >> 16) << "distinct job indices";
    EXPECT_NE(Get64(first->first + kStorage + 8), Get64(spare->first + kStorage + 8)) << "storage of its own";
    EXPECT_EQ(first_gpu % 64, 0u);
    // The GPU sees the node at the address its pointers name once it is written back.
    zcl_job_descriptor_sync(spare);
    std::vector<uint8_t> seen(kSize);
    ASSERT_EQ(plat_model_gpu_read(spare_gpu, seen.data(), seen.size()), 0);
    EXPECT_EQ(memcmp(seen.data(), spare->first, kSize), 0);
}

// Node layouts over binding mixes (no uniform buffer; the push block holds at least nof_rmu 8 words).
TEST_F(JobTemplates, LayoutOverBindingMixes)
{
    struct Case {
        const char *name;
        void (*make)(Kernel &);
        uint32_t push, storage, textures, samplers, images, attributes, texture_extras, image_extras, size;
    };
    const Case cases[] = {
        {"one_int", [](Kernel &k) { k.value("n", clpomtest::intType()); }, 192, 256, 0, 0, 0, 0, 0, 0, 304},
        {"image_pair", [](Kernel &k) { k.readImage("rw", 63); }, 192, 256, 0, 0, 320, 384, 0, 400, 456},
        {"textures_and_sampler",
         [](Kernel &k) {
             k.readImage("t0");
             k.readImage("t1");
             k.sampler("s");
         },
         192, 256, 320, 384, 0, 0, 416, 0, 472},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        kernels.clear();
        program = nullptr;
        context = nullptr;
        Kernel k;
        k.name = c.name;
        c.make(k);
        k.code(16);
        zcl_kernel_binary *binary = Load(k);
        ASSERT_NE(binary, nullptr);
        const zcl_job_layout *l = binary->job_template->layout;
        EXPECT_EQ(l->uniform_buffer_table, 0u);
        EXPECT_EQ(l->uniform_data, 0u);
        EXPECT_EQ(l->push_uniforms, c.push);
        EXPECT_EQ(l->thread_storage, c.storage);
        EXPECT_EQ(l->textures, c.textures);
        EXPECT_EQ(l->samplers, c.samplers);
        EXPECT_EQ(l->images, c.images);
        EXPECT_EQ(l->attributes, c.attributes);
        EXPECT_EQ(l->texture_extras, c.texture_extras);
        EXPECT_EQ(l->image_extras, c.image_extras);
        EXPECT_EQ(l->size, c.size);
        const uint8_t *node = binary->job_template->first_node;
        uint64_t gpu = zcl_job_node_gpu_address(node);
        EXPECT_EQ(Get64(node + 88), 0u) << "no uniform-buffer table";
        EXPECT_EQ(Get64(node + 96), c.textures ? gpu + c.textures : 0);
        EXPECT_EQ(Get64(node + 128), c.images ? gpu + c.images : 0);
        EXPECT_EQ(node[17], c.textures ? 0x13u : 0x01u);
    }
}

// Work-group storage sizes: the smallest (2b + 1) x 2^(s - 1) not below the size.
TEST(JobStorage, WorkGroupStorageEncoding)
{
    const struct {
        uint64_t size;
        uint32_t base, scale;
        uint64_t encoded;
    } cases[] = {
        {0, 0, 0, 0},       {1, 0, 1, 1},         {3, 1, 1, 3},      {128, 0, 8, 128},  {129, 2, 6, 160},
        {384, 1, 8, 384},   {640, 2, 8, 640},     {896, 3, 8, 896},  {1000, 0, 11, 1024},
        {0xffffffffull, 2, 31, 0x140000000ull}, {0x180000001ull, 3, 31, 0x1c0000000ull},
    };
    for (const auto &c : cases) {
        uint32_t base = 9, scale = 9;
        uint64_t encoded = 9;
        ASSERT_EQ(zcl_work_group_storage_encode(c.size, &base, &scale, &encoded), ZCL_STATUS_OK) << c.size;
        EXPECT_EQ(base, c.base) << c.size;
        EXPECT_EQ(scale, c.scale) << c.size;
        EXPECT_EQ(encoded, c.encoded) << c.size;
    }
    uint32_t base = 0, scale = 0;
    uint64_t encoded = 0;
    EXPECT_EQ(zcl_work_group_storage_encode(0x1c0000001ull, &base, &scale, &encoded), ZCL_STATUS_OUT_OF_GPU_MEMORY);
}

// Thread storage of a kernel with declared local memory: 1 byte is 128 bytes of storage (base 0, scale 8), with
// instance shift bit length of (255 / 128 + 1) = 2 for 256 threads; a kernel without a stack has no per-thread
// storage.
TEST_F(JobTemplates, ThreadStorageWords)
{
    Kernel k;
    k.name = "with_local";
    k.value("n", clpomtest::intType());
    k.workgroupLocalSize = 1;
    k.code(16);
    k.executables[0].fsha.tls_size = 0;
    zcl_kernel_binary *binary = Load(k);
    ASSERT_NE(binary, nullptr);
    const zcl_job_template *t = binary->job_template;
    ASSERT_EQ(State()->cctx->base.gpu_props.max_threads, 256u);
    const uint8_t *tsd = t->first_node + t->layout->thread_storage;
    EXPECT_EQ(Get32(tsd) & 0x1fu, 0u);
    EXPECT_EQ(Get32(tsd + 4), 2u | 0u << 5 | 8u << 8);
    EXPECT_EQ(Get64(tsd + 8), 0u) << "no stack";
    EXPECT_NE(Get64(tsd + 16), 0u);
    uint64_t cores = 64 - __builtin_clzll(State()->cctx->base.gpu_props.shader_present);
    EXPECT_EQ(t->group_storage_size, (cores << 2) * 128);
    EXPECT_EQ(t->thread_storage_size, 0u);
}

// Declared samplers from their flag words: address mode, filter and coordinates.
TEST_F(JobTemplates, DeclaredSamplers)
{
    Kernel k;
    k.name = "declared";
    const uint32_t flags[] = {0x20, 0x10, 0x80, 0x08 | 0x01, 0x40, 0x00};
    for (uint32_t i = 0; i < 6; ++i) {
        clpomtest::Symbol s{"s" + std::to_string(i), clpomtest::opaqueType(14), i};
        s.hasInitialValues = true;
        s.initialValues = {flags[i]};
        k.samplers.push_back(s);
    }
    k.code(16);
    zcl_kernel_binary *binary = Load(k);
    ASSERT_NE(binary, nullptr);
    const zcl_job_template *t = binary->job_template;
    ASSERT_EQ(t->layout->sampler_count, 6u);
    const uint8_t expected[6][4] = {
        {1, 0x88, 0x08, 0xc0},        // repeat, linear
        {1, 0x99, 0x09, 0xc1},        // clamp to edge: byte 3 bit 0
        {1, 0xbb, 0x0b, 0x18},        // no mode: wrap 11; nearest: bits 3 and 4
        {1, 0xbb, 0x0b, 0xc2},        // clamp, normalised coordinates
        {1, 0xcc, 0x0c, 0xc0},        // mirrored repeat
        {1, 0xbb, 0x0b, 0xc0},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        uint8_t bytes[32] = {};
        memcpy(bytes, expected[i], 4);
        EXPECT_EQ(memcmp(t->first_node + t->layout->samplers + 32 * i, bytes, 32), 0) << i;
    }
}

// A second node appended to the head descriptor's chain, as a split launch makes them; removed before the
// template goes.
struct ExtraNode {
    ExtraNode(zcl_device_context *state, zcl_job_descriptor *head) : head(head)
    {
        EXPECT_EQ(zcl_job_node_alloc(state, head->layout->size, &node), ZCL_STATUS_OK);
        memcpy(node, head->first, head->layout->size);
        zcl_job_node_record_of(head->first)->next = node;
    }
    ~ExtraNode()
    {
        zcl_job_node_record_of(head->first)->next = nullptr;
        zcl_job_node_free(node);
    }
    zcl_job_descriptor *head;
    uint8_t *node = nullptr;
};

// Argument writes: values reach the main place and every register copy of every node of the head descriptor and
// stay there; samplers and textures go into the first node only; a null buffer is a zero address; the other
// descriptor of the pool is not written.
TEST_F(JobTemplates, ArgumentWritesReachEveryNode)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    cl_kernel kernel = kernels[0];
    zcl_job_template *t = binary->job_template;
    zcl_job_descriptor *head = t->pool, *other = head->pool_next;
    // Bytes the writes must replace.
    for (uint8_t *node : {head->first, other->first}) {
        memset(node + kData, 0xee, 24);
        memset(node + kPush, 0xee, 24);
    }
    ExtraNode extra(State(), head);
    ASSERT_NE(extra.node, nullptr);
    const float a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const cl_int n = 0x12345678;
    cl_int error = 1;
    cl_sampler sampler = clCreateSampler(context, CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof a, a), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof(cl_mem), nullptr), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 2, sizeof n, &n), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 3, sizeof sampler, &sampler), CL_SUCCESS);
    const uint8_t texture[32] = {0x51, 0x52, 0x53, 0x54, 0x55};
    zcl_write_texture(t, 4, texture, nullptr);
    const uint32_t zero = 0;
    for (uint8_t *node : {head->first, extra.node}) {
        for (uint32_t base : {kData, kPush}) {
            EXPECT_EQ(memcmp(node + base, a, 16), 0) << base;
            EXPECT_EQ(memcmp(node + base + 16, &zero, 4), 0) << "null buffer at " << base;
            EXPECT_EQ(memcmp(node + base + 20, &n, 4), 0) << base;
        }
    }
    // Clamp to edge: wrap 9 and byte 3 bit 0; normalised coordinates, linear.
    const uint8_t descriptor[32] = {1, 0x99, 0x09, 0xc3};
    EXPECT_EQ(memcmp(head->first + kSamplers, descriptor, 32), 0);
    EXPECT_EQ(memcmp(head->first + kTexture, texture, 32), 0);
    uint8_t nothing[32] = {};
    EXPECT_EQ(memcmp(extra.node + kSamplers, nothing, 32), 0) << "descriptors in the first node only";
    EXPECT_EQ(memcmp(extra.node + kTexture, nothing, 32), 0);
    EXPECT_EQ(other->first[kData], 0xeeu) << "only the head descriptor is written";
    // A later write leaves the others in place.
    const cl_int m = 7;
    ASSERT_EQ(clSetKernelArg(kernel, 2, sizeof m, &m), CL_SUCCESS);
    EXPECT_EQ(memcmp(head->first + kData, a, 16), 0);
    EXPECT_EQ(memcmp(head->first + kPush + 20, &m, 4), 0);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
}

// __local arguments: every offset written at its location when a size changes (base 128, sizes rounded to 128).
TEST_F(JobTemplates, LocalOffsetsAtTheirLocations)
{
    Kernel k;
    k.name = "locals";
    k.pointer("l0", 2);
    k.pointer("l1", 2);
    k.uniformBufferSizes = {16};
    k.code(16);
    zcl_kernel_binary *binary = Load(k);
    ASSERT_NE(binary, nullptr);
    cl_kernel kernel = kernels[0];
    ASSERT_EQ(clSetKernelArg(kernel, 0, 1, nullptr), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, 200, nullptr), CL_SUCCESS);
    const zcl_job_template *t = binary->job_template;
    const uint8_t *node = t->pool->first;
    const zcl_job_layout *l = t->layout;
    EXPECT_EQ(Get32(node + l->uniform_data), 128u);
    EXPECT_EQ(Get32(node + l->uniform_data + 4), 256u);
    EXPECT_EQ(Get32(node + l->push_uniforms), 128u);
    EXPECT_EQ(Get32(node + l->push_uniforms + 4), 256u);
    EXPECT_EQ(binary->local_total, 512u);
    ASSERT_EQ(clSetKernelArg(kernel, 0, 129, nullptr), CL_SUCCESS);
    EXPECT_EQ(Get32(node + l->uniform_data + 4), 384u) << "the second moves behind the larger first";
}

// copy_args by class: values, buffer addresses and samplers are written into the variant's template; read
// images give their texture descriptor, write images their attribute descriptor with the variant's own low 10
// bits; __local arguments and arguments without the argument flag are left.
TEST_F(JobTemplates, CopyArgsPerClass)
{
    Kernel k = Golden();
    k.pointer("l", 2);
    k.value("inactive", clpomtest::intType());
    for (size_t i = 0; i + 1 < k.parameters.size(); ++i)
        k.parameters[i].flags = 1;
    zcl_kernel_binary *main = Load(k);
    ASSERT_NE(main, nullptr);
    cl_kernel kernel = kernels[0];
    Kernel other = k;
    other.code(48);
    const std::vector<uint8_t> bytes = clpomtest::write(other);
    clcc_binary_desc desc = {uint32_t(bytes.size()), bytes.data(), nullptr, nullptr};
    zcl_kernel_binary *variant = nullptr;
    ASSERT_EQ(zcl_kernel_binary_get_variant(State(), main, &desc, &variant), ZCL_STATUS_OK);
    ASSERT_NE(variant, main);
    const float a[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    const cl_int n = 99, inactive = 0x55;
    cl_int error = 1;
    cl_sampler sampler = clCreateSampler(context, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof a, a), CL_SUCCESS);
    ASSERT_EQ(zcl_device_kernel_set_arg_buffer(main, 1, 0x12345000, 4096, 0x10), ZCL_STATUS_OK);
    ASSERT_EQ(clSetKernelArg(kernel, 2, sizeof n, &n), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 3, sizeof sampler, &sampler), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 6, 64, nullptr), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 7, sizeof inactive, &inactive), CL_SUCCESS);
    auto *read = static_cast<zcl_image_record *>(main->slots[4].record);
    auto *write = static_cast<zcl_image_record *>(main->slots[5].record);
    memset(read->texture_descriptor, 0x31, 32);
    memset(read->properties, 0x32, 28);
    memset(write->attribute_descriptor, 0xff, 32);
    auto *own = static_cast<zcl_image_record *>(variant->slots[5].record);
    own->attribute_descriptor[0] = 0x05;
    own->attribute_descriptor[1] = 0x01;
    zcl_kernel_binary_copy_args(main, variant);
    const zcl_job_template *t = variant->job_template;
    const uint8_t *node = t->pool->first;
    const zcl_binding_entry *entries = t->bindings->entries;
    EXPECT_EQ(memcmp(node + entries[0].places[0], a, 16), 0);
    EXPECT_EQ(memcmp(node + entries[0].copies[0].destination, a, 16), 0);
    EXPECT_EQ(Get32(node + entries[1].places[0]), 0x12345010u) << "backing address + offset";
    EXPECT_EQ(Get32(node + entries[2].places[0]), uint32_t(n));
    const uint8_t repeat_nearest[32] = {1, 0x88, 0x08, 0x1a};
    EXPECT_EQ(memcmp(node + entries[3].places[0], repeat_nearest, 32), 0);
    uint8_t texture[32], properties[28];
    memset(texture, 0x31, 32);
    memset(properties, 0x32, 28);
    EXPECT_EQ(memcmp(node + entries[4].places[0], texture, 32), 0);
    EXPECT_EQ(memcmp(node + entries[4].places[1], properties, 28), 0);
    uint8_t attribute[32];
    memset(attribute, 0xff, 32);
    attribute[0] = 0x05;
    attribute[1] = 0xfd;
    EXPECT_EQ(memcmp(node + entries[5].places[0], attribute, 32), 0) << "low 10 bits the variant's own";
    EXPECT_EQ(Get32(node + entries[6].places[0]), 0u) << "__local offsets are the variant's own layout";
    EXPECT_EQ(Get32(node + entries[7].places[0]), 0u) << "no argument flag";
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
}

// Slot 21 on real images: a write image gets the attribute descriptor of its plane 0 and the property record, a
// read image its texture descriptor (the image instance's) and the property record.
TEST_F(JobTemplates, ImageArgumentsAttributeDescriptorAndProperties)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    cl_int error = 1;
    cl_mem written = CreateImage2D(context, CL_MEM_WRITE_ONLY, 20, 8, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem read = CreateImage2D(context, CL_MEM_READ_ONLY, 20, 8, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernels[0], 5, sizeof written, &written), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernels[0], 4, sizeof read, &read), CL_SUCCESS);
    auto *w = reinterpret_cast<zcl_mem *>(written);
    auto *r = reinterpret_cast<zcl_mem *>(read);
    uint32_t kind = 0;
    zcl_backing *wb = zcl_mem_get_backing(w, &zcl_the_device, &kind);
    zcl_backing *rb = zcl_mem_get_backing(r, &zcl_the_device, &kind);
    ASSERT_TRUE(wb && wb->surface);
    ASSERT_TRUE(rb && rb->surface && rb->image);
    ASSERT_EQ(zcl_device_kernel_set_arg_image(binary, 5, w, wb), ZCL_STATUS_OK);
    ASSERT_EQ(zcl_device_kernel_set_arg_image(binary, 4, r, rb), ZCL_STATUS_OK);
    EXPECT_EQ(zcl_device_kernel_set_arg_image(binary, 0, w, wb), ZCL_STATUS_OK) << "not an image: left";
    EXPECT_EQ(zcl_device_kernel_set_arg_image(binary, 5, w, nullptr), ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE);
    const uint8_t *node = binary->job_template->pool->first;
    // The attribute descriptor, from the plane's own record.
    const cobj_surface_plane &plane = wb->surface->planes[0];
    uint64_t address = plane.allocation.gpu_va + plane.offset;
    uint8_t expected[32] = {};
    auto put32 = [&](uint32_t at, uint32_t v) { memcpy(expected + at, &v, 4); };
    auto put16 = [&](uint32_t at, uint16_t v) { memcpy(expected + at, &v, 2); };
    put32(0, (uint32_t(address) & ~0x3fu) | 5u);
    put32(4, uint32_t(address >> 32));
    put32(8, 4);
    put32(12, uint32_t(plane.size));
    put16(16, 0x20);
    put16(18, 19);
    put16(20, 7);
    put16(22, 0);
    put32(24, uint32_t(plane.row_stride));
    put32(28, uint32_t(plane.slice_stride));
    EXPECT_EQ(memcmp(node + kImage, expected, 32), 0);
    EXPECT_NE(Get32(node + kImage + 12), 0u);
    // Property records: 20, 8, the depth and array size of a 2D image as the image keeps them (1), CL_UNORM_INT8,
    // CL_RGBA, spare 0.
    const uint32_t properties[7] = {20, 8, 1, 1, CL_UNORM_INT8, CL_RGBA, 0};
    EXPECT_EQ(memcmp(node + kImageExtra, properties, 28), 0);
    EXPECT_EQ(memcmp(node + kTextureExtra, properties, 28), 0);
    EXPECT_EQ(memcmp(node + kTexture, &rb->image->descriptor, 32), 0);
    EXPECT_EQ(node[kTexture] & 0xfu, 2u) << "an image descriptor of type 2";
    EXPECT_EQ(clReleaseMemObject(written), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(read), CL_SUCCESS);
}

// ---- Jobs of a launch -----------------------------------------------------------------------------------------

clcc_launch_desc Launch(std::vector<uint32_t> global, std::vector<uint32_t> local, std::vector<uint32_t> offset = {})
{
    clcc_launch_desc launch = {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, uint32_t(global.size())};
    for (size_t d = 0; d < global.size(); ++d) {
        launch.global_size[d] = global[d];
        launch.local_size[d] = local[d];
        launch.global_offset[d] = d < offset.size() ? offset[d] : 0;
    }
    return launch;
}

std::vector<uint8_t *> Chain(const zcl_job_descriptor *d)
{
    std::vector<uint8_t *> nodes;
    for (uint8_t *node = d->first; node; node = zcl_job_node_record_of(node)->next)
        nodes.push_back(node);
    return nodes;
}

// Golden() keeps implicit uniform i at uniform address 32 + 16 i for i below 7, then 144, 148, 152.
uint32_t ImplicitWord(const uint8_t *node, uint32_t implicit, uint32_t word)
{
    uint32_t address = implicit < 7 ? 32 + 16 * implicit : 144 + 4 * (implicit - 7);
    return Get32(node + kData + address + 4 * word);
}

// Local (8, 4, 1) and counts (3, 2, 1): the invocation words as the packing rules give them, the task split for
// the model's task limit 3, divisor 10 and 256 threads, and implicit uniforms 0 to 9.
TEST_F(JobTemplates, InvocationWordsOfOneJob)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    const base_gpu_props &props = State()->cctx->base.gpu_props;
    ASSERT_EQ(props.max_task_queue, 3u);
    ASSERT_EQ(props.max_thread_group_split, 10u);
    ASSERT_EQ(props.max_threads, 256u);
    zcl_job_template *t = binary->job_template;
    clcc_launch_desc launch = Launch({24, 8}, {8, 4}, {5, 6});
    zcl_job_descriptor *d = nullptr;
    ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &launch, &d), ZCL_STATUS_OK);
    ASSERT_EQ(d->node_count, 1u);
    const uint8_t *node = d->first;
    EXPECT_EQ(Get32(node + 32), 0xDFu);
    EXPECT_EQ(Get32(node + 36) & 0xffffu, 0x14A3u);
    EXPECT_EQ(Get32(node + 38) & 0x0fffu, 0x207u);
    gpu_job_dimensions extent;
    gpu_job_get_invocation_extent(node, &extent);
    EXPECT_EQ(extent.width, 24u);
    EXPECT_EQ(extent.height, 8u);
    EXPECT_EQ(extent.depth, 1u);
    // Splits 5 down to 2 give tasks of 32, 16, 8 and 4 invocations; split 1 gives 2, within the limit. Bits 26-31
    // at 40: 1 + 31 less the leading zeros of ceil(256 / (10 x 2)) - 1 = 12, that is 32 - 28.
    EXPECT_EQ(Get32(node + 38) >> 12 & 0xfu, 1u);
    EXPECT_EQ(Get32(node + 40) >> 26, 4u);
    const uint32_t expected[7][3] = {{5, 6, 0}, {0, 0, 0}, {5, 6, 0}, {24, 8, 1}, {8, 4, 1}, {8, 4, 1}, {3, 2, 1}};
    for (uint32_t i = 0; i < 7; ++i) {
        for (uint32_t w = 0; w < 3; ++w)
            EXPECT_EQ(ImplicitWord(node, i, w), expected[i][w]) << i << " " << w;
        EXPECT_EQ(ImplicitWord(node, i, 3), 1u) << "the fourth word of " << i;
    }
    EXPECT_EQ(ImplicitWord(node, 7, 0), 2u) << "work dimension";
    EXPECT_EQ(ImplicitWord(node, 8, 0), 0u) << "no local memory";
    EXPECT_EQ(ImplicitWord(node, 9, 0), 48u) << "3 stack units of 16 bytes";
    EXPECT_EQ(Get32(node + kPush + 80), 24u) << "the register copy of the global size";
    EXPECT_EQ(t->pool_count, 1u) << "the spare waits while the launch holds its descriptor";
    zcl_job_record record = {};
    record.descriptor = d;
    zcl_device_kernel_release_job(&record);
    EXPECT_EQ(t->pool_count, 2u);
}

// Work-items of every job, from its offset uniform and its invocation extent, each covered once.
void ExpectCoverage(const zcl_job_descriptor *d, const clcc_launch_desc &launch)
{
    const uint32_t gx = launch.global_size[0], gy = launch.global_size[1], gz = launch.global_size[2];
    std::vector<int> seen(size_t(gx) * gy * gz, 0);
    for (const uint8_t *node : Chain(d)) {
        gpu_job_dimensions extent;
        gpu_job_get_invocation_extent(node, &extent);
        uint32_t start[3];
        for (uint32_t w = 0; w < 3; ++w)
            start[w] = ImplicitWord(node, 0, w) - launch.global_offset[w];
        for (uint32_t z = 0; z < extent.depth; ++z)
            for (uint32_t y = 0; y < extent.height; ++y)
                for (uint32_t x = 0; x < extent.width; ++x) {
                    uint64_t px = start[0] + x, py = start[1] + y, pz = start[2] + z;
                    ASSERT_TRUE(px < gx && py < gy && pz < gz) << px << " " << py << " " << pz;
                    ++seen[(pz * gy + py) * gx + px];
                }
    }
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], 1) << "work-item " << i;
}

// Non-uniform ranges: each dimension with a remainder gives it its own jobs, up to eight; sizes that need more than
// 32 bits are cut into chunks; every work-item is covered once, offsets included.
TEST_F(JobTemplates, SplitRangesCoverEveryWorkItemOnce)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    zcl_job_template *t = binary->job_template;
    struct Case {
        clcc_launch_desc launch;
        uint32_t jobs;
    };
    const Case cases[] = {
        {Launch({64}, {16}), 1},
        {Launch({10}, {4}, {3}), 2},
        {Launch({10, 5}, {4, 2}), 4},
        {Launch({10, 5, 3}, {4, 2, 2}, {1, 2, 3}), 8},
        {Launch({3, 3}, {4, 4}), 1},
        {Launch({6, 6, 6}, {4, 4, 4}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.jobs);
        zcl_job_descriptor *d = nullptr;
        ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &c.launch, &d), ZCL_STATUS_OK);
        EXPECT_EQ(d->node_count, c.jobs);
        std::vector<uint8_t *> nodes = Chain(d);
        EXPECT_EQ(nodes.size(), c.jobs);
        for (size_t i = 0; i < nodes.size(); ++i) {
            uint64_t next = Get64(nodes[i] + 24);
            EXPECT_EQ(next, i + 1 < nodes.size() ? zcl_job_node_gpu_address(nodes[i + 1]) : 0u) << i;
            EXPECT_EQ(nodes[i][16], 9u);
        }
        ExpectCoverage(d, c.launch);
        zcl_job_record record = {};
        record.descriptor = d;
        zcl_device_kernel_release_job(&record);
    }
    // 2^21 x 2^12 work-groups of one need 33 bits: the y rows go in two chunks of 2^11.
    clcc_launch_desc wide = Launch({1u << 21, 1u << 12}, {1, 1});
    zcl_job_descriptor *d = nullptr;
    ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &wide, &d), ZCL_STATUS_OK);
    ASSERT_EQ(d->node_count, 2u);
    std::vector<uint8_t *> nodes = Chain(d);
    EXPECT_EQ(ImplicitWord(nodes[1], 0, 1), 1u << 11);
    gpu_job_dimensions extent;
    gpu_job_get_invocation_extent(nodes[1], &extent);
    EXPECT_EQ(extent.width, 1u << 21);
    EXPECT_EQ(extent.height, 1u << 11);
    zcl_job_record record = {};
    record.descriptor = d;
    zcl_device_kernel_release_job(&record);
    // (2^32 - 1)^3 work-items in groups of one ask for far more jobs than a chain holds: refused before anything
    // is made.
    uint32_t pool = t->pool_count;
    clcc_launch_desc huge = Launch({0xffffffffu, 0xffffffffu, 0xffffffffu}, {1, 1, 1});
    EXPECT_EQ(zcl_job_descriptor_prepare(t, binary, &huge, &d), ZCL_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(t->pool_count, pool);
}

// Sequential launches: two descriptors per template after each, argument values kept from launch to launch, and a
// value set between launches in the next launch's descriptor.
TEST_F(JobTemplates, ValuesPersistOverSequentialLaunches)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    zcl_job_template *t = binary->job_template;
    cl_kernel kernel = kernels[0];
    clcc_launch_desc launch = Launch({16}, {4});
    for (cl_int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        if (n != 3)
            ASSERT_EQ(clSetKernelArg(kernel, 2, sizeof n, &n), CL_SUCCESS);
        cl_int expected = n == 3 ? 2 : n;
        zcl_job_descriptor *d = nullptr;
        ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &launch, &d), ZCL_STATUS_OK);
        EXPECT_EQ(Get32(d->first + kData + 20), uint32_t(expected));
        EXPECT_EQ(Get32(d->first + kPush + 20), uint32_t(expected));
        EXPECT_EQ(Get32(t->pool->first + kData + 20), uint32_t(expected)) << "the spare is level with the launch";
        zcl_job_record record = {};
        record.descriptor = d;
        zcl_device_kernel_release_job(&record);
        EXPECT_EQ(t->pool_count, 2u);
        EXPECT_NE(t->pool, d) << "a returned descriptor goes behind the one the writers write";
    }
}

// Device operation 26's road after the local size: the job record in the command with the chain's ends and the
// device context's job word and byte; a protected launch fails cleanly at heap C, which has no memory here.
TEST_F(JobTemplates, JobRecordOfALaunch)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    zcl_kernel_device_info *info = reinterpret_cast<zcl_kernel *>(kernels[0])->device_info[0];
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    zcl_command *command = nullptr;
    ASSERT_EQ(zcl_command_alloc(ctx, &zcl_the_device, 0, &command), ZCL_STATUS_OK);
    clcc_launch_desc launch = Launch({10}, {4});
    ASSERT_EQ(zcl_build_kernel_job_launch(State(), command, info, &launch, &ctx->linear, 0), ZCL_STATUS_OK);
    auto *record = static_cast<zcl_job_record *>(command->job);
    ASSERT_NE(record, nullptr);
    zcl_job_descriptor *d = record->descriptor;
    ASSERT_EQ(d->node_count, 2u);
    EXPECT_EQ(record->job.first_job, uint32_t(zcl_job_node_gpu_address(d->first)));
    EXPECT_EQ(record->job.last_job, uint32_t(zcl_job_node_gpu_address(d->last)));
    EXPECT_EQ(record->job.core_requirements, uint32_t(ZCL_DEVICE_JOB_WORD));
    EXPECT_EQ(record->job.core_group, State()->job_byte);
    EXPECT_EQ(record->job_template, binary->job_template);
    EXPECT_EQ(record->job.metadata, nullptr);
    // The GPU reads the chain as written.
    uint8_t seen[64];
    ASSERT_EQ(plat_model_gpu_read(zcl_job_node_gpu_address(d->first), seen, sizeof seen), 0);
    EXPECT_EQ(memcmp(seen, d->first, sizeof seen), 0);
    zcl_device_kernel_release_job(record);
    EXPECT_EQ(Get64(d->last + 24), 0u);
    EXPECT_EQ(binary->job_template->pool_count, 2u);
    command->job = nullptr;
    uint32_t pool = binary->job_template->pool_count;
    EXPECT_EQ(zcl_build_kernel_job_launch(State(), command, info, &launch, &ctx->linear, 1),
              ZCL_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(command->job, nullptr);
    EXPECT_EQ(binary->job_template->pool_count, pool);
    cmem_hmem_linear_pin_delete(command->pin);
}

// The argument pass of a launch: a buffer's address with its sub-buffer origin, a null buffer 0 and the event
// buffer; the printf buffer only for printf kernels. The owner payload is left to the command's own job.
TEST_F(JobTemplates, BindArgumentsWritesAddresses)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    cl_kernel kernel = kernels[0];
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 4096, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_buffer_region region = {1024, 256};
    cl_mem sub = clCreateSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof sub, &sub), CL_SUCCESS);
    // Images are bound too; a launch whose image argument has no storage fails with status 9.
    cl_mem read = CreateImage2D(context, CL_MEM_READ_ONLY, 4, 4, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem written = CreateImage2D(context, CL_MEM_WRITE_ONLY, 4, 4, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    {
        zcl_command *unset = nullptr;
        ASSERT_EQ(zcl_command_alloc(ctx, &zcl_the_device, 0, &unset), ZCL_STATUS_OK);
        EXPECT_EQ(zcl_kernel_bind_arguments(reinterpret_cast<zcl_kernel *>(kernel), &zcl_the_device, unset, nullptr),
                  ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE);
        cmem_hmem_linear_pin_delete(unset->pin);
    }
    ASSERT_EQ(clSetKernelArg(kernel, 4, sizeof read, &read), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 5, sizeof written, &written), CL_SUCCESS);
    zcl_command *command = nullptr;
    ASSERT_EQ(zcl_command_alloc(ctx, &zcl_the_device, 0, &command), ZCL_STATUS_OK);
    auto *zkernel = reinterpret_cast<zcl_kernel *>(kernel);
    zcl_status status = zcl_kernel_bind_arguments(zkernel, &zcl_the_device, command, nullptr);
    if (!ctx->devices[0].event_buffer) {
        EXPECT_EQ(status, ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE) << "no event buffer";
    } else {
        ASSERT_EQ(status, ZCL_STATUS_OK);
        const uint8_t *node = binary->job_template->pool->first;
        zcl_backing *backing = zcl_mem_get_backing(reinterpret_cast<zcl_mem *>(buffer), &zcl_the_device, nullptr);
        ASSERT_NE(backing, nullptr);
        uint64_t base = backing->allocation.block ? backing->allocation.gpu_va : reinterpret_cast<uintptr_t>(backing->cpu);
        EXPECT_EQ(Get32(node + kData + 16), uint32_t(base + 1024));
        EXPECT_EQ(Get32(node + kPush + 16), uint32_t(base + 1024));
        EXPECT_EQ(Get32(node + kData + 188), 0u) << "no owner payload in the head descriptor launches share";
        EXPECT_NE(Get32(node + kData + 172), 0u) << "event buffer";
        EXPECT_EQ(Get32(node + kData + 168), 0u) << "no printf buffer for a kernel without printf";
        EXPECT_EQ(node[kTexture] & 0xfu, 2u) << "the read image's texture descriptor";
        EXPECT_EQ(Get32(node + kImage) & 0x3fu, 5u) << "the write image's attribute descriptor";
        ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof(cl_mem), nullptr), CL_SUCCESS);
        ASSERT_EQ(zcl_kernel_bind_arguments(zkernel, &zcl_the_device, command, nullptr), ZCL_STATUS_OK);
        EXPECT_EQ(Get32(node + kData + 16), 0u) << "a null buffer is address 0";
    }
    cmem_hmem_linear_pin_delete(command->pin);
    for (cl_mem m : {sub, buffer, read, written})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

// Each allocation of a launch failing in turn (split nodes, storage, the spare, the record) fails the launch and
// leaves the pool as it was, its head still holding the argument values.
TEST_F(JobTemplates, EveryLaunchFailurePointLeavesThePool)
{
    Kernel k = Golden();
    k.workgroupLocalSize = 200;
    zcl_kernel_binary *binary = Load(k);
    ASSERT_NE(binary, nullptr);
    const cl_int n = 77;
    ASSERT_EQ(clSetKernelArg(kernels[0], 2, sizeof n, &n), CL_SUCCESS);
    zcl_kernel_device_info *info = reinterpret_cast<zcl_kernel *>(kernels[0])->device_info[0];
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    zcl_job_template *t = binary->job_template;
    // Three jobs and more work-group storage than the template made.
    clcc_launch_desc launch = Launch({1000, 3}, {8, 2});
    uint64_t points = FailEachPointInTurn([&](uint64_t) {
        zcl_command *command = nullptr;
        if (zcl_command_alloc(ctx, &zcl_the_device, 0, &command) != ZCL_STATUS_OK)
            return false;
        zcl_status status = zcl_build_kernel_job_launch(State(), command, info, &launch, &ctx->linear, 0);
        EXPECT_EQ(t->pool_count, status == ZCL_STATUS_OK ? 1u : 2u);
        EXPECT_EQ(Get32(t->pool->first + kData + 20), uint32_t(n));
        if (status == ZCL_STATUS_OK)
            zcl_device_kernel_release_job(command->job);
        cmem_hmem_linear_pin_delete(command->pin);
        EXPECT_EQ(t->pool_count, 2u);
        return status == ZCL_STATUS_OK;
    });
    EXPECT_GT(points, 3u);
}

// Argument writes and launches of one template from several threads: the template's mutex keeps every descriptor
// whole; afterwards the pool holds two descriptors and the head the last value.
TEST_F(JobTemplates, WritesAndLaunchesFromThreads)
{
    zcl_kernel_binary *binary = Load(Golden());
    ASSERT_NE(binary, nullptr);
    zcl_job_template *t = binary->job_template;
    cl_kernel kernel = kernels[0];
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (cl_int n = 0; n < 200; ++n)
            EXPECT_EQ(clSetKernelArg(kernel, 2, sizeof n, &n), CL_SUCCESS);
    });
    for (int worker = 0; worker < 3; ++worker)
        threads.emplace_back([&, worker] {
            clcc_launch_desc launch = Launch({uint32_t(16 + worker)}, {4});
            for (int i = 0; i < 50; ++i) {
                zcl_job_descriptor *d = nullptr;
                ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &launch, &d), ZCL_STATUS_OK);
                zcl_job_record record = {};
                record.descriptor = d;
                zcl_device_kernel_release_job(&record);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_GE(t->pool_count, 2u);
    clcc_launch_desc launch = Launch({16}, {4});
    zcl_job_descriptor *d = nullptr;
    ASSERT_EQ(zcl_job_descriptor_prepare(t, binary, &launch, &d), ZCL_STATUS_OK);
    EXPECT_EQ(Get32(d->first + kData + 20), 199u);
    zcl_job_record record = {};
    record.descriptor = d;
    zcl_device_kernel_release_job(&record);
}

// A kernel the compiler generates from source: its template binds its arguments and the implicit uniforms it
// reads, and a launch through the compiler's variant choice builds its job record.
TEST_F(JobTemplates, SourceBuiltKernelLaunches)
{
    cl_int error = 1;
    context = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const char *source = "kernel void k(global int *p, int n) { p[get_global_id(0)] = n; }";
    program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    ASSERT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = clCreateKernel(program, "k", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    kernels.push_back(kernel);
    zcl_kernel_device_info *info = reinterpret_cast<zcl_kernel *>(kernel)->device_info[0];
    zcl_kernel_binary *binary = info->main;
    zcl_job_template *t = binary->job_template;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->bindings->binding_count, 2u);
    const zcl_binding_entry &n_entry = t->bindings->entries[1];
    ASSERT_TRUE(n_entry.present) << "the int argument has its places";
    const cl_int n = 0x5a5a;
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof n, &n), CL_SUCCESS);
    const uint8_t *node = t->pool->first;
    if (n_entry.places[0] != ZCL_NO_PLACE)
        EXPECT_EQ(Get32(node + n_entry.places[0]), uint32_t(n));
    for (uint32_t c = 0; c < n_entry.copy_count; ++c)
        EXPECT_EQ(Get32(node + n_entry.copies[c].destination - n_entry.copies[c].source), uint32_t(n)) << c;
    EXPECT_TRUE(n_entry.places[0] != ZCL_NO_PLACE || n_entry.copy_count > 0) << "the value lands somewhere";
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    zcl_command *command = nullptr;
    ASSERT_EQ(zcl_command_alloc(ctx, &zcl_the_device, 0, &command), ZCL_STATUS_OK);
    clcc_launch_desc launch = Launch({64}, {16});
    ASSERT_EQ(zcl_build_kernel_job_launch(State(), command, info, &launch, &ctx->linear, 0), ZCL_STATUS_OK);
    auto *record = static_cast<zcl_job_record *>(command->job);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->descriptor->node_count, 1u);
    EXPECT_EQ(Get32(record->descriptor->first + 120), uint32_t(binary->program->descriptor_memory.address));
    gpu_job_dimensions extent;
    gpu_job_get_invocation_extent(record->descriptor->first, &extent);
    EXPECT_EQ(extent.width, 64u);
    zcl_device_kernel_release_job(record);
    cmem_hmem_linear_pin_delete(command->pin);
}

} // namespace
