// The fake compiler: every entry answers from the FakeCompiler that is installed.
#include "zcl_fake_compiler.h"

#include <cstring>

namespace zcltest {

namespace {

// Answers a table of compiler calls from an in-memory list of kernels. Constructing a FakeCompiler
// fills in missing kernel binaries, publishes the object through this pointer and swaps the table
// in; destroying it puts the previous table back. Most entries read this pointer unchecked, so
// they may run only while a FakeCompiler is installed. Handles are plain casts: a clcc_compiler is
// a heap-allocated Object, a clcc_kernel points at a FakeKernel in the list.
FakeCompiler *installed = nullptr;

// A compiler object: whether it holds a program.
struct Object {
    bool built = false;
};

Object *object(clcc_compiler compiler)
{
    return reinterpret_cast<Object *>(compiler);
}

const FakeKernel *find(const char *name)
{
    // If two kernels share a name, the first one wins.
    for (const FakeKernel &kernel : installed->kernels)
        if (kernel.binary.name == name)
            return &kernel;
    return nullptr;
}

int Create(uint32_t, uint32_t, uint32_t, clcc_context, clcc_compiler *out)
{
    ++installed->liveObjects;
    *out = reinterpret_cast<clcc_compiler>(new Object);
    return 0;
}

int Destroy(clcc_compiler compiler)
{
    --installed->liveObjects;
    delete object(compiler);
    return 0;
}

int Build(clcc_compiler compiler, const char *, const char *)
{
    // A nonzero buildStatus also clears the flag of an object built earlier, so GetKernel then
    // returns 34 for it.
    object(compiler)->built = installed->buildStatus == 0;
    return installed->buildStatus;
}

int Compile(clcc_compiler compiler, const char *source, const char *options, uint32_t, const char *const *,
            const char *const *)
{
    return Build(compiler, source, options);
}

int Link(clcc_compiler compiler, const char *, uint32_t, const clcc_compiler *, uint32_t *kind)
{
    *kind = CLCC_PROGRAM_EXECUTABLE;
    // Unlike Build, linking ignores buildStatus and succeeds.
    object(compiler)->built = true;
    return 0;
}

// A container of the fake compiler starts with "FAKE".
int Load(clcc_compiler compiler, const uint8_t *binary, uint32_t size, uint32_t *kind)
{
    // The size is tested first so that memcmp never reads past a shorter container. The 8 bytes
    // from GetBinary pass; a refusal leaves the built flag and *kind as they were.
    if (size < 4 || memcmp(binary, "FAKE", 4) != 0)
        return 31;
    object(compiler)->built = true;
    if (kind)
        *kind = CLCC_PROGRAM_EXECUTABLE;
    return 0;
}

int Builtin(clcc_compiler compiler, const char *)
{
    object(compiler)->built = true;
    return 0;
}

int GetBinary(clcc_compiler, clcc_program_binary *out)
{
    static const uint8_t kContainer[8] = {'F', 'A', 'K', 'E', 0, 0, 0, 0};
    out->size = sizeof kContainer;
    out->data = kContainer;
    return 0;
}

int GetKernel(clcc_compiler compiler, const char *name, clcc_kernel *out)
{
    if (!object(compiler)->built)
        return 34;
    const FakeKernel *kernel = find(name);
    if (!kernel)
        return 35;
    *out = reinterpret_cast<clcc_kernel>(const_cast<FakeKernel *>(kernel));
    return 0;
}

int KernelNames(clcc_compiler, clcc_kernel_names *out)
{
    out->count = uint32_t(installed->namePointers.size());
    out->names = installed->namePointers.data();
    return 0;
}

int ScopeSize(clcc_compiler, uint32_t *out)
{
    *out = installed->scopeSize;
    return 0;
}

const char *Log(clcc_compiler)
{
    return "";
}

void ArgInfo(clcc_compiler, const char *name, uint32_t index, clcc_kernel_arg_info *out)
{
    // Clearing first means an unknown name or an index past the last argument leaves valid at 0
    // and the strings null.
    memset(out, 0, sizeof *out);
    const FakeKernel *kernel = find(name);
    if (!kernel || index >= kernel->args.size())
        return;
    const FakeArgInfo &arg = kernel->args[index];
    out->valid = 1;
    out->arg_name = arg.name.c_str();
    out->type_name = arg.typeName.c_str();
    out->address_space = arg.addressSpace;
    out->access_qualifier = arg.access;
    out->type_qualifier = arg.typeQualifier;
}

uint32_t Query(clcc_compiler, uint32_t query)
{
    return query < 5 ? installed->queries[query].load() : 0;
}

int KernelBinary(const clcc_kernel *kernel, clcc_binary_desc *out)
{
    // This entry receives a pointer to the handle, so it dereferences once before the cast;
    // Attributes gets the handle itself.
    const auto *fake = reinterpret_cast<const FakeKernel *>(*kernel);
    out->size = uint32_t(fake->bytes.size());
    out->data = fake->bytes.data();
    out->owner = nullptr;
    out->release = nullptr;
    return 0;
}

const char *Attributes(clcc_kernel kernel)
{
    return reinterpret_cast<const FakeKernel *>(kernel)->attributes.c_str();
}

int ImageUsage(clcc_compiler, const char *name, uint32_t index, clcc_image_usage *out)
{
    const FakeKernel *kernel = find(name);
    if (!kernel || index >= kernel->args.size() || !kernel->args[index].hasUsage)
        return 3;
    *out = kernel->args[index].usage;
    return 0;
}

// Filled by position, so the order must follow the fields of zcl_compiler_calls.
const zcl_compiler_calls kCalls = {
    Create, Destroy,  Build,    Compile, Link,    Load,         Builtin,   GetBinary,
    GetKernel, KernelNames, ScopeSize, Log, ArgInfo, Query, KernelBinary, Attributes, ImageUsage,
    nullptr,   nullptr,
};

} // namespace

FakeCompiler::FakeCompiler(std::vector<FakeKernel> given) : kernels(std::move(given))
{
    for (FakeKernel &kernel : kernels) {
        // Bytes supplied by the caller are kept; only an empty binary is generated from the
        // description.
        if (kernel.bytes.empty())
            kernel.bytes = clpomtest::write(kernel.binary);
        names.push_back(kernel.binary.name);
    }
    // Runs only after names is complete: a later push_back could reallocate it and leave the c_str
    // pointers dangling.
    for (const std::string &name : names)
        namePointers.push_back(name.c_str());
    installed = this;
    previous = zcl_compiler_calls_set(&kCalls);
}

FakeCompiler::~FakeCompiler()
{
    // Reverse of the constructor: the table goes back before the pointer that its entries use is
    // cleared.
    zcl_compiler_calls_set(previous);
    installed = nullptr;
}

clpomtest::Kernel SimpleKernel(const std::string &name)
{
    clpomtest::Kernel kernel;
    kernel.name = name;
    kernel.value("n", clpomtest::intType());
    kernel.code(64);
    return kernel;
}

bool ReleaseBuild(std::unique_ptr<FakeCompiler> &compiler, cl_program program, cl_context context)
{
    bool held = true;
    // With held as the right operand, each release still runs after an earlier failure. The live
    // count is read last, before reset destroys the compiler that keeps it.
    if (program)
        held = clReleaseProgram(program) == CL_SUCCESS && held;
    if (context)
        held = clReleaseContext(context) == CL_SUCCESS && held;
    if (compiler)
        held = compiler->live() == 0 && held;
    compiler.reset();
    return held;
}

} // namespace zcltest
