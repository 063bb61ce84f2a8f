// Linking a kernel binary and releasing its program, against the container reader alone on the same bytes, for
// kernels of 4, 32 and 256 arguments (each with the 19 implicit uniforms and 256 bytes of code). The link reads
// the container too; the rest of its time is loading symbols, locations, the upload and the descriptor. Both
// should grow linearly with the arguments, and the link should stay within 3 times the read.
#include <map>

#include "clpom_fixture.h"
#include "clpom_program.h"
#include "vesk_bench_model.h"
#include "vesk_bench_ratio.h"

namespace {

const std::vector<uint8_t> &kernelBytes(int arguments)
{
    static std::map<int, std::vector<uint8_t>> bytes;
    auto found = bytes.find(arguments);
    if (found == bytes.end())
        found = bytes.emplace(arguments, clpomtest::write(clpomtest::kernelWithArguments(uint32_t(arguments)))).first;
    return found->second;
}

void BM_LinkAndRelease(benchmark::State &state)
{
    cctx_context *ctx = vesk_bench::ModelContext();
    const std::vector<uint8_t> &bytes = kernelBytes(int(state.range(0)));
    vesk_bench::KernelCallCounter calls(state);
    for (auto _ : state) {
        clpom_program *program = nullptr;
        if (clpom_linker_link_program(ctx, &program, bytes.data(), nullptr, uint32_t(bytes.size())) != 0)
            state.SkipWithError("link failed");
        clpom_program_release(program);
    }
    state.counters["binary_bytes"] = double(bytes.size());
}

void *linearAlloc(void *ctx, size_t size)
{
    return cmem_hmem_linear_alloc(&static_cast<cctx_context *>(ctx)->opencl.linear, uint32_t(size), 3);
}

// What the link does to read the container: the reader into the linear allocator under a pin.
void BM_ReadOnly(benchmark::State &state)
{
    cctx_context *ctx = vesk_bench::ModelContext();
    const std::vector<uint8_t> &bytes = kernelBytes(int(state.range(0)));
    for (auto _ : state) {
        cmem_hmem_linear_pin *pin = cmem_hmem_linear_pin_new(&ctx->opencl.linear);
        cmpbe_chunk_reader reader;
        cmpbe_chunk_reader_init(&reader, linearAlloc, nullptr, nullptr, bytes.data(), uint32_t(bytes.size()));
        reader.user_data = ctx;
        cmpbe_chunk_QVB2 *root = nullptr;
        if (!pin || cmpbe_chunk_read_QVB2(&reader, &root) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(root);
        cmem_hmem_linear_pin_delete(pin);
    }
    state.counters["binary_bytes"] = double(bytes.size());
}

BENCHMARK(BM_LinkAndRelease)->Arg(4)->Arg(32)->Arg(256);
BENCHMARK(BM_ReadOnly)->Arg(4)->Arg(32)->Arg(256);

} // namespace

int main(int argc, char **argv)
{
    vesk_bench::KeepFreedPages();
    return vesk_bench::RunAndPrintRatios(argc, argv, "Link and release against the QVB2 reader alone",
                                         {{"link+release/read", "BM_LinkAndRelease", "BM_ReadOnly"}});
}
