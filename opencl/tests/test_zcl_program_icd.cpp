// Programs through the ICD loader: creation from source and binaries, build, compile and link with the real
// compiler, the answers of the program and build queries, and the messages the application's callback receives.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zcl_icd_support.h"
#include "zcl_image_desc.h"

namespace
{

// Drives programs and their kernels through the OpenCL API as an application would and checks
// error codes, query answers and object lifetimes. The fixture opens a context before each test
// and collects what its callback reports; its helpers create programs and read answers back, so a
// test mostly moves a program through create, build or compile and link, kernel creation and
// release. The tables of calls run from top to bottom, and some rows need the state an earlier row
// left behind. Tests release what they create, and the fixture releases its context last.
// Registering the environment in this initializer puts it in place before the tests run, and
// googletest owns it from then on.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new ZclIcdModelEnvironment);

// Several tests depend on this exact text: the source query must return it unchanged, the names
// query must give "first;second", and the argument counts must be 1 and 2. A change here needs the
// matching change in those expectations.
const char kTwoKernels[] = "kernel void first(global int *p) { p[0] = 1; }\n"
                           "kernel void second(global float *q, int n) { q[n] = 2.0f; }\n";

class Programs : public ::testing::Test
{
  protected:
    // The fixture itself goes along as the callback's user data, which is how the static Notify
    // finds the list of messages to append to.
    void SetUp() override
    {
        cl_int error = CL_SUCCESS;
        context = ZclIcdOpenContext(&platform, &device, Notify, this, &error);
        // A missing platform is tested before the error code, so a machine without the library
        // skips the test instead of failing it. The skip leaves SetUp at once, and the test body
        // does not run.
        if (!platform)
            GTEST_SKIP() << "the library is not registered with the ICD loader";
        ASSERT_EQ(error, CL_SUCCESS);
    }

    void TearDown() override
    {
        // googletest calls TearDown even after SetUp skipped or failed, so the context can still
        // be null here.
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }

    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        // The cast holds only while the user data is the fixture pointer given in SetUp. The
        // message is copied into a std::string, so it stays readable after the callback returns.
        static_cast<Programs *>(user_data)->messages.push_back(message);
    }

    // Looks for a message that ends with the text, so whatever the library puts in front of it
    // does not matter. Messages pile up during a test and are not cleared, so a match may come
    // from any earlier call of the same test.
    bool Heard(const std::string &text) const
    {
        // The length test has to come first: with a message of 3 characters and a text of 10, the
        // subtraction would wrap around and compare would throw out_of_range.
        for (const std::string &message : messages)
            if (message.size() >= text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    // The null length array makes the library read the string up to its terminator. The caller
    // owns the result and must release it; a failed creation is recorded but does not stop the
    // test, so the handle may then be null.
    cl_program FromSource(const char *source)
    {
        // OpenCL error codes are zero or negative, so starting at 1 shows up a call that returns
        // without writing the code.
        cl_int error = 1;
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return program;
    }

    // Asks for the size first, then fetches the text into a buffer of exactly that size. The size
    // includes the terminator, so an empty log is 1 byte long and comes back as an empty string.
    std::string BuildText(cl_program program, cl_program_build_info name)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramBuildInfo(program, device, name, 0, nullptr, &size), CL_SUCCESS);
        std::string text(size, '\0');
        EXPECT_EQ(clGetProgramBuildInfo(program, device, name, size, text.data(), nullptr), CL_SUCCESS);
        EXPECT_TRUE(size > 0 && text.back() == '\0');
        // Drops the terminator. A size of 0 is kept at 0, since 0 - 1 would wrap to a huge size
        // and make resize throw.
        text.resize(size ? size - 1 : 0);
        return text;
    }

    // Works like BuildText but does not insist on a terminator, so an answer of 0 bytes and one of
    // a lone terminator both read as an empty string.
    std::string ProgramText(cl_program program, cl_program_info name)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, &size), CL_SUCCESS);
        std::string text(size, '\0');
        EXPECT_EQ(clGetProgramInfo(program, name, size, text.data(), nullptr), CL_SUCCESS);
        text.resize(size ? size - 1 : 0);
        return text;
    }

    template <typename T>
    T BuildValue(cl_program program, cl_program_build_info name)
    {
        // Zero is also the value of CL_BUILD_SUCCESS and of CL_PROGRAM_BINARY_TYPE_NONE, so a
        // failed query could pass for a real answer. The expectation on the call's own result is
        // what tells the two apart.
        T value{};
        EXPECT_EQ(clGetProgramBuildInfo(program, device, name, sizeof value, &value, nullptr), CL_SUCCESS);
        return value;
    }

    // The device's build status and binary type.
    void ExpectState(cl_program program, cl_build_status status, cl_program_binary_type type)
    {
        EXPECT_EQ(BuildValue<cl_build_status>(program, CL_PROGRAM_BUILD_STATUS), status);
        EXPECT_EQ(BuildValue<cl_program_binary_type>(program, CL_PROGRAM_BINARY_TYPE), type);
    }

    // Fetches the binary in two steps, the size and then the bytes. One size and one pointer are
    // enough because the context has a single device.
    std::vector<unsigned char> Binary(cl_program program)
    {
        // For a program that was not built the size is 0, and the result is an empty vector.
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
        std::vector<unsigned char> bytes(size);
        unsigned char *out = bytes.data();
        // The query takes an array of pointers and writes the bytes where they point. The size
        // passed is therefore that of the pointer array, 8 bytes for one device on a 64-bit host,
        // and not the length of the binary.
        EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof out, &out, nullptr), CL_SUCCESS);
        return bytes;
    }

    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    // Stays null until SetUp has opened it. Each test gets a fresh fixture, so contexts and
    // messages do not carry over from one test to the next.
    cl_context context = nullptr;
    std::vector<std::string> messages;
};

// The checks of the program entry points in their order, through the loader: each case fails exactly one check.
// Every program a case makes is released before the next case, so the released handle never names a live
// program.
TEST_F(Programs, EntryPointChecksInOrder)
{
    // Starts out unbuilt. The row named "build" turns it into an executable, and the later link
    // and kernel rows count on that.
    cl_program program = FromSource("kernel void k() {}");
    // Stays alive until the other programs of the setup exist, so its handle cannot be handed out
    // again to one of them.
    cl_program released = FromSource("kernel void k() {}");
    cl_int error = CL_SUCCESS;
    // A second context on the same device, so that its program differs from a valid argument only
    // in the context it belongs to.
    cl_context other = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_program foreign =
        clCreateProgramWithSource(other, 1, std::vector<const char *>{"kernel void k() {}"}.data(), nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Will hold a program that came out of the linker and so has no source, which the header and
    // compile rows need.
    cl_program linked = nullptr;
    {
        // The linker takes only compiled programs, so the object is compiled first. It can be
        // released right after the link, because the linked program is used later without it.
        cl_program object = FromSource("kernel void k() {}");
        ASSERT_EQ(clCompileProgram(object, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        linked = clLinkProgram(context, 0, nullptr, nullptr, 1, &object, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clReleaseProgram(object), CL_SUCCESS);
    }
    const char *text = "kernel void k() {}";
    const char *name = "h.h";
    // Device, length and pointer are all valid for these four bytes, which leaves the content as
    // the one thing that can be refused.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    const unsigned char *binary = bytes;
    const size_t length = sizeof bytes, no_length = 0;
    // Does nothing. It is there so that a row can pass user data together with a callback, the
    // allowed counterpart of the row that passes user data alone.
    void(CL_CALLBACK * notify)(cl_program, void *) = [](cl_program, void *) {};
    int user = 0;
    // Runs one creating call and returns just its error code. If a call that should fail hands out
    // a program after all, it is released here, so that the next row starts from the same state.
    auto created = [&](auto make) {
        cl_int e = 1;
        cl_program p = make(&e);
        if (p)
            clReleaseProgram(p);
        return e;
    };
    // The handle of a live object of another kind. Refusing it takes a check of what the handle
    // names, as a mere null check would let it through.
    cl_device_id not_device = reinterpret_cast<cl_device_id>(context);
    // A row keeps its call as a function, so nothing runs while the table is built. The lambdas
    // capture by reference and are called further down, after the released program is really gone.
    struct Case {
        const char *what;
        std::function<cl_int()> call;
        cl_int expected;
    } cases[] = {
        {"source: no context",
         [&] { return created([&](cl_int *e) { return clCreateProgramWithSource(nullptr, 1, &text, nullptr, e); }); },
         CL_INVALID_CONTEXT},
        {"source: count 0",
         [&] { return created([&](cl_int *e) { return clCreateProgramWithSource(context, 0, &text, nullptr, e); }); },
         CL_INVALID_VALUE},
        {"source: no strings",
         [&] { return created([&](cl_int *e) { return clCreateProgramWithSource(context, 1, nullptr, nullptr, e); }); },
         CL_INVALID_VALUE},
        {"binary: no context",
         [&] {
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(nullptr, 1, &device, &length, &binary, nullptr, e);
             });
         },
         CL_INVALID_CONTEXT},
        {"binary: no devices",
         [&] {
             // The device list is valid and not null, so the count of 0 is the only fault.
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(context, 0, &device, &length, &binary, nullptr, e);
             });
         },
         CL_INVALID_VALUE},
        {"binary: not a device",
         [&] {
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(context, 1, &not_device, &length, &binary, nullptr, e);
             });
         },
         CL_INVALID_DEVICE},
        {"binary: no lengths",
         [&] {
             // The error is CL_INVALID_VALUE, as for a length of 0 in the next row; a missing
             // array and an empty entry get the same answer.
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(context, 1, &device, nullptr, &binary, nullptr, e);
             });
         },
         CL_INVALID_VALUE},
        {"binary: length 0",
         [&] {
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(context, 1, &device, &no_length, &binary, nullptr, e);
             });
         },
         CL_INVALID_VALUE},
        {"binary: no program container",
         [&] {
             return created([&](cl_int *e) {
                 return clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, e);
             });
         },
         CL_INVALID_BINARY},
        {"build: released program", [&] { return clBuildProgram(released, 0, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"build: list of no devices", [&] { return clBuildProgram(program, 0, &device, nullptr, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"build: not a device", [&] { return clBuildProgram(program, 1, &not_device, nullptr, nullptr, nullptr); },
         CL_INVALID_DEVICE},
        {"build: user data without a callback",
         [&] { return clBuildProgram(program, 0, nullptr, nullptr, nullptr, &user); }, CL_INVALID_VALUE},
        {"build", [&] { return clBuildProgram(program, 1, &device, nullptr, notify, &user); }, CL_SUCCESS},
        {"compile: released header",
         [&] { return clCompileProgram(program, 0, nullptr, nullptr, 1, &released, &name, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"compile: header of another context",
         [&] { return clCompileProgram(program, 0, nullptr, nullptr, 1, &foreign, &name, nullptr, nullptr); },
         CL_INVALID_CONTEXT},
        {"compile: header without source",
         [&] { return clCompileProgram(program, 0, nullptr, nullptr, 1, &linked, &name, nullptr, nullptr); },
         CL_INVALID_OPERATION},
        {"compile: names without headers",
         [&] { return clCompileProgram(program, 0, nullptr, nullptr, 0, nullptr, &name, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"compile: program without source",
         [&] { return clCompileProgram(linked, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_OPERATION},
        {"link: no context",
         [&] {
             // The input has become an executable by now, which the linker refuses too. The
             // expected code shows that the context is checked before the inputs.
             return created([&](cl_int *e) {
                 return clLinkProgram(nullptr, 0, nullptr, nullptr, 1, &program, nullptr, nullptr, e);
             });
         },
         CL_INVALID_CONTEXT},
        {"link: no inputs",
         [&] {
             return created([&](cl_int *e) {
                 return clLinkProgram(context, 0, nullptr, nullptr, 0, &program, nullptr, nullptr, e);
             });
         },
         CL_INVALID_VALUE},
        {"link: input of another context",
         [&] {
             // The foreign program was never compiled either, so CL_INVALID_CONTEXT also shows
             // that the owning context is checked before the kind of program.
             return created([&](cl_int *e) {
                 return clLinkProgram(context, 0, nullptr, nullptr, 1, &foreign, nullptr, nullptr, e);
             });
         },
         CL_INVALID_CONTEXT},
        {"link: an executable",
         [&] {
             // Needs the earlier "build" row: only after that build is the program an executable,
             // which is no input for a link.
             return created([&](cl_int *e) {
                 return clLinkProgram(context, 0, nullptr, nullptr, 1, &program, nullptr, nullptr, e);
             });
         },
         CL_INVALID_OPERATION},
        {"info: released program", [&] { return clGetProgramInfo(released, CL_PROGRAM_CONTEXT, 0, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"build info: not a device",
         [&] { return clGetProgramBuildInfo(program, not_device, CL_PROGRAM_BUILD_LOG, 0, nullptr, nullptr); },
         CL_INVALID_DEVICE},
        {"kernel: released program",
         [&] {
             // The call returns a kernel handle, so the error code has to be picked up through the
             // last argument. No handle is expected and none is kept.
             cl_int e = 1;
             clCreateKernel(released, "k", &e);
             return e;
         },
         CL_INVALID_PROGRAM},
        {"kernel: no name",
         [&] {
             cl_int e = 1;
             clCreateKernel(program, nullptr, &e);
             return e;
         },
         CL_INVALID_VALUE},
        {"kernels: released program", [&] { return clCreateKernelsInProgram(released, 0, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
    };
    // The release must come before the loop, since the rows for a released program expect the
    // handle to be dead.
    EXPECT_EQ(clReleaseProgram(released), CL_SUCCESS);
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The foreign program goes before its context, so the last reference dropped is that of the
    // context itself.
    for (cl_program p : {program, foreign, linked})
        EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
}

// Every name of the two program queries, with the size of its answer on this host; names around the ranges are
// refused.
TEST_F(Programs, QueriesAnswerWithTheHostsTypes)
{
    cl_program program = FromSource(kTwoKernels);
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    // Names are joined by a semicolon, in the order in which the source declares the kernels.
    const std::string names = "first;second";
    struct Row {
        cl_uint name;
        size_t size; // 0: a string, checked by its text
    };
    // Sizes for a 64-bit host: cl_uint takes 4 bytes, handles, pointers and size_t take 8.
    // Devices, binary sizes and binaries have one entry per device, so 8 bytes here mean one
    // device; two devices would give 16.
    const Row program_rows[] = {
        {CL_PROGRAM_REFERENCE_COUNT, 4}, {CL_PROGRAM_CONTEXT, 8},     {CL_PROGRAM_NUM_DEVICES, 4},
        {CL_PROGRAM_DEVICES, 8},         {CL_PROGRAM_BINARY_SIZES, 8}, {CL_PROGRAM_BINARIES, 8},
        {CL_PROGRAM_NUM_KERNELS, 8},
    };
    for (const Row &row : program_rows) {
        // With no buffer and a size of 0 the query reports only how many bytes the answer needs.
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program, row.name, 0, nullptr, &size), CL_SUCCESS) << std::hex << row.name;
        EXPECT_EQ(size, row.size) << std::hex << row.name;
    }
    EXPECT_EQ(ProgramText(program, CL_PROGRAM_SOURCE), kTwoKernels);
    EXPECT_EQ(ProgramText(program, CL_PROGRAM_KERNEL_NAMES), names);
    size_t kernels = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, sizeof kernels, &kernels, nullptr), CL_SUCCESS);
    EXPECT_EQ(kernels, 2u);
    cl_context owner = nullptr;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_CONTEXT, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, context);
    cl_device_id first = nullptr;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_DEVICES, sizeof first, &first, nullptr), CL_SUCCESS);
    EXPECT_EQ(first, device);
    cl_uint count = 0;
    // The reference count needs 4 bytes, so a buffer of 3 must be refused instead of being filled
    // in part.
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_REFERENCE_COUNT, 3, &count, nullptr), CL_INVALID_VALUE)
        << "a buffer too small";

    // The status and the binary type are 32-bit values, the total size of global variables is a
    // size_t.
    const Row build_rows[] = {
        {CL_PROGRAM_BUILD_STATUS, 4},
        {CL_PROGRAM_BINARY_TYPE, 4},
        {CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, 8},
    };
    for (const Row &row : build_rows) {
        size_t size = 0;
        EXPECT_EQ(clGetProgramBuildInfo(program, device, row.name, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, row.size) << std::hex << row.name;
    }
    ExpectState(program, CL_BUILD_SUCCESS, CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    // The program was built with a null options pointer, which must read back as an empty string
    // and not as an error.
    EXPECT_EQ(BuildText(program, CL_PROGRAM_BUILD_OPTIONS), "");

    // Probes one value on either side of the range: 0x1160 - 1 = 0x115F and 0x1168 + 1 = 0x1169.
    // Support for a query name beyond CL_PROGRAM_KERNEL_NAMES would have to move the upper probe.
    for (cl_uint name : {cl_uint(CL_PROGRAM_REFERENCE_COUNT - 1), cl_uint(CL_PROGRAM_KERNEL_NAMES + 1)})
        EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, nullptr), CL_INVALID_VALUE) << std::hex << name;
    // The same for the build queries, whose names run from 0x1181 to 0x1185, so 0x1180 and 0x1186
    // are refused.
    for (cl_uint name : {cl_uint(CL_PROGRAM_BUILD_STATUS - 1), cl_uint(CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE + 1)})
        EXPECT_EQ(clGetProgramBuildInfo(program, device, name, 0, nullptr, nullptr), CL_INVALID_VALUE)
            << std::hex << name;
    // The device has to be named here even though there is only one. The work-group query of a
    // kernel differs, as it accepts null for the single device.
    EXPECT_EQ(clGetProgramBuildInfo(program, nullptr, CL_PROGRAM_BUILD_LOG, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Before a build: status NONE, binary size 0, and the kernel queries need an executable. Sources join in order,
// each at its own length.
TEST_F(Programs, UnbuiltProgramsAndJoinedSources)
{
    const char *parts[3] = {"kernel void a() {}XXXX", "\nkernel ", "void b() {}"};
    // 18 is the length of "kernel void a() {}", so the XXXX after it must be cut off. 0 means up
    // to the terminator, and 11 covers all of "void b() {}". Ignoring the lengths would leave the
    // XXXX in the joined source.
    const size_t lengths[3] = {18, 0, 11};
    cl_int error = 1;
    cl_program program = clCreateProgramWithSource(context, 3, parts, lengths, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(ProgramText(program, CL_PROGRAM_SOURCE), "kernel void a() {}\nkernel void b() {}");
    ExpectState(program, CL_BUILD_NONE, CL_PROGRAM_BINARY_TYPE_NONE);
    EXPECT_EQ(BuildText(program, CL_PROGRAM_BUILD_LOG), "");
    // Starts at a value that cannot be the right answer, so the 0 checked below must have been
    // written by the query.
    size_t size = 99;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, 0u);
    size_t kernels = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, sizeof kernels, &kernels, nullptr),
              CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size), CL_INVALID_PROGRAM_EXECUTABLE);
    // No device list means every device of the context, so the single device gets built. The same
    // program then answers the names query that it has just refused.
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(ProgramText(program, CL_PROGRAM_KERNEL_NAMES), "a;b");
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// A failed build: CL_BUILD_PROGRAM_FAILURE, status ERROR, binary type NONE, and the compiler's log readable; hostile
// sources among them. The callback runs after the build with the program. Bad options are the compiler's answer.
TEST_F(Programs, FailedBuildsKeepTheirLog)
{
    // The text is a std::string because one source is assembled at run time and another contains a
    // path made up in this test.
    struct Source {
        const char *what;
        std::string text;
    };
    // The 20000 opening and closing parentheses balance, so the expression is well formed and only
    // its depth is a problem. The build must answer with an ordinary failure and not exhaust the
    // stack of this process.
    std::string nesting = "kernel void k(global int *p) { p[0] = ";
    for (int i = 0; i < 20000; ++i)
        nesting += '(';
    nesting += '1';
    for (int i = 0; i < 20000; ++i)
        nesting += ')';
    nesting += "; }";
    // A FIFO of this process's own, which no build may wait on.
    char folder[] = "/tmp/vesk-program-fifo-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, which is why the folder name is a
    // writable array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/header.h";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A build that opened it like a regular file would hang the test instead of
    // failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Source sources[] = {
        {"a syntax error", "kernel void k(global int *p) { p[0] = ; }"},
        {"an undeclared name", "kernel void k(global int *p) { p[0] = missing; }"},
        {"deep nesting", nesting},
        {"a missing include", "#include \"no_such_header.h\"\nkernel void k() {}"},
        {"an include of a FIFO", "#include \"" + fifo + "\"\nkernel void k() {}"},
    };
    for (const Source &source : sources) {
        SCOPED_TRACE(source.what);
        cl_program program = FromSource(source.text.c_str());
        // Declared inside the loop, so each source starts with a count of 0 and the count after
        // the build belongs to that source alone.
        struct Seen {
            cl_program program = nullptr;
            int calls = 0;
        } seen;
        // The lambda captures nothing, so it converts to the plain function pointer the API takes.
        // What it learns leaves through the user data.
        auto notify = [](cl_program p, void *user_data) {
            auto *s = static_cast<Seen *>(user_data);
            s->program = p;
            ++s->calls;
        };
        // The results are read right after the call without waiting, so the build has to finish
        // and run the callback before it returns. With a build in the background the count could
        // still be 0, and the callback could write to a variable that is gone.
        EXPECT_EQ(clBuildProgram(program, 1, &device, "", notify, &seen), CL_BUILD_PROGRAM_FAILURE);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.program, program);
        ExpectState(program, CL_BUILD_ERROR, CL_PROGRAM_BINARY_TYPE_NONE);
        // Only some text is asked for, not its wording, which depends on the compiler.
        EXPECT_NE(BuildText(program, CL_PROGRAM_BUILD_LOG), "");
        size_t size = 99;
        EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
        // A failed build leaves no binary behind, so the size is 0 just as it is before any build.
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
    // The FIFO goes first, because rmdir removes only empty folders. The loop above contains no
    // fatal assertion, so this cleanup is reached even when some source gave the wrong answer.
    unlink(fifo.c_str());
    rmdir(folder);
    // Debug pragmas never reach the compiler's crash paths: the build answers, whatever it answers.
    for (const char *pragma : {"crash", "parser_crash", "llvm_fatal_error", "llvm_unreachable", "overflow_stack"}) {
        std::string text = std::string("#pragma clang __debug ") + pragma + "\nkernel void k() {}";
        cl_program program = FromSource(text.c_str());
        cl_int built = clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr);
        EXPECT_TRUE(built == CL_SUCCESS || built == CL_BUILD_PROGRAM_FAILURE) << pragma << ": " << built;
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
    cl_program program = FromSource("kernel void k() {}");
    // Bad options are told apart from bad source: the code is CL_INVALID_BUILD_OPTIONS and not a
    // build failure. The same program then builds on the next line, so the refusal does not spoil
    // it.
    EXPECT_EQ(clBuildProgram(program, 1, &device, "-no-such-option", nullptr, nullptr), CL_INVALID_BUILD_OPTIONS);
    EXPECT_EQ(clBuildProgram(program, 1, &device, "-cl-fast-relaxed-math", nullptr, nullptr), CL_SUCCESS);
    // The options read back are those of the last build, not the ones that were refused.
    EXPECT_EQ(BuildText(program, CL_PROGRAM_BUILD_OPTIONS), "-cl-fast-relaxed-math");
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The binaries of a built program load back: same kernel names, an executable, and building it says the
// options do nothing. A duplicate device entry is refused with a warning; a garbage entry is CL_INVALID_BINARY.
TEST_F(Programs, BinariesRoundTrip)
{
    cl_program built = FromSource(kTwoKernels);
    ASSERT_EQ(clBuildProgram(built, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    // The bytes are a copy owned by this vector. The pointers taken below point into it, so it
    // must neither change nor go away while they are in use.
    std::vector<unsigned char> bytes = Binary(built);
    ASSERT_FALSE(bytes.empty());
    const unsigned char *binary = bytes.data();
    size_t length = bytes.size();
    cl_int status = 1, error = 1;
    // Two results come back: the status belongs to the one device entry, the error to the call as
    // a whole.
    cl_program loaded = clCreateProgramWithBinary(context, 1, &device, &length, &binary, &status, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(status, CL_SUCCESS);
    // The type is read before any build of the loaded program, so loading alone must recognise an
    // executable.
    EXPECT_EQ(BuildValue<cl_program_binary_type>(loaded, CL_PROGRAM_BINARY_TYPE),
              cl_program_binary_type(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
    // A program made from a binary has no source text, which the query reports as an empty string
    // and not as an error.
    EXPECT_EQ(ProgramText(loaded, CL_PROGRAM_SOURCE), "");
    // The build succeeds although options are given. That they have no effect is told only through
    // the context's callback, which the next check looks for.
    EXPECT_EQ(clBuildProgram(loaded, 1, &device, "-cl-opt-disable", nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(Heard("Passing options to a program created with binary will have no effect"));
    EXPECT_EQ(ProgramText(loaded, CL_PROGRAM_KERNEL_NAMES), ProgramText(built, CL_PROGRAM_KERNEL_NAMES));
    // Compares lengths only, so a difference in the content of the two binaries would go unnoticed
    // here.
    EXPECT_EQ(Binary(loaded).size(), bytes.size());
    unsigned char *too_few = nullptr;
    // One byte less than a pointer, 7 instead of 8, cannot hold the single entry. The call must
    // fail and also explain itself through the callback.
    EXPECT_EQ(clGetProgramInfo(loaded, CL_PROGRAM_BINARIES, sizeof too_few - 1, &too_few, nullptr), CL_INVALID_VALUE);
    EXPECT_TRUE(Heard("Too few pointers to return all CL_PROGRAM_BINARIES"));
    EXPECT_EQ(clReleaseProgram(loaded), CL_SUCCESS);

    const cl_device_id twice[2] = {device, device};
    const size_t lengths[2] = {length, length};
    const unsigned char *binaries[2] = {binary, binary};
    // Both entries start at 1, so it shows that the call writes a status for the refused duplicate
    // as well as for the accepted one.
    cl_int statuses[2] = {1, 1};
    loaded = clCreateProgramWithBinary(context, 2, twice, lengths, binaries, statuses, &error);
    // A duplicate does not sink the call: the first entry is loaded, the second gets its own
    // CL_INVALID_VALUE, and the overall error stays CL_SUCCESS.
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(statuses[0], CL_SUCCESS);
    EXPECT_EQ(statuses[1], CL_INVALID_VALUE);
    EXPECT_TRUE(Heard("Duplicate entries in device list"));
    if (loaded)
        EXPECT_EQ(clReleaseProgram(loaded), CL_SUCCESS);

    // As long as the valid binary, so the length cannot be what gives it away.
    std::vector<unsigned char> garbage(bytes.size(), 0x5a);
    const unsigned char *bad = garbage.data();
    status = 1;
    EXPECT_EQ(clCreateProgramWithBinary(context, 1, &device, &length, &bad, &status, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_BINARY);
    EXPECT_EQ(status, CL_INVALID_BINARY);
    // A truncated container is no container either.
    std::vector<size_t> cuts = {1, 8, bytes.size() / 2, bytes.size() - 1};
    for (size_t cut : cuts) {
        status = 1;
        EXPECT_EQ(clCreateProgramWithBinary(context, 1, &device, &cut, &binary, &status, &error), nullptr) << cut;
        EXPECT_EQ(error, CL_INVALID_BINARY) << cut;
    }
    EXPECT_EQ(clReleaseProgram(built), CL_SUCCESS);
}

// Binaries taken after the kernels were generated carry their code: loaded back, built and created twice (a
// launch description each), the kernels answer the source's argument count, and the loaded program and its kernels
// are released in either order without freeing a kernel's code twice.
TEST_F(Programs, BinariesWithGeneratedKernelsLoadBack)
{
    // This program exists only to produce the binary. It is gone before anything is loaded, so the
    // loaded programs can draw on nothing but the bytes.
    cl_program built = FromSource(kTwoKernels);
    ASSERT_EQ(clBuildProgram(built, 1, &device, "-cl-kernel-arg-info", nullptr, nullptr), CL_SUCCESS);
    cl_int error = 1;
    for (const char *name : {"first", "second"}) {
        // Creating the kernel is what makes its code be generated. The handle itself is not needed
        // and is released at once, yet the code must still be part of the binary taken below.
        cl_kernel kernel = clCreateKernel(built, name, &error);
        ASSERT_EQ(error, CL_SUCCESS) << name;
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    }
    std::vector<unsigned char> bytes = Binary(built);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(clReleaseProgram(built), CL_SUCCESS);
    // Runs the same steps twice, first releasing the kernels before the program and then the
    // program before its kernels.
    for (bool kernels_first : {true, false}) {
        const unsigned char *binary = bytes.data();
        size_t length = bytes.size();
        cl_program loaded = clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // Even a program loaded as an executable is built before its kernels are created.
        ASSERT_EQ(clBuildProgram(loaded, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
        // Filled as first, second, first, second, so index 1 is "second", whose two arguments q
        // and n give the count checked below.
        std::vector<cl_kernel> kernels;
        for (int round = 0; round < 2; ++round)
            for (const char *name : {"first", "second"}) {
                kernels.push_back(clCreateKernel(loaded, name, &error));
                EXPECT_EQ(error, CL_SUCCESS) << name;
            }
        cl_uint args = 0;
        EXPECT_EQ(clGetKernelInfo(kernels[1], CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), CL_SUCCESS);
        EXPECT_EQ(args, 2u);
        // The kernels hold on to their program, so this gives up the test's reference while the
        // program itself must last until the last kernel is released.
        if (!kernels_first)
            EXPECT_EQ(clReleaseProgram(loaded), CL_SUCCESS);
        // A kernel that could not be created was stored as null; the failure is already recorded,
        // so it is just skipped.
        for (cl_kernel kernel : kernels)
            if (kernel)
                EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        if (kernels_first)
            EXPECT_EQ(clReleaseProgram(loaded), CL_SUCCESS);
    }
}

// Every CL_KERNEL_ARG_* answer of every argument of a kernel, one line per argument and query ("error -19" when
// the query fails with CL_KERNEL_ARG_INFO_NOT_AVAILABLE).
static std::vector<std::string> ArgumentAnswers(cl_kernel kernel)
{
    // Turning the answers into text lets two kernels be compared as plain vectors of strings, and
    // a mismatch prints readably.
    std::vector<std::string> answers;
    cl_uint count = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr), CL_SUCCESS);
    for (cl_uint arg = 0; arg < count; ++arg)
        for (const auto &query : {std::make_pair(CL_KERNEL_ARG_ADDRESS_QUALIFIER, "space"),
                                  std::make_pair(CL_KERNEL_ARG_ACCESS_QUALIFIER, "access"),
                                  std::make_pair(CL_KERNEL_ARG_TYPE_NAME, "type"),
                                  std::make_pair(CL_KERNEL_ARG_TYPE_QUALIFIER, "qualifier"),
                                  std::make_pair(CL_KERNEL_ARG_NAME, "name")}) {
            const cl_kernel_arg_info name = query.first;
            // A line is made of the argument index, a short word for the query and the answer, for
            // example "0 space 0x119b" or "3 type float4*".
            std::string answer = std::to_string(arg) + " " + query.second + " ";
            size_t size = 0;
            cl_int status = clGetKernelArgInfo(kernel, arg, name, 0, nullptr, &size);
            // A refused query becomes a line of its own, so the comparison covers what is refused
            // as well as what is answered.
            if (status != CL_SUCCESS) {
                answers.push_back(answer + "error " + std::to_string(status));
                continue;
            }
            std::vector<char> value(size);
            EXPECT_EQ(clGetKernelArgInfo(kernel, arg, name, size, value.data(), nullptr), CL_SUCCESS);
            if (name == CL_KERNEL_ARG_TYPE_NAME || name == CL_KERNEL_ARG_NAME) {
                EXPECT_TRUE(size > 0 && value.back() == '\0');
                // Appending from the pointer stops at the terminator, which would otherwise end up
                // inside the line. The check before it makes sure there is one.
                answer += value.data();
            } else {
                // Address and access qualifiers are 4 bytes, the type qualifier 8.
                EXPECT_EQ(size, name == CL_KERNEL_ARG_TYPE_QUALIFIER ? sizeof(cl_bitfield) : sizeof(cl_uint));
                // Cleared first, because a 4-byte answer fills only half of it. On a little-endian
                // host those are the low bytes, so 9b 11 00 00 becomes 0x119b, and the same code
                // serves the 8-byte type qualifier.
                uint64_t number = 0;
                std::memcpy(&number, value.data(), std::min(size, sizeof number));
                char hex[32];
                snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(number));
                answer += hex;
            }
            answers.push_back(answer);
        }
    return answers;
}

// Binaries taken once every kernel was generated carry no program module, yet a program loaded from them answers
// every argument query as the source-built program does: names, type names, address, access and type qualifiers,
// and so do the binaries of that loaded program in turn.
TEST_F(Programs, GeneratedBinariesKeepArgumentInfo)
{
    // The four kernels cover qualified pointers in the global, local and constant spaces, values
    // and a struct, vector types, images of each access kind with a sampler, and a kernel without
    // arguments.
    const char *source =
        "typedef struct { int a; float b; } pair_t;\n"
        "kernel void qualified(global const int *restrict in, volatile global float *out, local int *scratch,\n"
        "                      constant float4 *table, const int n, pair_t pair) {\n"
        "  scratch[0] = in[n]; out[n] = table[0].x + pair.b + scratch[0];\n"
        "}\n"
        "kernel void vectors(global int4 *v, float2 scale, global const volatile int *restrict raw) {\n"
        "  v[0] = (int4)(raw[0]); v[1].x = (int)scale.y;\n"
        "}\n"
        "kernel void images(read_only image2d_t src, write_only image2d_t dst, read_write image2d_t both,\n"
        "                   sampler_t s, global int *out) {\n"
        "  out[0] = 1;\n"
        "}\n"
        "kernel void empty() {}\n";
    // The order matters: the expected and the declared answers are matched to these names by
    // index.
    const char *names[] = {"qualified", "vectors", "images", "empty"};
    cl_program built = FromSource(source);
    // Read-write images need OpenCL C 2.0, hence the option. Argument information is not asked for
    // with -cl-kernel-arg-info, yet the declared answers below contain no refused query.
    ASSERT_EQ(clBuildProgram(built, 1, &device, "-cl-std=CL2.0", nullptr, nullptr), CL_SUCCESS)
        << BuildText(built, CL_PROGRAM_BUILD_LOG);
    cl_int error = 1;
    std::vector<std::vector<std::string>> expected;
    for (const char *name : names) {
        cl_kernel kernel = clCreateKernel(built, name, &error);
        ASSERT_EQ(error, CL_SUCCESS) << name;
        // Collected while the source-built program is alive, to serve as the reference for the
        // loaded ones. This loop also gets code generated for each of the four kernels before the
        // binary is taken.
        expected.push_back(ArgumentAnswers(kernel));
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    }
    // The source's own answers, so that the comparison below compares something. Image objects live in global
    // memory.
    const std::vector<std::string> declared[] = {
        {"0 space 0x119b", "0 access 0x11a3", "0 type int*",      "0 qualifier 0x3", "0 name in",
         "1 space 0x119b", "1 access 0x11a3", "1 type float*",    "1 qualifier 0x4", "1 name out",
         "2 space 0x119c", "2 access 0x11a3", "2 type int*",      "2 qualifier 0x0", "2 name scratch",
         "3 space 0x119d", "3 access 0x11a3", "3 type float4*",   "3 qualifier 0x1", "3 name table",
         "4 space 0x119e", "4 access 0x11a3", "4 type int",       "4 qualifier 0x0", "4 name n",
         "5 space 0x119e", "5 access 0x11a3", "5 type pair_t",    "5 qualifier 0x0", "5 name pair"},
        {"0 space 0x119b", "0 access 0x11a3", "0 type int4*",     "0 qualifier 0x0", "0 name v",
         "1 space 0x119e", "1 access 0x11a3", "1 type float2",    "1 qualifier 0x0", "1 name scale",
         "2 space 0x119b", "2 access 0x11a3", "2 type int*",      "2 qualifier 0x7", "2 name raw"},
        {"0 space 0x119b", "0 access 0x11a0", "0 type image2d_t", "0 qualifier 0x0", "0 name src",
         "1 space 0x119b", "1 access 0x11a1", "1 type image2d_t", "1 qualifier 0x0", "1 name dst",
         "2 space 0x119b", "2 access 0x11a2", "2 type image2d_t", "2 qualifier 0x0", "2 name both",
         "3 space 0x119e", "3 access 0x11a3", "3 type sampler_t", "3 qualifier 0x0", "3 name s",
         "4 space 0x119b", "4 access 0x11a3", "4 type int*",      "4 qualifier 0x0", "4 name out"},
        {},
    };
    // Both lists are indexed together in the loop below, so a difference in length has to stop the
    // test first.
    ASSERT_EQ(expected.size(), std::size(declared));
    // Spaces 0x119b to 0x119e are global, local, constant and private; access 0x11a0 to 0x11a3 are
    // read-only, write-only, read-write and none. Type qualifiers add up from const 1, restrict 2
    // and volatile 4, so "in" gives 1 + 2 = 3 and "raw" gives 1 + 2 + 4 = 7. For pointers the
    // const of the pointed-to type counts, while the const of the plain value n is not reported.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(expected[k], declared[k]) << names[k];

    // Must come after the loop that created the kernels, or the binary would not be the fully
    // generated one this test is about.
    std::vector<unsigned char> bytes = Binary(built);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(clReleaseProgram(built), CL_SUCCESS);
    // Loaded, then loaded again from the loaded program's own binaries.
    for (int generation = 0; generation < 2; ++generation) {
        // Pass 0 loads the binary of the source-built program, pass 1 the one that the program of
        // pass 0 gave out, so the failure trace says which of the two went wrong.
        SCOPED_TRACE(generation);
        const unsigned char *binary = bytes.data();
        size_t length = bytes.size();
        cl_program loaded = clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        ASSERT_EQ(clBuildProgram(loaded, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
        for (size_t k = 0; k < expected.size(); ++k) {
            cl_kernel kernel = clCreateKernel(loaded, names[k], &error);
            ASSERT_EQ(error, CL_SUCCESS) << names[k];
            // The reference is the answers of the source-built program in both passes, so small
            // losses cannot add up from one generation to the next.
            EXPECT_EQ(ArgumentAnswers(kernel), expected[k]) << names[k];
            EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        }
        std::vector<unsigned char> again = Binary(loaded);
        EXPECT_EQ(again.size(), bytes.size());
        // The next pass loads these bytes. The assignment may move the vector's storage, which is
        // fine because the pointer and the length are taken anew at the top of the loop.
        bytes = again;
        EXPECT_EQ(clReleaseProgram(loaded), CL_SUCCESS);
    }
}

// Compile then link gives an executable; an executable linked with an object is refused; a compile keeps its
// headers by their include names.
TEST_F(Programs, CompileAndLink)
{
    cl_program header = FromSource("#define VALUE 7\n");
    cl_program object = FromSource("#include \"value.h\"\nkernel void k(global int *p) { p[0] = VALUE; }\n");
    // Has to match the spelling in the object's include directive. Names and header programs are
    // paired by position, and the header is an ordinary program that is never compiled itself.
    const char *name = "value.h";
    ASSERT_EQ(clCompileProgram(object, 1, &device, nullptr, 1, &header, &name, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(BuildValue<cl_program_binary_type>(object, CL_PROGRAM_BINARY_TYPE),
              cl_program_binary_type(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT));
    cl_int error = 1;
    // Without options the linker makes an executable. The object is left as it was and goes into
    // further links below.
    cl_program linked = clLinkProgram(context, 1, &device, nullptr, 1, &object, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ExpectState(linked, CL_BUILD_SUCCESS, CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    EXPECT_EQ(ProgramText(linked, CL_PROGRAM_KERNEL_NAMES), "k");

    // The same object with -create-library gives a library, so the kind of result depends on the
    // options and not on the input.
    cl_program library = clLinkProgram(context, 1, &device, "-create-library", 1, &object, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(BuildValue<cl_program_binary_type>(library, CL_PROGRAM_BINARY_TYPE),
              cl_program_binary_type(CL_PROGRAM_BINARY_TYPE_LIBRARY));

    // One good object next to an executable is not enough: a single unsuitable input has to fail
    // the link as a whole.
    const cl_program mixed[2] = {linked, object};
    EXPECT_EQ(clLinkProgram(context, 1, &device, nullptr, 2, mixed, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_OPERATION);
    // The same input twice links once.
    const cl_program twice[2] = {object, object};
    // Taking the object in twice would define the kernel k twice. The call also passes no device
    // list, so it links for the context's devices.
    cl_program again = clLinkProgram(context, 0, nullptr, nullptr, 2, twice, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    if (again)
        EXPECT_EQ(clReleaseProgram(again), CL_SUCCESS);
    // A program without source cannot be compiled, nor serve as a header.
    EXPECT_EQ(clCompileProgram(linked, 1, &device, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              CL_INVALID_OPERATION);
    // The linked program passed as a header is valid and belongs to the right context. What it
    // lacks is source text to include.
    EXPECT_EQ(clCompileProgram(object, 1, &device, nullptr, 1, &linked, &name, nullptr, nullptr),
              CL_INVALID_OPERATION);
    for (cl_program p : {library, linked, object, header})
        EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
}

// Kernels of a program built from source come out of code generation with their argument information as the source
// declares it; while they are attached the program cannot be built again.
TEST_F(Programs, SourceBuiltKernelsCarryTheSourcesArguments)
{
    cl_program program = FromSource(kTwoKernels);
    ASSERT_EQ(clBuildProgram(program, 1, &device, "-cl-kernel-arg-info", nullptr, nullptr), CL_SUCCESS);
    cl_int error = 1;
    // A name that is not in the program gets its own error, separate from that of a program
    // without an executable.
    EXPECT_EQ(clCreateKernel(program, "third", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);
    cl_kernel kernels[2] = {};
    // Starts at 7, so the 2 checked below must come from the call.
    cl_uint count = 7;
    // The array has exactly as many places as the program has kernels. The assertion is fatal
    // because the loop below would otherwise work on null handles.
    ASSERT_EQ(clCreateKernelsInProgram(program, 2, kernels, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    struct Argument {
        const char *name, *type;
        cl_kernel_arg_address_qualifier space;
    };
    struct Expected {
        const char *kernel;
        std::vector<Argument> arguments;
    };
    // The expectations are looked up by kernel name, so the order in which the call returns the
    // kernels does not matter.
    const Expected expected[] = {
        {"first", {{"p", "int*", CL_KERNEL_ARG_ADDRESS_GLOBAL}}},
        {"second", {{"q", "float*", CL_KERNEL_ARG_ADDRESS_GLOBAL}, {"n", "int", CL_KERNEL_ARG_ADDRESS_PRIVATE}}},
    };
    for (cl_kernel kernel : kernels) {
        ASSERT_NE(kernel, nullptr);
        // Reused for the argument and type names below. They are compared up to the terminator, so
        // remains of a longer earlier text do no harm.
        char text[64] = {};
        ASSERT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof text, text, nullptr), CL_SUCCESS);
        // Stays null if the kernel has a name the table does not know; the fatal assertion after
        // the search then keeps the lookups below from using it.
        const Expected *e = nullptr;
        for (const Expected &candidate : expected)
            if (std::string(text) == candidate.kernel)
                e = &candidate;
        ASSERT_NE(e, nullptr) << text;
        cl_uint args = 0;
        EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), CL_SUCCESS);
        EXPECT_EQ(args, e->arguments.size()) << e->kernel;
        // Bounded by both counts, so a wrong argument count is reported once and does not lead to
        // a read past the end of the table.
        for (cl_uint a = 0; a < args && a < e->arguments.size(); ++a) {
            EXPECT_EQ(clGetKernelArgInfo(kernel, a, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr), CL_SUCCESS);
            EXPECT_STREQ(text, e->arguments[a].name) << e->kernel;
            EXPECT_EQ(clGetKernelArgInfo(kernel, a, CL_KERNEL_ARG_TYPE_NAME, sizeof text, text, nullptr), CL_SUCCESS);
            EXPECT_STREQ(text, e->arguments[a].type) << e->kernel;
            cl_kernel_arg_address_qualifier space = 0;
            EXPECT_EQ(clGetKernelArgInfo(kernel, a, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof space, &space, nullptr),
                      CL_SUCCESS);
            EXPECT_EQ(space, e->arguments[a].space) << e->kernel;
        }
    }
    // The kernels are still alive, so a new build would take away the code they rely on. The
    // refusal must end once they are released, which the last build of this test checks.
    EXPECT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
    for (cl_kernel kernel : kernels)
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    // With no kernel attached a build is allowed again.
    EXPECT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The checks of the kernel entry points in their order, through the loader, on kernels built from source: each
// case fails exactly one check, and the clSetKernelArg rows of the buffer, value and __local kinds.
TEST_F(Programs, KernelEntryPointChecksInOrder)
{
    // The three arguments stand for three kinds: index 0 is a buffer, 1 a plain value and 2 local
    // memory. Index 3 is thus the first invalid one, and the rows for a bad index use it.
    cl_program program = FromSource("kernel void k(global int *p, int n, local int *l) { p[n] = l[n]; }\n"
                                    "kernel void gone(global int *p) { p[0] = 0; }\n");
    ASSERT_EQ(clBuildProgram(program, 1, &device, "-cl-kernel-arg-info", nullptr, nullptr), CL_SUCCESS);
    cl_int error = 1;
    cl_kernel kernel = clCreateKernel(program, "k", &error);
    ASSERT_EQ(error, CL_SUCCESS) << "a source-built kernel is created";
    // Made from a kernel of its own and released at once. No kernel is created after that in this
    // test, so the dead handle cannot come to name a live one.
    cl_kernel released = clCreateKernel(program, "gone", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(released), CL_SUCCESS);
    cl_context other = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Same size and flags as the valid buffer, so only the context can be the reason for refusing
    // it.
    cl_mem foreign = clCreateBuffer(other, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Released again two lines down, while the variable keeps the old handle for the row about a
    // released buffer.
    cl_mem dead = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(dead), CL_SUCCESS);
    cl_sampler sampler = clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const cl_int n = 3;
    // A live handle of the wrong kind, so a null check alone would not catch it.
    cl_device_id not_device = reinterpret_cast<cl_device_id>(context);
    char text[64];
    size_t size = 0;
    struct Case {
        const char *what;
        std::function<cl_int()> call;
        cl_int expected;
    };
    // The bare numbers lie just outside the query ranges: kernel names run from 0x1190 to 0x1195,
    // argument names from 0x1196 to 0x119A, work-group names from 0x11B0. The size of 4 in the
    // buffer row is wrong because a handle takes 8 bytes. A null value is accepted for a buffer,
    // refused for a plain value and required for local memory, where only the size counts.
    const Case cases[] = {
        {"retain: released kernel", [&] { return clRetainKernel(released); }, CL_INVALID_KERNEL},
        {"release: released kernel", [&] { return clReleaseKernel(released); }, CL_INVALID_KERNEL},
        {"set arg: released kernel", [&] { return clSetKernelArg(released, 0, sizeof n, &n); }, CL_INVALID_KERNEL},
        {"set arg: index", [&] { return clSetKernelArg(kernel, 3, sizeof n, &n); }, CL_INVALID_ARG_INDEX},
        {"buffer: size", [&] { return clSetKernelArg(kernel, 0, 4, &buffer); }, CL_INVALID_ARG_SIZE},
        {"buffer: null value", [&] { return clSetKernelArg(kernel, 0, sizeof(cl_mem), nullptr); }, CL_SUCCESS},
        {"buffer: released", [&] { return clSetKernelArg(kernel, 0, sizeof dead, &dead); }, CL_INVALID_MEM_OBJECT},
        {"buffer: a sampler", [&] { return clSetKernelArg(kernel, 0, sizeof sampler, &sampler); },
         CL_INVALID_MEM_OBJECT},
        {"buffer: other context", [&] { return clSetKernelArg(kernel, 0, sizeof foreign, &foreign); },
         CL_INVALID_CONTEXT},
        {"buffer: set", [&] { return clSetKernelArg(kernel, 0, sizeof buffer, &buffer); }, CL_SUCCESS},
        {"value: null", [&] { return clSetKernelArg(kernel, 1, sizeof n, nullptr); }, CL_INVALID_ARG_VALUE},
        {"value: size", [&] { return clSetKernelArg(kernel, 1, 2, &n); }, CL_INVALID_ARG_SIZE},
        {"value: set", [&] { return clSetKernelArg(kernel, 1, sizeof n, &n); }, CL_SUCCESS},
        {"local: a value", [&] { return clSetKernelArg(kernel, 2, 16, &n); }, CL_INVALID_ARG_VALUE},
        {"local: size 0", [&] { return clSetKernelArg(kernel, 2, 0, nullptr); }, CL_INVALID_ARG_SIZE},
        {"local: set", [&] { return clSetKernelArg(kernel, 2, 16, nullptr); }, CL_SUCCESS},
        {"info: released kernel",
         [&] { return clGetKernelInfo(released, CL_KERNEL_FUNCTION_NAME, sizeof text, text, nullptr); },
         CL_INVALID_KERNEL},
        {"info: below the names", [&] { return clGetKernelInfo(kernel, 0x118F, sizeof text, text, nullptr); },
         CL_INVALID_VALUE},
        {"info: above the names", [&] { return clGetKernelInfo(kernel, 0x1196, sizeof text, text, nullptr); },
         CL_INVALID_VALUE},
        {"info: last name", [&] { return clGetKernelInfo(kernel, 0x1195, 0, nullptr, &size); }, CL_SUCCESS},
        {"arg info: released kernel",
         [&] { return clGetKernelArgInfo(released, 0, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr); },
         CL_INVALID_KERNEL},
        {"arg info: below the names", [&] { return clGetKernelArgInfo(kernel, 0, 0x1195, sizeof text, text, nullptr); },
         CL_INVALID_VALUE},
        {"arg info: above the names", [&] { return clGetKernelArgInfo(kernel, 0, 0x119B, sizeof text, text, nullptr); },
         CL_INVALID_VALUE},
        {"arg info: index", [&] { return clGetKernelArgInfo(kernel, 3, CL_KERNEL_ARG_NAME, sizeof text, text, nullptr); },
         CL_INVALID_ARG_INDEX},
        {"work-group info: released kernel",
         [&] { return clGetKernelWorkGroupInfo(released, device, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, &size); },
         CL_INVALID_KERNEL},
        {"work-group info: not a device",
         [&] { return clGetKernelWorkGroupInfo(kernel, not_device, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, &size); },
         CL_INVALID_DEVICE},
        {"work-group info: the one device by default",
         [&] { return clGetKernelWorkGroupInfo(kernel, nullptr, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, &size); },
         CL_SUCCESS},
        {"work-group info: below the names",
         [&] { return clGetKernelWorkGroupInfo(kernel, device, 0x11AF, 0, nullptr, &size); }, CL_INVALID_VALUE},
        {"work-group info: above the names",
         [&] { return clGetKernelWorkGroupInfo(kernel, device, 0x11B5, 0, nullptr, &size); }, CL_INVALID_VALUE},
        {"svm pointer: released kernel", [&] { return clSetKernelArgSVMPointer(released, 0, nullptr); },
         CL_INVALID_KERNEL},
        {"svm pointer: index", [&] { return clSetKernelArgSVMPointer(kernel, 3, nullptr); }, CL_INVALID_ARG_INDEX},
        {"exec info: released kernel",
         [&] {
             // The value is complete and valid, so the released kernel is the only reason to
             // refuse the call.
             cl_bool flag = CL_FALSE;
             return clSetKernelExecInfo(released, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof flag, &flag);
         },
         CL_INVALID_KERNEL},
        {"exec info: no value",
         [&] { return clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, 0, nullptr); },
         CL_INVALID_VALUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Relies on the "local: set" row, which left argument 2 with 16 bytes. Without it the query
    // would have no size to count for that argument.
    size_t local = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof local, &local, nullptr),
              CL_SUCCESS);
    EXPECT_GE(local, 128u) << "the __local argument's 16 bytes take 128";
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    for (cl_mem m : {buffer, foreign})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
}

// The image and sampler rows of clSetKernelArg's kind table, through the loader, on a kernel built from source
// whose arguments are images of three kinds and access qualifiers, a sampler and a buffer.
TEST_F(Programs, ImageAndSamplerArgumentRows)
{
    // The indexes used in the table follow this order: r2 is 0, w2 is 1, r3 is 2, the sampler is 3
    // and the buffer is 4.
    cl_program program = FromSource("kernel void k(read_only image2d_t r2, write_only image2d_t w2, "
                                    "read_only image3d_t r3, sampler_t s, global int *out) { out[0] = 1; }\n");
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_int error = 1;
    cl_kernel kernel = clCreateKernel(program, "k", &error);
    ASSERT_EQ(error, CL_SUCCESS) << "a kernel with image and sampler arguments is created from source";
    cl_context other = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // Creates an image without initial data in the given context. A failure is recorded but not
    // fatal, and the null handle would then show up again in the rows that use it.
    auto image = [&](cl_context in, cl_mem_flags flags, const cl_image_desc &desc) {
        cl_int made = 1;
        cl_mem created = clCreateImage(in, flags, &format, &desc, nullptr, &made);
        EXPECT_EQ(made, CL_SUCCESS);
        return created;
    };
    // The context is a parameter because one sampler has to belong to the other context; apart
    // from that the samplers are alike.
    auto sampler_in = [&](cl_context in) {
        cl_int made = 1;
        cl_sampler created = clCreateSampler(in, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &made);
        EXPECT_EQ(made, CL_SUCCESS);
        return created;
    };
    const cl_image_desc flat = Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8), deep = Desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 4);
    cl_mem read2 = image(context, CL_MEM_READ_ONLY, flat), write2 = image(context, CL_MEM_WRITE_ONLY, flat);
    // Memory open to both reading and writing fits a read-only argument, which a row of its own
    // checks next to the two mismatching cases.
    cl_mem both2 = image(context, CL_MEM_READ_WRITE, flat), read3 = image(context, CL_MEM_READ_ONLY, deep);
    cl_mem foreign2 = image(other, CL_MEM_READ_ONLY, flat), dead2 = image(context, CL_MEM_READ_ONLY, flat);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_sampler sampler = sampler_in(context), foreign_sampler = sampler_in(other), dead_sampler = sampler_in(context);
    // The handles are kept after the release for the "released" rows. No image or sampler is
    // created after this point, so neither can come to name a new one.
    EXPECT_EQ(clReleaseMemObject(dead2), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(dead_sampler), CL_SUCCESS);
    // An argument value is a pointer to a handle, so there are two ways to be null. The address of
    // this constant passes a null handle, which gives a different error from a null pointer.
    const cl_mem no_mem = nullptr;
    const cl_sampler no_sampler = nullptr;
    // Each row is one clSetKernelArg call, so plain data is enough and no functions are needed.
    // The value points at a handle among the local variables above.
    struct Case {
        const char *what;
        cl_uint index;
        size_t size;
        const void *value;
        cl_int expected;
    };
    // A buffer given for an image is a memory object of the wrong sort and yields
    // CL_INVALID_ARG_VALUE; a sampler is no memory object at all and yields CL_INVALID_MEM_OBJECT.
    // Memory that the kernel could not read or write as declared also counts as a bad value.
    // Unlike a buffer argument, an image argument does not take a null value.
    const Case cases[] = {
        {"sampler: null value", 3, sizeof(cl_sampler), nullptr, CL_INVALID_ARG_VALUE},
        {"sampler: size 4", 3, 4, &sampler, CL_INVALID_ARG_SIZE},
        {"sampler: null handle", 3, sizeof(cl_sampler), &no_sampler, CL_INVALID_SAMPLER},
        {"sampler: a buffer", 3, sizeof(cl_mem), &buffer, CL_INVALID_SAMPLER},
        {"sampler: released", 3, sizeof(cl_sampler), &dead_sampler, CL_INVALID_SAMPLER},
        {"sampler: other context", 3, sizeof(cl_sampler), &foreign_sampler, CL_INVALID_CONTEXT},
        {"sampler: set", 3, sizeof(cl_sampler), &sampler, CL_SUCCESS},
        {"image: size 4", 0, 4, &read2, CL_INVALID_ARG_SIZE},
        {"image: null value", 0, sizeof(cl_mem), nullptr, CL_INVALID_ARG_VALUE},
        {"image: null handle", 0, sizeof(cl_mem), &no_mem, CL_INVALID_MEM_OBJECT},
        {"image: a sampler", 0, sizeof(cl_sampler), &sampler, CL_INVALID_MEM_OBJECT},
        {"image: released", 0, sizeof(cl_mem), &dead2, CL_INVALID_MEM_OBJECT},
        {"image: other context", 0, sizeof(cl_mem), &foreign2, CL_INVALID_CONTEXT},
        {"image 2D: a buffer", 0, sizeof(cl_mem), &buffer, CL_INVALID_ARG_VALUE},
        {"image 2D: a 3D image", 0, sizeof(cl_mem), &read3, CL_INVALID_ARG_VALUE},
        {"image 3D: a 2D image", 2, sizeof(cl_mem), &read2, CL_INVALID_ARG_VALUE},
        {"read image: write-only memory", 0, sizeof(cl_mem), &write2, CL_INVALID_ARG_VALUE},
        {"write image: read-only memory", 1, sizeof(cl_mem), &read2, CL_INVALID_ARG_VALUE},
        {"read image: set", 0, sizeof(cl_mem), &read2, CL_SUCCESS},
        {"read image: read-write memory", 0, sizeof(cl_mem), &both2, CL_SUCCESS},
        {"write image: set", 1, sizeof(cl_mem), &write2, CL_SUCCESS},
        {"image 3D: set", 2, sizeof(cl_mem), &read3, CL_SUCCESS},
        {"buffer: an image", 4, sizeof(cl_mem), &read2, CL_INVALID_ARG_VALUE},
        {"buffer: a sampler", 4, sizeof(cl_sampler), &sampler, CL_INVALID_MEM_OBJECT},
        {"buffer: set", 4, sizeof(cl_mem), &buffer, CL_SUCCESS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clSetKernelArg(kernel, c.index, c.size, c.value), c.expected) << c.what;
    // Read after the rows have set the arguments: the qualifiers come from the kernel's
    // declaration, so argument 0 stays read-only although a read-write image was set last.
    cl_kernel_arg_access_qualifier access[3] = {};
    for (cl_uint i = 0; i < 3; ++i)
        EXPECT_EQ(clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof access[i], &access[i], nullptr),
                  CL_SUCCESS);
    EXPECT_EQ(access[0], cl_kernel_arg_access_qualifier(CL_KERNEL_ARG_ACCESS_READ_ONLY));
    EXPECT_EQ(access[1], cl_kernel_arg_access_qualifier(CL_KERNEL_ARG_ACCESS_WRITE_ONLY));
    EXPECT_EQ(access[2], cl_kernel_arg_access_qualifier(CL_KERNEL_ARG_ACCESS_READ_ONLY));
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    // The released image and sampler are left out of these lists, as their references were given
    // up before the table ran.
    for (cl_mem m : {read2, write2, both2, read3, foreign2, buffer})
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    for (cl_sampler s : {sampler, foreign_sampler})
        EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
}

// A kernel built from source launches through the loader and completes: with its buffer argument, as an ND-range
// with and without local sizes and as a task, on an in-order queue whose blocking read and finish return after it.
TEST_F(Programs, SourceBuiltKernelsLaunchAndComplete)
{
    // Each work item writes the element of its own global id, so a range of 1024 needs the 1024
    // floats the buffer is created with.
    cl_program program = FromSource("kernel void k(global float *p) { p[get_global_id(0)] = 2.0f; }");
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_int error = 1;
    cl_kernel kernel = clCreateKernel(program, "k", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Null properties give an in-order queue, so the blocking read further down cannot overtake
    // the launches.
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 1024 * sizeof(float), nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof buffer, &buffer), CL_SUCCESS);
    // 64 divides 1024 evenly, giving 16 work groups. OpenCL before 2.0 requires such a split, and
    // it leaves no smaller group at the end.
    const size_t global = 1024, local = 64;
    cl_event events[3] = {};
    // With a null local size the library picks the work-group size itself.
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &events[0]),
              CL_SUCCESS);
    // Waits for the first launch by its event, although the queue would keep the order anyway, so
    // a launch with a wait list is covered too.
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 1, &events[0], &events[1]),
              CL_SUCCESS);
    // A task is a launch of a single work item, so it writes only the first element.
    ASSERT_EQ(clEnqueueTask(queue, kernel, 0, nullptr, &events[2]), CL_SUCCESS);
    std::vector<float> host(1024);
    // Blocking, so the call returns only after the copy is done and with it the launches queued
    // before it.
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, host.size() * sizeof(float), host.data(), 0, nullptr,
                                  nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    // Starts at 1, which is CL_RUNNING, while CL_COMPLETE is 0. A status query that fails and
    // writes nothing therefore makes the comparison fail.
    std::vector<cl_int> statuses(3, 1);
    for (int i = 0; i < 3; ++i) {
        clGetEventInfo(events[i], CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof statuses[i], &statuses[i], nullptr);
        EXPECT_EQ(clReleaseEvent(events[i]), CL_SUCCESS);
    }
    EXPECT_EQ(statuses, std::vector<cl_int>(3, CL_COMPLETE));
    // The initialisers of a braced list are evaluated from left to right, so the objects are
    // released in the order written and the results are checked afterwards.
    const cl_int released[] = {clReleaseMemObject(buffer), clReleaseCommandQueue(queue), clReleaseKernel(kernel),
                               clReleaseProgram(program)};
    for (cl_int result : released)
        EXPECT_EQ(result, CL_SUCCESS);
}

// A kernel the back end refuses (inline assembly here) is a program without an executable for it, not a lack of
// host memory; asking again answers the same.
TEST_F(Programs, KernelThatDoesNotGenerateHasNoExecutable)
{
    // The front end accepts this source, so the build succeeds; the trouble shows only when code
    // has to be generated, which happens when the kernel is created.
    cl_program program = FromSource("kernel void k(global int *p) { __asm__ volatile(\"nop %0\" : : \"r\"(p[0])); }");
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    // The second round makes sure that the first failure leaves no half-made kernel behind that
    // would then be handed out or change the error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Starts as CL_SUCCESS, so the expected error must have been written by this very attempt.
        cl_int error = CL_SUCCESS;
        EXPECT_EQ(clCreateKernel(program, "k", &error), nullptr);
        EXPECT_EQ(error, CL_INVALID_PROGRAM_EXECUTABLE) << attempt;
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

} // namespace
