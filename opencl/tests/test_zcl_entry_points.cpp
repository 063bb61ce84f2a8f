// Handle checks of every entry point that takes a handle: a NULL handle, a released object and an object
// of another type give the invalid-handle error of the expected type; the checks run in argument order and
// work without an errcode_ret pointer. Contexts, queues, events, samplers, programs and kernels are real objects
// (the kernel from the fake compiler) whose entry points succeed once their checks pass, launches included: their
// jobs run on the device model and complete.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "zcl_api_checks.h"
#include "zcl_platform.h"
#include "zcl_fake_compiler.h"
#include "zcl_image_desc.h"
#include "zcl_test_support.h"

namespace
{

// The one device handle the tests use. It serves as the valid device argument, as a wrong-type
// object for the entry points that expect some other handle, and, cast to a property value, as
// something that is not a platform.
const cl_device_id kDevice = zcl_device_handle(&zcl_the_device);
// Kept as a named pointer because clCreateProgramWithSource takes an array of strings: its address
// is a one-element array. The pointer itself is const, hence the const_cast where Objects passes
// it. No lengths are given with it, so the text is read up to its terminating NUL.
const char *const kProgramSource = "kernel void k() {}";

// Gives the object header behind a handle by reinterpreting the pointer, so it relies on every
// handle being the address of a zcl_object_header. Use it on handles of real or fake objects of
// this library only.
template <typename Handle>
zcl_object_header &HeaderOf(Handle handle)
{
    // An EXPECT, since the ASSERT macros return without a value and this function has to return a
    // reference.
    EXPECT_NE(handle, nullptr);
    return *reinterpret_cast<zcl_object_header *>(handle);
}

// One live object of every type, sharing one context. The program is built by the fake compiler, which holds the
// kernel "k" of one int argument "n", and has that kernel attached.
struct Objects {
    // Members are initialised in declaration order, and the whole set depends on it: the fake
    // compiler has to be in place before clBuildProgram runs, the context before everything
    // created in it, the build before clCreateKernel. Keep new members behind the ones they use.
    // Being first, the compiler is also destroyed last.
    zcltest::FakeCompiler compiler{{{zcltest::SimpleKernel("k"), {{"n", "int"}}, "", {}}}};
    cl_context c = clCreateContext(nullptr, 1, &kDevice, nullptr, nullptr, nullptr);
    cl_command_queue q = clCreateCommandQueue(c, kDevice, 0, nullptr);
    // A user event stays incomplete until someone sets its status, so a command that waits for it
    // holds the queue. Cases may enqueue such commands but must not block on them; the destructor
    // completes the event.
    cl_event e = clCreateUserEvent(c, nullptr);
    cl_sampler s = clCreateSampler(c, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr);
    cl_mem m = clCreateBuffer(c, 0, 64, nullptr, nullptr);
    // A second buffer of the same size for the copy cases. Copying bytes 0 to 3 of one buffer onto
    // themselves would be refused as an overlap, so source and destination have to be different
    // objects.
    cl_mem m2 = clCreateBuffer(c, 0, 64, nullptr, nullptr);
    cl_program p = clCreateProgramWithSource(c, 1, const_cast<const char **>(&kProgramSource), nullptr, nullptr);
    // An initialiser cannot hold an expectation, so the build result is stored here and checked in
    // the destructor.
    cl_int built = clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr);
    cl_kernel k = clCreateKernel(p, "k", nullptr);
    cl_int n = 1;
    // The launch cases need this: a kernel with an unset argument is refused with
    // CL_INVALID_KERNEL_ARGS, and they expect a launch that succeeds. The size has to match the
    // "int" the fake compiler reports for argument 0.
    cl_int arg_set = clSetKernelArg(k, 0, sizeof n, &n);
    // Wrappers around the handles above. The cases take typed handles from them with as<>(), the
    // tests take the raw header address, and fake objects are put into the shared context by
    // passing them the context wrapper.
    LiveObject context{HeaderOf(c)};
    LiveObject queue{HeaderOf(q)};
    LiveObject event{HeaderOf(e)};
    LiveObject sampler{HeaderOf(s)};
    LiveObject mem{HeaderOf(m)};
    LiveObject mem2{HeaderOf(m2)};
    LiveObject program{HeaderOf(p)};
    LiveObject kernel{HeaderOf(k)};

    // Order matters here: first the user event is completed, then the queue is drained, then the
    // objects go, the context last. Draining before completing the event would block for ever in
    // the case that made the queue wait for it. The status call's result is ignored because a
    // second completion of the same event is an error.
    ~Objects()
    {
        // A case may have completed the user event already.
        clSetUserEventStatus(e, CL_COMPLETE);
        // Commands may still be pending, since launches return before their jobs end. Waiting here
        // means that no job is running when the buffers, the kernel and the queue are released.
        EXPECT_EQ(clFinish(q), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(m2), CL_SUCCESS);
        // The result stored when the program was built; a failure shows up here, once for every
        // set that was created.
        EXPECT_EQ(built, CL_SUCCESS);
        EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
        EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
        EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
        EXPECT_EQ(clReleaseContext(c), CL_SUCCESS);
    }
};

// Releases what a creating entry point returned; a mapping comes back from no entry point of this build.
template <typename Handle>
void ReleaseCreated(Handle h)
{
    // The if constexpr chain compiles just the branch of the handle's type, so each release
    // function sees its own handle type. The last branch stands for cl_kernel: a further handle
    // type would land there and fail to compile until it gets its own branch. A null handle
    // returns early, as the expected result of a refused call.
    cl_int released = CL_SUCCESS;
    if constexpr (std::is_same_v<Handle, void *>)
        EXPECT_EQ(h, nullptr);
    else if (!h)
        return;
    else if constexpr (std::is_same_v<Handle, cl_context>)
        released = clReleaseContext(h);
    else if constexpr (std::is_same_v<Handle, cl_command_queue>)
        released = clReleaseCommandQueue(h);
    else if constexpr (std::is_same_v<Handle, cl_event>)
        released = clReleaseEvent(h);
    else if constexpr (std::is_same_v<Handle, cl_sampler>)
        released = clReleaseSampler(h);
    else if constexpr (std::is_same_v<Handle, cl_mem>)
        released = clReleaseMemObject(h);
    else if constexpr (std::is_same_v<Handle, cl_program>)
        released = clReleaseProgram(h);
    else
        released = clReleaseKernel(h);
    // Also reached for void *, where nothing was released and the initial CL_SUCCESS is compared.
    EXPECT_EQ(released, CL_SUCCESS);
}

// An entry point called with `bad` in place of the handle argument under test, all other arguments valid.
struct HandleCase {
    // Shown in the trace of a failure. A word after the entry point's name tells which argument is
    // under test when that needs saying, as in "clEnqueueCopyBuffer destination".
    const char *entry;
    zcl_object_type tag; // the type the argument expects
    cl_int error;        // its invalid-handle error
    // Not necessarily CL_SUCCESS: a call with a valid handle may still end in a later error, for
    // instance CL_INVALID_VALUE when clEnqueueUnmapMemObject is given a pointer that was never
    // mapped.
    cl_int passed;       // the result when every check passes
    // Runs many times on the same set, so it must be repeatable. For a context argument that is 11
    // calls: the valid handle, NULL, six objects of other types, the platform, the device and a
    // released context. For a device argument it is 9: the valid one, NULL and seven other types.
    std::function<cl_int(Objects &, void *bad)> call;
};

// Calls a creating entry point without an errcode_ret, then with one; returns the stored error. An object comes
// back exactly when the error is CL_SUCCESS, and is released.
template <typename F>
cl_int Created(F f)
{
    // The call without an error pointer comes first. It must neither crash nor behave differently:
    // its result is compared below with the error of the second call, so both have to succeed or
    // both have to fail.
    auto first = f(nullptr);
    // OpenCL error codes are zero or negative. Starting from 1 exposes an entry point that never
    // stores its result, because 1 equals none of the expected values.
    cl_int error = 1;
    auto second = f(&error);
    EXPECT_EQ(first != nullptr, error == CL_SUCCESS);
    EXPECT_EQ(second != nullptr, error == CL_SUCCESS);
    // Released only after both calls, so two objects made from the same arguments are alive
    // together for a moment.
    ReleaseCreated(first);
    ReleaseCreated(second);
    return error;
}

// A retain that succeeds is undone, so the shared objects keep their counts.
template <typename Handle>
cl_int RetainOnce(Handle h, cl_int (*retain)(Handle), cl_int (*release)(Handle))
{
    // The three parameters share one Handle type, so a retain paired with the release of another
    // type does not compile. When the retain fails, nothing was taken and the error goes back
    // without a release; releasing then would be a second call on the bad handle.
    cl_int error = retain(h);
    if (error == CL_SUCCESS)
        EXPECT_EQ(release(h), CL_SUCCESS);
    return error;
}

// Casts an untyped pointer to the handle type an entry point wants, with no check at all. That
// lets one case body receive a valid object, NULL or an object of the wrong type, and leaves it to
// the entry point to notice.
template <typename T>
T H(void *handle)
{
    return reinterpret_cast<T>(handle);
}

// Launches that pass every check are submitted: the device builds their jobs and the GPU executor runs them.
constexpr cl_int kLaunched = CL_SUCCESS;
// Fills that pass every check look for their kernel in the built-in program, which the fake compiler's lacks.
constexpr cl_int kNoFillKernel = CL_OUT_OF_RESOURCES;

// Builds the table that the handle test walks. Each row names the argument under test, the error a
// bad handle must give and the result of the same call with a valid one. To cover a new entry
// point, add a row whose other arguments are all valid, so that the handle is the only thing that
// can be refused.
std::vector<HandleCase> Cases()
{
    using O = Objects;
    // Short names keep the rows on one line. The same constant can stand in both result columns: M
    // as the fourth field means that the valid call is refused with CL_INVALID_MEM_OBJECT too.
    const cl_int C = CL_INVALID_CONTEXT, Q = CL_INVALID_COMMAND_QUEUE, M = CL_INVALID_MEM_OBJECT,
                 PR = CL_INVALID_PROGRAM, K = CL_INVALID_KERNEL, E = CL_INVALID_EVENT, S = CL_INVALID_SAMPLER,
                 D = CL_INVALID_DEVICE;
    const auto CTX = ZCL_OBJECT_CONTEXT, QUE = ZCL_OBJECT_COMMAND_QUEUE, MEM = ZCL_OBJECT_MEM, PRG = ZCL_OBJECT_PROGRAM,
               KRN = ZCL_OBJECT_KERNEL, EVT = ZCL_OBJECT_EVENT, SMP = ZCL_OBJECT_SAMPLER, DEV = ZCL_OBJECT_DEVICE;
    // The data below is static because the case bodies run after this function has returned, and
    // because captureless lambdas can name static variables. These 64 bytes serve as host memory
    // for reads and writes, as the memory to import, as SVM ranges and as fill pattern. The
    // alignment covers the largest pattern used on them.
    alignas(64) static char host[64];
    // One element in each direction. In the rectangular buffer commands the first size counts
    // bytes, so a single byte is moved; the pitches passed as 0 are then derived from this region.
    static size_t region[3] = {1, 1, 1};
    static size_t origin[3] = {0, 0, 0};
    // 4 x 4 x 4, that is 64 work-items for the three-dimensional launches.
    static size_t global[3] = {4, 4, 4};
    static cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // A 4 x 4 image with both pitches 0, which is what image creation requires when no host
    // pointer is given.
    static cl_image_desc desc = {CL_MEM_OBJECT_IMAGE2D, 4, 4, 1, 1, 0, 0, 0, 0, {nullptr}};
    static const char *source = "kernel void k() {}";
    static const unsigned char *binary = reinterpret_cast<const unsigned char *>("x");
    // The length of the one-entry binary list; it matches the single character in the string
    // above.
    static size_t length = 1;
    return {
        // Contexts.
        {"clRetainContext", CTX, C, CL_SUCCESS,
         [](O &, void *b) { return RetainOnce(H<cl_context>(b), clRetainContext, clReleaseContext); }},
        {"clGetContextInfo", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             // Like the other queries in this table, it passes size 0 and null output pointers.
             // That is a legal query that returns no data, so the result depends on the handle and
             // the parameter name alone.
             return clGetContextInfo(H<cl_context>(b), CL_CONTEXT_REFERENCE_COUNT, 0, nullptr, nullptr);
         }},
        // Queues.
        {"clCreateCommandQueue", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) { return clCreateCommandQueue(H<cl_context>(b), kDevice, 0, e); });
         }},
        {"clCreateCommandQueue device", DEV, D, CL_SUCCESS,
         [](O &o, void *b) {
             // The context is valid here and the device is the bad handle, so the call has to get
             // past the context check and report CL_INVALID_DEVICE.
             return Created(
                 [&](cl_int *e) { return clCreateCommandQueue(o.context.as<cl_context>(), H<cl_device_id>(b), 0, e); });
         }},
        {"clCreateCommandQueueWithProperties", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created(
                 [&](cl_int *e) { return clCreateCommandQueueWithProperties(H<cl_context>(b), kDevice, nullptr, e); });
         }},
        {"clRetainCommandQueue", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             return RetainOnce(H<cl_command_queue>(b), clRetainCommandQueue, clReleaseCommandQueue);
         }},
        // The shared queue keeps its own reference: the release drops one taken first.
        {"clReleaseCommandQueue", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             // The result is ignored on purpose. With a bad handle nothing is retained, and the
             // release that follows reports the error the case is about.
             clRetainCommandQueue(H<cl_command_queue>(b));
             return clReleaseCommandQueue(H<cl_command_queue>(b));
         }},
        {"clGetCommandQueueInfo", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             return clGetCommandQueueInfo(H<cl_command_queue>(b), CL_QUEUE_CONTEXT, 0, nullptr, nullptr);
         }},
        {"clSetCommandQueueProperty", QUE, Q, CL_SUCCESS,
         [](O &, void *b) { return clSetCommandQueueProperty(H<cl_command_queue>(b), 0, CL_TRUE, nullptr); }},
        {"clFlush", QUE, Q, CL_SUCCESS, [](O &, void *b) { return clFlush(H<cl_command_queue>(b)); }},
        {"clFinish", QUE, Q, CL_SUCCESS, [](O &, void *b) { return clFinish(H<cl_command_queue>(b)); }},
        {"clEnqueueMarkerWithWaitList", QUE, Q, CL_SUCCESS,
         [](O &, void *b) { return clEnqueueMarkerWithWaitList(H<cl_command_queue>(b), 0, nullptr, nullptr); }},
        {"clEnqueueBarrierWithWaitList", QUE, Q, CL_SUCCESS,
         [](O &, void *b) { return clEnqueueBarrierWithWaitList(H<cl_command_queue>(b), 0, nullptr, nullptr); }},
        {"clEnqueueMarker", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             // Starts out null so that a refused call leaves nothing to release. The marker needs
             // somewhere to store its event: a null event pointer is an error of its own, tested
             // further down.
             cl_event e = nullptr;
             cl_int error = clEnqueueMarker(H<cl_command_queue>(b), &e);
             ReleaseCreated(e);
             return error;
         }},
        {"clEnqueueWaitForEvents", QUE, Q, CL_SUCCESS,
         [](O &o, void *b) {
             // The user event is still incomplete, so the call returns at once but leaves the
             // queue waiting. The destructor of Objects completes the event before it drains the
             // queue.
             cl_event e = o.event.as<cl_event>();
             return clEnqueueWaitForEvents(H<cl_command_queue>(b), 1, &e);
         }},
        {"clEnqueueBarrier", QUE, Q, CL_SUCCESS, [](O &, void *b) { return clEnqueueBarrier(H<cl_command_queue>(b)); }},
        // Events.
        {"clCreateUserEvent", CTX, C, CL_SUCCESS,
         [](O &, void *b) { return Created([&](cl_int *e) { return clCreateUserEvent(H<cl_context>(b), e); }); }},
        {"clRetainEvent", EVT, E, CL_SUCCESS,
         [](O &, void *b) { return RetainOnce(H<cl_event>(b), clRetainEvent, clReleaseEvent); }},
        {"clSetUserEventStatus", EVT, E, CL_SUCCESS,
         [](O &, void *b) { return clSetUserEventStatus(H<cl_event>(b), CL_COMPLETE); }},
        {"clSetEventCallback", EVT, E, CL_SUCCESS,
         [](O &, void *b) {
             // The shared event has not completed yet, so the callback stays registered and fires
             // at the latest when the destructor of Objects completes the event. It captures
             // nothing and therefore refers to nothing that could be gone by then.
             return clSetEventCallback(
                 H<cl_event>(b), CL_COMPLETE, [](cl_event, cl_int, void *) {}, nullptr);
         }},
        {"clGetEventInfo", EVT, E, CL_SUCCESS,
         [](O &, void *b) { return clGetEventInfo(H<cl_event>(b), CL_EVENT_CONTEXT, 0, nullptr, nullptr); }},
        // A user event has no profiling times.
        {"clGetEventProfilingInfo", EVT, E, CL_PROFILING_INFO_NOT_AVAILABLE,
         [](O &, void *b) {
             return clGetEventProfilingInfo(H<cl_event>(b), CL_PROFILING_COMMAND_END, 0, nullptr, nullptr);
         }},
        // Memory objects and images.
        {"clCreateBuffer", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) { return clCreateBuffer(H<cl_context>(b), 0, 64, nullptr, e); });
         }},
        {"clCreateSubBuffer", MEM, M, CL_SUCCESS,
         [](O &, void *b) {
             // Offset 0 meets any alignment the device may ask of a sub-buffer, and 16 bytes lie
             // within the 64 of the parent, so the parent handle is the only thing left to refuse.
             cl_buffer_region r = {0, 16};
             return Created(
                 [&](cl_int *e) { return clCreateSubBuffer(H<cl_mem>(b), 0, CL_BUFFER_CREATE_TYPE_REGION, &r, e); });
         }},
        {"clCreatePipe", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) { return clCreatePipe(H<cl_context>(b), 0, 16, 4, nullptr, e); });
         }},
        {"clImportMemoryZOV", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             // The static array provides 64 bytes at a 64-byte boundary. Because Created releases
             // after its second call, the same memory is imported twice at the same time.
             return Created([&](cl_int *e) { return clImportMemoryZOV(H<cl_context>(b), 0, nullptr, host, 64, e); });
         }},
        {"clRetainMemObject", MEM, M, CL_SUCCESS, [](O &, void *b) { return clRetainMemObject(H<cl_mem>(b)); }},
        {"clSetMemObjectDestructorCallback", MEM, M, CL_SUCCESS,
         [](O &, void *b) {
             // The callback runs when the buffer is finally destroyed, after this case has
             // returned, which is why it captures nothing.
             return clSetMemObjectDestructorCallback(
                 H<cl_mem>(b), [](cl_mem, void *) {}, nullptr);
         }},
        {"clGetMemObjectInfo", MEM, M, CL_SUCCESS,
         [](O &, void *b) { return clGetMemObjectInfo(H<cl_mem>(b), CL_MEM_SIZE, 0, nullptr, nullptr); }},
        {"clGetPipeInfo", MEM, M, M,
         [](O &, void *b) { return clGetPipeInfo(H<cl_mem>(b), CL_PIPE_PACKET_SIZE, 0, nullptr, nullptr); }},
        {"clCreateImage", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) { return clCreateImage(H<cl_context>(b), 0, &format, &desc, nullptr, e); });
         }},
        {"clCreateImage2D", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created(
                 [&](cl_int *e) { return clCreateImage2D(H<cl_context>(b), 0, &format, 4, 4, 0, nullptr, e); });
         }},
        {"clCreateImage3D", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created(
                 [&](cl_int *e) { return clCreateImage3D(H<cl_context>(b), 0, &format, 4, 4, 4, 0, 0, nullptr, e); });
         }},
        {"clGetSupportedImageFormats", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             // Receives the number of formats. With no room for entries and no format array, the
             // call only counts.
             cl_uint n;
             return clGetSupportedImageFormats(H<cl_context>(b), 0, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &n);
         }},
        // The shared memory object is a buffer, which these entry points refuse where they expect an image.
        {"clGetImageInfo", MEM, M, M,
         [](O &, void *b) { return clGetImageInfo(H<cl_mem>(b), CL_IMAGE_WIDTH, 0, nullptr, nullptr); }},
        // Samplers.
        {"clCreateSampler", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) {
                 return clCreateSampler(H<cl_context>(b), CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, e);
             });
         }},
        {"clCreateSamplerWithProperties", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created([&](cl_int *e) { return clCreateSamplerWithProperties(H<cl_context>(b), nullptr, e); });
         }},
        {"clRetainSampler", SMP, S, CL_SUCCESS,
         [](O &, void *b) { return RetainOnce(H<cl_sampler>(b), clRetainSampler, clReleaseSampler); }},
        {"clGetSamplerInfo", SMP, S, CL_SUCCESS,
         [](O &, void *b) { return clGetSamplerInfo(H<cl_sampler>(b), CL_SAMPLER_CONTEXT, 0, nullptr, nullptr); }},
        // Memory commands: the queue, then the memory objects in argument order.
        {"clEnqueueReadBuffer", QUE, Q, CL_SUCCESS,
         [](O &o, void *b) {
             // Blocking, as are the other reads and writes of this table: the shared host array is
             // no longer in use when the call returns, so the next case can use it.
             return clEnqueueReadBuffer(H<cl_command_queue>(b), o.mem.as<cl_mem>(), CL_TRUE, 0, 4, host, 0, nullptr,
                                        nullptr);
         }},
        {"clEnqueueReadBuffer buffer", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             // Same call as above with the roles exchanged: now the queue is valid and the buffer
             // is the handle under test.
             return clEnqueueReadBuffer(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, 0, 4, host, 0, nullptr,
                                        nullptr);
         }},
        {"clEnqueueWriteBuffer buffer", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             return clEnqueueWriteBuffer(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, 0, 4, host, 0, nullptr,
                                         nullptr);
         }},
        {"clEnqueueReadBufferRect buffer", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             return clEnqueueReadBufferRect(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, origin, origin,
                                            region, 0, 0, 0, 0, host, 0, nullptr, nullptr);
         }},
        {"clEnqueueWriteBufferRect queue", QUE, Q, CL_SUCCESS,
         [](O &o, void *b) {
             return clEnqueueWriteBufferRect(H<cl_command_queue>(b), o.mem.as<cl_mem>(), CL_TRUE, origin, origin,
                                             region, 0, 0, 0, 0, host, 0, nullptr, nullptr);
         }},
        {"clEnqueueFillBuffer buffer", MEM, M, kNoFillKernel,
         [](O &o, void *b) {
             // Four bytes of pattern over four bytes of buffer, so size and offset are legal and
             // the call gets as far as looking for the fill kernel. A bad buffer has to be
             // reported before that.
             return clEnqueueFillBuffer(o.queue.as<cl_command_queue>(), H<cl_mem>(b), host, 4, 0, 4, 0, nullptr,
                                        nullptr);
         }},
        {"clEnqueueCopyBuffer source", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             // The other side of the copy is the second buffer. The first one would make the valid
             // call a copy of bytes 0 to 3 onto themselves, which is an overlap error.
             return clEnqueueCopyBuffer(o.queue.as<cl_command_queue>(), H<cl_mem>(b), o.mem2.as<cl_mem>(), 0, 0, 4, 0,
                                        nullptr, nullptr);
         }},
        {"clEnqueueCopyBuffer destination", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             // The mirror image of the case before: the second buffer is the source and the handle
             // under test the destination.
             return clEnqueueCopyBuffer(o.queue.as<cl_command_queue>(), o.mem2.as<cl_mem>(), H<cl_mem>(b), 0, 0, 4, 0,
                                        nullptr, nullptr);
         }},
        {"clEnqueueCopyBufferRect destination", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             return clEnqueueCopyBufferRect(o.queue.as<cl_command_queue>(), o.mem2.as<cl_mem>(), H<cl_mem>(b), origin,
                                            origin, region, 0, 0, 0, 0, 0, nullptr, nullptr);
         }},
        {"clEnqueueMapBuffer buffer", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             // Written out instead of going through Created, whose release step expects a null
             // pointer for mappings. Here the valid call does return one, and it has to be
             // unmapped again. As in Created, 1 is no error code, and a pointer must come back
             // exactly when the error is CL_SUCCESS.
             cl_int error = 1;
             void *p = clEnqueueMapBuffer(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, CL_MAP_READ, 0, 4, 0,
                                          nullptr, nullptr, &error);
             EXPECT_EQ(p != nullptr, error == CL_SUCCESS);
             if (p)
                 EXPECT_EQ(clEnqueueUnmapMemObject(o.queue.as<cl_command_queue>(), H<cl_mem>(b), p, 0, nullptr, nullptr),
                           CL_SUCCESS);
             return error;
         }},
        {"clEnqueueUnmapMemObject", MEM, M, CL_INVALID_VALUE,
         [](O &o, void *b) {
             // The host array was never returned by a map call, so a valid buffer ends in
             // CL_INVALID_VALUE. A bad buffer must be noticed earlier, with its own error.
             return clEnqueueUnmapMemObject(o.queue.as<cl_command_queue>(), H<cl_mem>(b), host, 0, nullptr, nullptr);
         }},
        {"clEnqueueMigrateMemObjects", MEM, M, CL_SUCCESS,
         [](O &o, void *b) {
             // The command takes a list of memory objects, so the handle under test is placed in a
             // one-entry list.
             cl_mem m = H<cl_mem>(b);
             return clEnqueueMigrateMemObjects(o.queue.as<cl_command_queue>(), 1, &m, 0, 0, nullptr, nullptr);
         }},
        // A buffer where an image is expected: the valid case is refused as well.
        {"clEnqueueReadImage", MEM, M, M,
         [](O &o, void *b) {
             return clEnqueueReadImage(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, origin, region, 0, 0,
                                       host, 0, nullptr, nullptr);
         }},
        {"clEnqueueWriteImage queue", QUE, Q, M,
         [](O &o, void *b) {
             // Shows the order of two checks: a bad queue gives the queue error although the
             // second argument is also unsuitable, and a valid queue lets the call reach the
             // buffer, which is refused as no image.
             return clEnqueueWriteImage(H<cl_command_queue>(b), o.mem.as<cl_mem>(), CL_TRUE, origin, region, 0, 0, host,
                                        0, nullptr, nullptr);
         }},
        {"clEnqueueFillImage", MEM, M, M,
         [](O &o, void *b) {
             return clEnqueueFillImage(o.queue.as<cl_command_queue>(), H<cl_mem>(b), host, origin, region, 0, nullptr,
                                       nullptr);
         }},
        {"clEnqueueCopyImage destination", MEM, M, M,
         [](O &o, void *b) {
             return clEnqueueCopyImage(o.queue.as<cl_command_queue>(), o.mem.as<cl_mem>(), H<cl_mem>(b), origin, origin,
                                       region, 0, nullptr, nullptr);
         }},
        {"clEnqueueCopyImageToBuffer", MEM, M, M,
         [](O &o, void *b) {
             return clEnqueueCopyImageToBuffer(o.queue.as<cl_command_queue>(), o.mem.as<cl_mem>(), H<cl_mem>(b), origin,
                                               region, 0, 0, nullptr, nullptr);
         }},
        {"clEnqueueCopyBufferToImage", MEM, M, M,
         [](O &o, void *b) {
             return clEnqueueCopyBufferToImage(o.queue.as<cl_command_queue>(), H<cl_mem>(b), o.mem.as<cl_mem>(), 0,
                                               origin, region, 0, nullptr, nullptr);
         }},
        {"clEnqueueMapImage", MEM, M, M,
         [](O &o, void *b) {
             // Takes both the row and the slice pitch. Created fits here because the shared object
             // is a buffer: no call returns a mapping, which is what the release step expects.
             size_t pitch;
             return Created([&](cl_int *e) {
                 return clEnqueueMapImage(o.queue.as<cl_command_queue>(), H<cl_mem>(b), CL_TRUE, CL_MAP_READ, origin,
                                          region, &pitch, &pitch, 0, nullptr, nullptr, e);
             });
         }},
        // Shared virtual memory: the queue after the command's own arguments.
        {"clEnqueueSVMFree", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             void *p[1] = {host};
             return clEnqueueSVMFree(H<cl_command_queue>(b), 1, p, nullptr, nullptr, 0, nullptr, nullptr);
         }},
        {"clEnqueueSVMMemcpyZOV", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             // Copies the upper half of the array, bytes 32 to 63, to the lower half, bytes 0 to
             // 31. The ranges touch without overlapping, so the copy itself is legal.
             return clEnqueueSVMMemcpyZOV(H<cl_command_queue>(b), CL_TRUE, host, host + 32, 32, 0, nullptr, nullptr);
         }},
        {"clEnqueueSVMMemFill", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             // A pattern of 4 bytes over 16 bytes is four whole repetitions, and the destination
             // is aligned to more than 4, so only the queue can be refused.
             static int pattern;
             return clEnqueueSVMMemFill(H<cl_command_queue>(b), host, &pattern, 4, 16, 0, nullptr, nullptr);
         }},
        {"clEnqueueSVMMap", QUE, Q, CL_SUCCESS,
         [](O &, void *b) {
             return clEnqueueSVMMap(H<cl_command_queue>(b), CL_TRUE, CL_MAP_READ, host, 4, 0, nullptr, nullptr);
         }},
        {"clEnqueueSVMUnmapZOV", QUE, Q, CL_SUCCESS,
         [](O &, void *b) { return clEnqueueSVMUnmapZOV(H<cl_command_queue>(b), host, 0, nullptr, nullptr); }},
        // Argument 0 of the shared kernel is an int, no pointer.
        {"clSetKernelArgSVMPointer", KRN, K, CL_INVALID_ARG_VALUE,
         [](O &, void *b) { return clSetKernelArgSVMPointer(H<cl_kernel>(b), 0, host); }},
        {"clSetKernelExecInfoZOV", KRN, K, CL_SUCCESS,
         [](O &, void *b) {
             // This parameter takes a cl_bool, so both the size and the value are valid and the
             // kernel handle decides.
             cl_bool f = CL_FALSE;
             return clSetKernelExecInfoZOV(H<cl_kernel>(b), CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof f, &f);
         }},
        // Programs and kernels.
        {"clCreateProgramWithSource", CTX, C, CL_SUCCESS,
         [](O &, void *b) {
             return Created(
                 [&](cl_int *e) { return clCreateProgramWithSource(H<cl_context>(b), 1, &source, nullptr, e); });
         }},
        // One byte is no program container.
        {"clCreateProgramWithBinary", CTX, C, CL_INVALID_BINARY,
         [](O &, void *b) {
             return Created([&](cl_int *e) {
                 return clCreateProgramWithBinary(H<cl_context>(b), 1, &kDevice, &length, &binary, nullptr, e);
             });
         }},
        {"clCreateProgramWithBuiltInKernels", CTX, C, CL_INVALID_VALUE,
         [](O &, void *b) {
             return Created(
                 [&](cl_int *e) { return clCreateProgramWithBuiltInKernels(H<cl_context>(b), 1, &kDevice, "k", e); });
         }},
        // The shared program holds an executable, no compiled object to link.
        {"clLinkProgram", CTX, C, CL_INVALID_OPERATION,
         [](O &o, void *b) {
             // Used as a one-entry list of inputs. The context is checked first: a bad one gives
             // its own error although the program is not linkable either.
             cl_program p = o.program.as<cl_program>();
             return Created([&](cl_int *e) {
                 return clLinkProgram(H<cl_context>(b), 0, nullptr, nullptr, 1, &p, nullptr, nullptr, e);
             });
         }},
        {"clRetainProgram", PRG, PR, CL_SUCCESS, [](O &, void *b) { return clRetainProgram(H<cl_program>(b)); }},
        // The shared program has its kernel attached.
        {"clBuildProgram", PRG, PR, CL_INVALID_OPERATION,
         [](O &, void *b) { return clBuildProgram(H<cl_program>(b), 0, nullptr, nullptr, nullptr, nullptr); }},
        {"clCompileProgram", PRG, PR, CL_INVALID_OPERATION,
         [](O &, void *b) {
             return clCompileProgram(H<cl_program>(b), 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"clGetProgramInfo", PRG, PR, CL_SUCCESS,
         [](O &, void *b) { return clGetProgramInfo(H<cl_program>(b), CL_PROGRAM_CONTEXT, 0, nullptr, nullptr); }},
        {"clGetProgramBuildInfo", PRG, PR, CL_SUCCESS,
         [](O &, void *b) {
             return clGetProgramBuildInfo(H<cl_program>(b), kDevice, CL_PROGRAM_BUILD_LOG, 0, nullptr, nullptr);
         }},
        {"clGetProgramBuildInfo device", DEV, D, CL_SUCCESS,
         [](O &o, void *b) {
             return clGetProgramBuildInfo(o.program.as<cl_program>(), H<cl_device_id>(b), CL_PROGRAM_BUILD_LOG, 0,
                                          nullptr, nullptr);
         }},
        {"clCreateKernel", PRG, PR, CL_SUCCESS,
         [](O &, void *b) { return Created([&](cl_int *e) { return clCreateKernel(H<cl_program>(b), "k", e); }); }},
        {"clCreateKernelsInProgram", PRG, PR, CL_SUCCESS,
         [](O &, void *b) {
             // With no array to fill, the call only reports the number of kernels. It creates
             // none, so there is nothing to release.
             cl_uint n;
             return clCreateKernelsInProgram(H<cl_program>(b), 0, nullptr, &n);
         }},
        {"clRetainKernel", KRN, K, CL_SUCCESS, [](O &, void *b) { return clRetainKernel(H<cl_kernel>(b)); }},
        {"clSetKernelArg", KRN, K, CL_SUCCESS,
         [](O &, void *b) {
             // Matches the size of the kernel's int argument. A valid call replaces the 1 stored
             // by Objects with 0.
             int v = 0;
             return clSetKernelArg(H<cl_kernel>(b), 0, sizeof v, &v);
         }},
        {"clGetKernelInfo", KRN, K, CL_SUCCESS,
         [](O &, void *b) { return clGetKernelInfo(H<cl_kernel>(b), CL_KERNEL_CONTEXT, 0, nullptr, nullptr); }},
        {"clGetKernelArgInfo", KRN, K, CL_SUCCESS,
         [](O &, void *b) { return clGetKernelArgInfo(H<cl_kernel>(b), 0, CL_KERNEL_ARG_NAME, 0, nullptr, nullptr); }},
        {"clGetKernelWorkGroupInfo", KRN, K, CL_SUCCESS,
         [](O &, void *b) {
             return clGetKernelWorkGroupInfo(H<cl_kernel>(b), kDevice, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, nullptr);
         }},
        // Launches.
        {"clEnqueueNDRangeKernel queue", QUE, Q, kLaunched,
         [](O &o, void *b) {
             // No local size is given, so the implementation chooses one. The call returns once
             // the launch is queued; the destructor of Objects waits for the job.
             return clEnqueueNDRangeKernel(H<cl_command_queue>(b), o.kernel.as<cl_kernel>(), 3, nullptr, global,
                                           nullptr, 0, nullptr, nullptr);
         }},
        {"clEnqueueNDRangeKernel kernel", KRN, K, kLaunched,
         [](O &o, void *b) {
             // The queue is valid here and the kernel is the handle under test.
             return clEnqueueNDRangeKernel(o.queue.as<cl_command_queue>(), H<cl_kernel>(b), 3, nullptr, global, nullptr,
                                           0, nullptr, nullptr);
         }},
        {"clEnqueueTask kernel", KRN, K, kLaunched,
         [](O &o, void *b) {
             // A task is a launch of a single work-item, so it needs no sizes and ends in the same
             // result as the launches above.
             return clEnqueueTask(o.queue.as<cl_command_queue>(), H<cl_kernel>(b), 0, nullptr, nullptr);
         }},
        {"clEnqueueNativeKernel", QUE, Q, CL_INVALID_OPERATION,
         [](O &, void *b) {
             // The function is never run: native kernels are not supported on this device, and a
             // valid queue ends in CL_INVALID_OPERATION. A bad queue has to be reported before
             // that.
             return clEnqueueNativeKernel(
                 H<cl_command_queue>(b), [](void *) {}, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, nullptr);
         }},
    };
}

// Releases that end the object must not run on the shared set; they get their own object below.
TEST(ZclEntryPoints, EveryHandleIsCheckedForNullReleasedAndType)
{
    for (HandleCase &c : Cases()) {
        // Declared before the object set and so destroyed after it: failures reported by the
        // destructor of Objects still carry the name of the entry point.
        SCOPED_TRACE(c.entry);
        // A new set for each case, because the cases change it: one completes the user event, one
        // makes the queue wait, others launch jobs or set arguments. Sharing one set would make
        // the results depend on the order of the rows.
        Objects objects;
        // Valid: every check passes.
        void *valid = nullptr;
        // Picks the object that matches the argument type of the row. A handle is the address of
        // the object's header, so that address is passed. A new type in the table needs a branch
        // here.
        switch (c.tag) {
        case ZCL_OBJECT_CONTEXT:
            valid = &objects.context.header;
            break;
        case ZCL_OBJECT_COMMAND_QUEUE:
            valid = &objects.queue.header;
            break;
        case ZCL_OBJECT_MEM:
            valid = &objects.mem.header;
            break;
        case ZCL_OBJECT_PROGRAM:
            valid = &objects.program.header;
            break;
        case ZCL_OBJECT_KERNEL:
            valid = &objects.kernel.header;
            break;
        case ZCL_OBJECT_EVENT:
            valid = &objects.event.header;
            break;
        case ZCL_OBJECT_SAMPLER:
            valid = &objects.sampler.header;
            break;
        case ZCL_OBJECT_DEVICE:
            valid = kDevice;
            break;
        default:
            // Ends the whole test: a row with an unknown type has no valid handle to begin with.
            FAIL();
        }
        EXPECT_EQ(c.call(objects, valid), c.passed);
        EXPECT_EQ(c.call(objects, nullptr), c.error) << "NULL handle";
        // An object of every other type.
        for (zcl_object_type other : {ZCL_OBJECT_CONTEXT, ZCL_OBJECT_COMMAND_QUEUE, ZCL_OBJECT_MEM, ZCL_OBJECT_PROGRAM,
                                      ZCL_OBJECT_KERNEL, ZCL_OBJECT_EVENT, ZCL_OBJECT_SAMPLER}) {
            // A live object of the expected type would be a valid handle, not a wrong one.
            if (other == c.tag)
                continue;
            // Alive and in the same context as the shared objects, so its type is the only thing
            // wrong with it and a context error cannot take the place of the handle error.
            FakeObject wrong(other, &objects.context);
            EXPECT_EQ(c.call(objects, &wrong.header), c.error) << "object of type " << other;
        }
        // The device argument is left out: for it kDevice is the valid handle, and a released
        // device is not modelled. The platform passed as a device is tried in the argument checks
        // below.
        if (c.tag != ZCL_OBJECT_DEVICE) {
            EXPECT_EQ(c.call(objects, zcl_platform_handle(&zcl_the_platform)), c.error) << "the platform";
            EXPECT_EQ(c.call(objects, kDevice), c.error) << "the device";
            // Right type and right context, but its last reference is gone. The entry point has to
            // look at the object's state as well as its type.
            FakeObject released(c.tag, &objects.context);
            released.kill();
            EXPECT_EQ(c.call(objects, &released.header), c.error) << "released object";
        }
    }
}

// Runs each release function on a fake object of its own, because a last release ends the object.
// The command queue has no row: it plays the wrong-type object here, and its release is covered in
// the table of handle cases.
TEST(ZclEntryPoints, ReleaseEntriesDropTheLastReferenceOnce)
{
    struct Release {
        zcl_object_type tag;
        cl_int error;
        // Takes an untyped pointer, so that releases of different handle types fit into one array;
        // captureless lambdas convert to it.
        cl_int (*release)(void *);
    } releases[] = {
        {ZCL_OBJECT_CONTEXT, CL_INVALID_CONTEXT, [](void *h) { return clReleaseContext(H<cl_context>(h)); }},
        {ZCL_OBJECT_MEM, CL_INVALID_MEM_OBJECT, [](void *h) { return clReleaseMemObject(H<cl_mem>(h)); }},
        {ZCL_OBJECT_SAMPLER, CL_INVALID_SAMPLER, [](void *h) { return clReleaseSampler(H<cl_sampler>(h)); }},
        {ZCL_OBJECT_EVENT, CL_INVALID_EVENT, [](void *h) { return clReleaseEvent(H<cl_event>(h)); }},
        {ZCL_OBJECT_PROGRAM, CL_INVALID_PROGRAM, [](void *h) { return clReleaseProgram(H<cl_program>(h)); }},
        {ZCL_OBJECT_KERNEL, CL_INVALID_KERNEL, [](void *h) { return clReleaseKernel(H<cl_kernel>(h)); }},
    };
    for (const Release &r : releases) {
        SCOPED_TRACE(r.tag);
        FakeObject object(r.tag);
        // The object starts with one reference and now has two. The first release below brings it
        // to one and must not destroy it, the second brings it to zero and must destroy it once.
        zcl_object_retain(&object.header, 1);
        EXPECT_EQ(r.release(&object.header), CL_SUCCESS);
        EXPECT_EQ(object.releases, 0);
        EXPECT_EQ(r.release(&object.header), CL_SUCCESS);
        EXPECT_EQ(object.releases, 1);
        // The third call can look at the object without risk because it is a local variable: its
        // storage outlives its last reference.
        EXPECT_EQ(r.release(&object.header), r.error) << "a released object is no longer a handle";
        EXPECT_EQ(r.release(nullptr), r.error);
        FakeObject queue(ZCL_OBJECT_COMMAND_QUEUE);
        EXPECT_EQ(r.release(&queue.header), r.error);
        // The refused release must not have dropped a reference of the queue it was given by
        // mistake.
        EXPECT_EQ(queue.count(), 1);
    }
}

// Checks after the handles: contexts of the objects, wait lists, launch geometry, SVM arguments.
TEST(ZclEntryPoints, ArgumentChecksInOrder)
{
    Objects o;
    // A second context and objects that belong to it. Fakes are enough because the calls must be
    // refused on comparing contexts, before they use anything else of the object.
    FakeObject other_context(ZCL_OBJECT_CONTEXT);
    FakeObject foreign_kernel(ZCL_OBJECT_KERNEL, &other_context);
    FakeObject foreign_event(ZCL_OBJECT_EVENT, &other_context);
    FakeObject foreign_mem(ZCL_OBJECT_MEM, &other_context);
    // Belongs to the right context, so when it is refused the reason is that it was released.
    FakeObject dead_event(ZCL_OBJECT_EVENT, &o.context);
    dead_event.kill();
    cl_command_queue q = o.queue.as<cl_command_queue>();
    cl_kernel k = o.kernel.as<cl_kernel>();
    // The shared user event stays incomplete during the whole table. A clWaitForEvents on a list
    // that contains it therefore has to fail on its arguments; if it were accepted, the test would
    // hang.
    cl_event own = o.event.as<cl_event>(), foreign = foreign_event.as<cl_event>(), dead = dead_event.as<cl_event>();
    // 8 by 4 in each direction gives 2 x 2 x 2 = 8 work-groups. The zero sits in the second
    // dimension, so one-dimensional launches do not see it and two-dimensional ones do. The
    // oversized local size is 16 against a global 8, also in the second dimension.
    size_t global[3] = {8, 8, 8}, local[3] = {4, 4, 4}, zero[3] = {8, 0, 8}, big_local[3] = {4, 16, 4};
    cl_event done = nullptr;
    // A marker without a wait list completes by itself, which gives the valid launch below an
    // event it can wait for. ASSERT, because that launch would otherwise get a null event in its
    // list.
    ASSERT_EQ(clEnqueueMarkerWithWaitList(q, 0, nullptr, &done), CL_SUCCESS);
    FakeObject foreign_program(ZCL_OBJECT_PROGRAM, &other_context);
    FakeObject dead_program(ZCL_OBJECT_PROGRAM, &o.context);
    dead_program.kill();
    cl_context c = o.context.as<cl_context>();
    cl_program p = o.program.as<cl_program>(), foreign_p = foreign_program.as<cl_program>(),
               dead_p = dead_program.as<cl_program>();
    // Two real handles that are no devices, the platform and a command queue, for the checks of
    // device lists.
    cl_device_id platform = H<cl_device_id>(zcl_platform_handle(&zcl_the_platform));
    cl_device_id queue_device = H<cl_device_id>(&o.queue.header);
    const char *text = "kernel void k() {}";
    const char *header_name = "h.h";
    const size_t length = 4;
    // The content does not matter: each binary case is refused because of its count, its device or
    // a missing list.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    const unsigned char *binary = bytes;
    // A callback that does nothing. It is needed where user data is passed along: user data
    // without a callback is an error of its own.
    void(CL_CALLBACK * notify)(cl_program, void *) = [](cl_program, void *) {};
    const cl_image_format rgba = {CL_RGBA, CL_UNORM_INT8};
    const cl_image_desc image_desc = Desc(CL_MEM_OBJECT_IMAGE2D, 4, 4);
    cl_int image_error = 1;
    // A live memory object that is not a buffer, for the native kernel case that accepts buffers
    // only.
    cl_mem image = clCreateImage(c, CL_MEM_READ_WRITE, &rgba, &image_desc, nullptr, &image_error);
    ASSERT_EQ(image_error, CL_SUCCESS);
    // Goes through Created, so each source case is also tried without an error pointer and a null
    // program is required on failure. The two helpers below work the same way.
    auto with_source = [&](cl_uint count, const char **strings) {
        return Created([&](cl_int *e) { return clCreateProgramWithSource(c, count, strings, nullptr, e); });
    };
    auto with_binary = [&](cl_uint n, const cl_device_id *devices, const size_t *lengths,
                           const unsigned char **binaries) {
        return Created(
            [&](cl_int *e) { return clCreateProgramWithBinary(c, n, devices, lengths, binaries, nullptr, e); });
    };
    // The callback is fixed to null, so a row that passes user data asks for exactly the forbidden
    // combination.
    auto link = [&](cl_uint n, const cl_device_id *devices, const char *options, cl_uint inputs,
                    const cl_program *programs, void *user_data) {
        return Created(
            [&](cl_int *e) { return clLinkProgram(c, n, devices, options, inputs, programs, nullptr, user_data, e); });
    };

    // The bodies capture the locals above by reference. That works because the table is run within
    // this same scope.
    struct Case {
        const char *what;
        std::function<cl_int()> call;
        cl_int expected;
    } cases[] = {
        {"work_dim 0", [&] { return clEnqueueNDRangeKernel(q, k, 0, nullptr, global, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_WORK_DIMENSION},
        {"work_dim 4", [&] { return clEnqueueNDRangeKernel(q, k, 4, nullptr, global, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_WORK_DIMENSION},
        {"no global size",
         [&] { return clEnqueueNDRangeKernel(q, k, 2, nullptr, nullptr, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_GLOBAL_WORK_SIZE},
        {"kernel of another context",
         [&] {
             // The kernel is alive but belongs to another context than the queue, and the launch
             // must stop there: the fake has no code to run.
             return clEnqueueNDRangeKernel(q, foreign_kernel.as<cl_kernel>(), 1, nullptr, global, nullptr, 0, nullptr,
                                           nullptr);
         },
         CL_INVALID_CONTEXT},
        {"wait list count without list",
         [&] { return clEnqueueNDRangeKernel(q, k, 1, nullptr, global, nullptr, 1, nullptr, nullptr); },
         CL_INVALID_EVENT_WAIT_LIST},
        {"wait list before global sizes",
         [&] { return clEnqueueNDRangeKernel(q, k, 2, nullptr, zero, nullptr, 1, &dead, nullptr); },
         CL_INVALID_EVENT_WAIT_LIST},
        {"zero global size",
         [&] { return clEnqueueNDRangeKernel(q, k, 2, nullptr, zero, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_GLOBAL_WORK_SIZE},
        {"zero size beyond work_dim ignored",
         [&] { return clEnqueueNDRangeKernel(q, k, 1, nullptr, zero, nullptr, 0, nullptr, nullptr); },
         kLaunched},
        {"local above global",
         [&] { return clEnqueueNDRangeKernel(q, k, 3, nullptr, global, big_local, 0, nullptr, nullptr); },
         CL_INVALID_WORK_GROUP_SIZE},
        // Its wait list names a marker that completes: a launch after the user event, which nothing completes, would
        // hold every later blocking call of the in-order queue for ever.
        {"valid launch", [&] { return clEnqueueNDRangeKernel(q, k, 3, nullptr, global, local, 1, &done, nullptr); },
         kLaunched},
        {"task of another context",
         [&] { return clEnqueueTask(q, foreign_kernel.as<cl_kernel>(), 0, nullptr, nullptr); }, CL_INVALID_CONTEXT},
        {"marker event of another context", [&] { return clEnqueueMarkerWithWaitList(q, 1, &foreign, nullptr); },
         CL_INVALID_CONTEXT},
        {"barrier with released event", [&] { return clEnqueueBarrierWithWaitList(q, 1, &dead, nullptr); },
         CL_INVALID_EVENT_WAIT_LIST},
        {"barrier list without count", [&] { return clEnqueueBarrierWithWaitList(q, 0, &own, nullptr); },
         CL_INVALID_EVENT_WAIT_LIST},
        {"marker without event pointer", [&] { return clEnqueueMarker(q, nullptr); }, CL_INVALID_VALUE},
        {"wait for no events", [&] { return clEnqueueWaitForEvents(q, 0, nullptr); }, CL_INVALID_VALUE},
        {"clWaitForEvents empty", [&] { return clWaitForEvents(0, &own); }, CL_INVALID_VALUE},
        {"clWaitForEvents mixed contexts",
         [&] {
             // Both events are alive; the call is refused because they do not share a context.
             cl_event l[2] = {own, foreign};
             return clWaitForEvents(2, l);
         },
         CL_INVALID_CONTEXT},
        // The two waits name their events: an entry that is no live event is CL_INVALID_EVENT.
        {"clWaitForEvents released",
         [&] {
             cl_event l[2] = {own, dead};
             return clWaitForEvents(2, l);
         },
         CL_INVALID_EVENT},
        {"clWaitForEvents NULL entry",
         [&] {
             cl_event l[2] = {own, nullptr};
             return clWaitForEvents(2, l);
         },
         CL_INVALID_EVENT},
        {"clWaitForEvents queue as event",
         [&] {
             // A live object from the right context, so only its type can be the reason.
             cl_event l[1] = {H<cl_event>(&o.queue.header)};
             return clWaitForEvents(1, l);
         },
         CL_INVALID_EVENT},
        {"clWaitForEvents foreign before released",
         [&] {
             // The entries are checked in list order and the first bad one decides: the foreign
             // event at index 1 is reported, not the released one at index 2.
             cl_event l[3] = {own, foreign, dead};
             return clWaitForEvents(3, l);
         },
         CL_INVALID_CONTEXT},
        {"wait for released event", [&] { return clEnqueueWaitForEvents(q, 1, &dead); }, CL_INVALID_EVENT},
        {"wait for a kernel as event",
         [&] {
             // The first entry is valid, so the check must go on through the list to find the
             // kernel.
             cl_event l[2] = {own, H<cl_event>(&o.kernel.header)};
             return clEnqueueWaitForEvents(q, 2, l);
         },
         CL_INVALID_EVENT},
        {"wait for event of another context", [&] { return clEnqueueWaitForEvents(q, 1, &foreign); },
         CL_INVALID_CONTEXT},
        {"event callback type 3",
         [&] {
             // The callback types allowed are CL_COMPLETE (0), CL_RUNNING (1) and CL_SUBMITTED
             // (2). The value 3 is CL_QUEUED, a status that cannot be asked for.
             return clSetEventCallback(
                 own, 3, [](cl_event, cl_int, void *) {}, nullptr);
         },
         CL_INVALID_VALUE},
        {"event callback without function", [&] { return clSetEventCallback(own, CL_COMPLETE, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"migrate nothing", [&] { return clEnqueueMigrateMemObjects(q, 0, nullptr, 0, 0, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"migrate bad flags",
         [&] {
             // The object is valid. The defined migration flags are bits 0 and 1, so 4 is the
             // first value outside them.
             cl_mem m = o.mem.as<cl_mem>();
             return clEnqueueMigrateMemObjects(q, 1, &m, 4, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"migrate foreign object",
         [&] {
             cl_mem m = foreign_mem.as<cl_mem>();
             return clEnqueueMigrateMemObjects(q, 1, &m, CL_MIGRATE_MEM_OBJECT_HOST, 0, nullptr, nullptr);
         },
         CL_INVALID_CONTEXT},
        {"native kernel without function",
         [&] { return clEnqueueNativeKernel(q, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"native kernel args without size",
         [&] {
             // An argument block with size 0 is contradictory, just as a size without a block
             // would be. This is checked before the device's lack of native kernels is reported.
             static int a;
             return clEnqueueNativeKernel(
                 q, [](void *) {}, &a, 0, 0, nullptr, nullptr, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"native kernel released buffer",
         [&] {
             // The fake buffer lives in this body alone. It is killed before the call, so the list
             // holds one released object while count, list and location pointers are all in order.
             static int a;
             FakeObject dead_mem(ZCL_OBJECT_MEM, &o.context);
             dead_mem.kill();
             cl_mem m = dead_mem.as<cl_mem>();
             const void *loc = &a;
             return clEnqueueNativeKernel(
                 q, [](void *) {}, &a, sizeof a, 1, &m, &loc, 0, nullptr, nullptr);
         },
         CL_INVALID_MEM_OBJECT},
        {"native kernel with an image among the buffers",
         [&] {
             // The live buffer at index 0 passes; the image at index 1 is a memory object too but
             // no buffer, and must be found there.
             static int a[2];
             cl_mem list[2] = {o.mem.as<cl_mem>(), image};
             const void *locations[2] = {&a[0], &a[1]};
             return clEnqueueNativeKernel(q, [](void *) {}, a, sizeof a, 2, list, locations, 0, nullptr, nullptr);
         },
         CL_INVALID_MEM_OBJECT},
        {"native kernel on this device",
         [&] {
             // With every argument valid the call reaches its last check, and the device reports
             // that it runs no native kernels.
             static int a;
             return clEnqueueNativeKernel(
                 q, [](void *) {}, &a, sizeof a, 0, nullptr, nullptr, 0, nullptr, nullptr);
         },
         CL_INVALID_OPERATION},
        {"native kernel of a live buffer on this device",
         [&] {
             // The same result with a buffer in the list, which shows that a live buffer passes
             // the check the two cases before fail.
             static int a;
             cl_mem m = o.mem.as<cl_mem>();
             const void *location = &a;
             return clEnqueueNativeKernel(q, [](void *) {}, &a, sizeof a, 1, &m, &location, 0, nullptr, nullptr);
         },
         CL_INVALID_OPERATION},
        {"SVM free of no pointers",
         [&] { return clEnqueueSVMFree(nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"SVM free of a NULL pointer before the queue",
         [&] {
             // The queue is null as well, yet the expected error is about the pointers: the list
             // is checked before the queue. The first entry only has to be non-null; the call is
             // refused, so nothing is freed.
             void *p[2] = {&o, nullptr};
             return clEnqueueSVMFree(nullptr, 2, p, nullptr, nullptr, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM copy of overlapping ranges",
         [&] {
             // The destination is bytes 8 to 23 and the source bytes 0 to 15, so bytes 8 to 15
             // belong to both.
             static char b[64];
             return clEnqueueSVMMemcpy(q, CL_TRUE, b + 8, b, 16, 0, nullptr, nullptr);
         },
         CL_MEM_COPY_OVERLAP},
        {"SVM copy of adjacent ranges",
         [&] {
             // The destination starts at byte 16, where the source ends. This is the closest
             // distance that is still legal.
             static char b[64];
             return clEnqueueSVMMemcpy(q, CL_TRUE, b + 16, b, 16, 0, nullptr, nullptr);
         },
         CL_SUCCESS},
        {"SVM copy of 0 bytes",
         [&] {
             // Again with a null queue: the size is checked first.
             static char b[64];
             return clEnqueueSVMMemcpy(nullptr, CL_TRUE, b + 32, b, 0, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM fill pattern size 3",
         [&] {
             // 12 is a multiple of 3 and the pointer is aligned, so the pattern size itself must
             // be refused for not being a power of two.
             alignas(64) static char b[64];
             return clEnqueueSVMMemFill(q, b, b, 3, 12, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM fill size 6 of pattern 4",
         [&] {
             // 6 bytes hold one and a half patterns of 4; the fill size has to be a whole
             // multiple.
             alignas(64) static char b[64];
             return clEnqueueSVMMemFill(q, b, b, 4, 6, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM fill pattern 256",
         [&] {
             // A power of two, aligned and with a matching size, but above 128, the size of the
             // largest OpenCL vector type and so the upper limit for a pattern.
             alignas(256) static char b[512];
             return clEnqueueSVMMemFill(q, b, b, 256, 256, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM fill misaligned pointer",
         [&] {
             // The array is aligned to 64, so two bytes further on is certainly no multiple of the
             // pattern size 4. Without the alignas the result would depend on where the array
             // lies.
             alignas(64) static char b[64];
             return clEnqueueSVMMemFill(q, b + 2, b, 4, 8, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM fill wait list of another context",
         [&] {
             // Pointer, pattern and size are valid here, which leaves the foreign event in the
             // wait list.
             alignas(64) static char b[64];
             return clEnqueueSVMMemFill(q, b, b, 4, 8, 1, &foreign, nullptr);
         },
         CL_INVALID_CONTEXT},
        {"SVM map write-invalidate with read",
         [&] {
             // Write-invalidate promises that the old content is not needed, which excludes asking
             // for it to be read.
             static char b[8];
             return clEnqueueSVMMap(q, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION, b, 8, 0, nullptr,
                                    nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM map of 0 bytes",
         [&] {
             static char b[8];
             return clEnqueueSVMMap(q, CL_TRUE, CL_MAP_READ, b, 0, 0, nullptr, nullptr);
         },
         CL_INVALID_VALUE},
        {"SVM unmap of NULL", [&] { return clEnqueueSVMUnmap(q, nullptr, 0, nullptr, nullptr); }, CL_INVALID_VALUE},
        {"SVM pointer past the arguments", [&] { return clSetKernelArgSVMPointer(k, 1, nullptr); },
         CL_INVALID_ARG_INDEX},
        {"argument past the arguments",
         [&] {
             // The kernel has one argument, so index 1 is the first one out of range. Size and
             // value would suit an int, which leaves the index as the reason.
             int v = 0;
             return clSetKernelArg(k, 1, sizeof v, &v);
         },
         CL_INVALID_ARG_INDEX},
        {"exec info without value", [&] { return clSetKernelExecInfo(k, CL_KERNEL_EXEC_INFO_SVM_PTRS, 8, nullptr); },
         CL_INVALID_VALUE},
        {"exec info of another name",
         [&] {
             int v = 0;
             return clSetKernelExecInfo(k, 0x11B8, sizeof v, &v);
         },
         CL_INVALID_VALUE},
        {"kernel without a name",
         [&] {
             // Starts at CL_SUCCESS, so an entry point that stores no error fails the comparison.
             cl_int e = 0;
             clCreateKernel(o.program.as<cl_program>(), nullptr, &e);
             return e;
         },
         CL_INVALID_VALUE},
        {"built-in kernels without devices",
         [&] {
             cl_int e = 0;
             clCreateProgramWithBuiltInKernels(o.context.as<cl_context>(), 0, &kDevice, "k", &e);
             return e;
         },
         CL_INVALID_VALUE},
        {"built-in kernels on a non-device",
         [&] {
             // With a real device the same call ends in CL_INVALID_VALUE for the kernel name, as
             // the handle table shows. The device error here means that the list is checked before
             // the name.
             cl_int e = 0;
             cl_device_id d = H<cl_device_id>(&o.queue.header);
             clCreateProgramWithBuiltInKernels(o.context.as<cl_context>(), 1, &d, "k", &e);
             return e;
         },
         CL_INVALID_DEVICE},
        // Programs: the device list (count and list together, then each entry), then the programs a compile or
        // link takes in, then the callback.
        {"source count 0", [&] { return with_source(0, &text); }, CL_INVALID_VALUE},
        {"source without strings", [&] { return with_source(1, nullptr); }, CL_INVALID_VALUE},
        {"source with a NULL string",
         [&] {
             // The first string is valid, so each entry has to be looked at and not just the array
             // pointer.
             const char *strings[2] = {text, nullptr};
             return with_source(2, strings);
         },
         CL_INVALID_VALUE},
        {"binary for the platform", [&] { return with_binary(1, &platform, &length, &binary); }, CL_INVALID_DEVICE},
        {"binary for a queue before the lengths",
         [&] { return with_binary(1, &queue_device, nullptr, &binary); },
         CL_INVALID_DEVICE},
        {"binary for no devices", [&] { return with_binary(0, &kDevice, &length, &binary); }, CL_INVALID_VALUE},
        {"binary without device list", [&] { return with_binary(1, nullptr, &length, &binary); }, CL_INVALID_VALUE},
        {"binary without lengths", [&] { return with_binary(1, &kDevice, nullptr, &binary); }, CL_INVALID_VALUE},
        {"binary without binaries", [&] { return with_binary(1, &kDevice, &length, nullptr); }, CL_INVALID_VALUE},
        {"build for the platform", [&] { return clBuildProgram(p, 1, &platform, nullptr, nullptr, nullptr); },
         CL_INVALID_DEVICE},
        {"build for the device and a queue",
         [&] {
             // The device at index 0 passes and the queue at index 1 does not: one good entry does
             // not make the list valid.
             cl_device_id l[2] = {kDevice, queue_device};
             return clBuildProgram(p, 2, l, nullptr, nullptr, nullptr);
         },
         CL_INVALID_DEVICE},
        {"build with a list of no devices", [&] { return clBuildProgram(p, 0, &kDevice, nullptr, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"build with a count and no list", [&] { return clBuildProgram(p, 1, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"build with user data and no callback", [&] { return clBuildProgram(p, 1, &kDevice, nullptr, nullptr, &o); },
         CL_INVALID_VALUE},
        // The shared program has its kernel attached.
        {"build for the device", [&] { return clBuildProgram(p, 1, &kDevice, "-w", notify, &o); },
         CL_INVALID_OPERATION},
        {"compile for the platform",
         [&] { return clCompileProgram(p, 1, &platform, nullptr, 0, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_DEVICE},
        {"compile with a queue as header",
         [&] {
             // Header programs are handles like any other argument: a live object of another type
             // is refused as an invalid program.
             cl_program h = H<cl_program>(&o.queue.header);
             return clCompileProgram(p, 0, nullptr, nullptr, 1, &h, &header_name, nullptr, nullptr);
         },
         CL_INVALID_PROGRAM},
        {"compile with a released header",
         [&] { return clCompileProgram(p, 0, nullptr, nullptr, 1, &dead_p, &header_name, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"compile with a header of another context",
         [&] { return clCompileProgram(p, 0, nullptr, nullptr, 1, &foreign_p, &header_name, nullptr, nullptr); },
         CL_INVALID_CONTEXT},
        {"compile with headers and no names",
         [&] { return clCompileProgram(p, 0, nullptr, nullptr, 1, &dead_p, nullptr, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"compile with names and no header count",
         [&] { return clCompileProgram(p, 0, nullptr, nullptr, 0, nullptr, &header_name, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"compile with user data and no callback",
         [&] { return clCompileProgram(p, 0, nullptr, nullptr, 1, &p, &header_name, nullptr, &o); },
         CL_INVALID_VALUE},
        {"compile with a header",
         [&] { return clCompileProgram(p, 1, &kDevice, nullptr, 1, &p, &header_name, notify, nullptr); },
         CL_INVALID_OPERATION},
        {"link for the platform", [&] { return link(1, &platform, nullptr, 1, &p, nullptr); }, CL_INVALID_DEVICE},
        {"link of a queue",
         [&] {
             // The queue stands behind a valid program. The expected handle error also shows that
             // the inputs are checked before the call complains that the program holds an
             // executable.
             cl_program l[2] = {p, H<cl_program>(&o.queue.header)};
             return link(0, nullptr, nullptr, 2, l, nullptr);
         },
         CL_INVALID_PROGRAM},
        {"link of a program of another context",
         [&] { return link(0, nullptr, nullptr, 1, &foreign_p, nullptr); },
         CL_INVALID_CONTEXT},
        {"link of no programs", [&] { return link(0, nullptr, nullptr, 0, &p, nullptr); }, CL_INVALID_VALUE},
        {"link without a program list",
         [&] { return link(0, nullptr, nullptr, 1, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"link with user data and no callback", [&] { return link(0, nullptr, nullptr, 1, &p, &o); }, CL_INVALID_VALUE},
        // The shared program holds an executable.
        {"link of a program",
         [&] { return link(1, &kDevice, "-create-library", 1, &p, nullptr); },
         CL_INVALID_OPERATION},
        {"work-group info without a device",
         [&] { return clGetKernelWorkGroupInfo(k, nullptr, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, nullptr); },
         CL_SUCCESS},
    };
    // EXPECT lets the remaining rows run after a failure. The rows run in table order on one
    // queue, so a launch accepted earlier may still be pending when a later row runs.
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Returns only because no accepted command waits for the user event, which is still incomplete
    // here. A row that broke this rule would hang at this point or at an earlier blocking call.
    EXPECT_EQ(clFinish(q), CL_SUCCESS) << "every launch above completed";
    EXPECT_EQ(clReleaseEvent(done), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    // Alignment 0 asks for the default. The free function returns nothing that could be checked,
    // so the two calls below show that a null pointer is ignored and that a real allocation can be
    // given back.
    void *svm = clSVMAlloc(o.context.as<cl_context>(), CL_MEM_READ_WRITE, 64, 0);
    EXPECT_NE(svm, nullptr);
    clSVMFreeZOV(o.context.as<cl_context>(), nullptr);
    clSVMFreeZOV(o.context.as<cl_context>(), svm);
}

// Context creation checks its properties, devices and callback; a list that passes makes a context.
TEST(ZclEntryPoints, ContextCreationChecks)
{
    const cl_context_properties platform =
        reinterpret_cast<cl_context_properties>(zcl_platform_handle(&zcl_the_platform));
    // A real handle of the wrong type: it has to be refused as no platform, while a null value is
    // refused as a bad property.
    const cl_context_properties not_platform = reinterpret_cast<cl_context_properties>(kDevice);
    auto notify = [](const char *, const void *, size_t, void *) {};
    // Only its address is used, as user data that is not null.
    int user_data = 0;
    // For the printf sizes the limit is the next power of two: 2^31 is one already and fits into
    // 32 bits, while 2^31 + 1 would round up to 2^32 and does not.
    struct Case {
        const char *what;
        std::vector<cl_context_properties> properties; // empty: no list
        cl_int expected;
    } cases[] = {
        {"no property list", {}, CL_SUCCESS},
        {"the platform", {CL_CONTEXT_PLATFORM, platform, 0}, CL_SUCCESS},
        {"every key once",
         {CL_CONTEXT_PLATFORM, platform, CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_PRINTF_CALLBACK_ZOV, 1,
          CL_PRINTF_BUFFERSIZE_ZOV, 4096, 0},
         CL_SUCCESS},
        {"the platform twice", {CL_CONTEXT_PLATFORM, platform, CL_CONTEXT_PLATFORM, platform, 0}, CL_INVALID_PROPERTY},
        {"a NULL platform", {CL_CONTEXT_PLATFORM, 0, 0}, CL_INVALID_PROPERTY},
        {"not a platform", {CL_CONTEXT_PLATFORM, not_platform, 0}, CL_INVALID_PLATFORM},
        {"unknown key before a bad platform", {CL_CONTEXT_PLATFORM, not_platform, 0x1086, 0, 0}, CL_INVALID_PROPERTY},
        // A context stores four pairs: a repeated key would write past them.
        {"interop twice",
         {CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 0, 0},
         CL_INVALID_PROPERTY},
        {"interop five times",
         {CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1,
          CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0},
         CL_INVALID_PROPERTY},
        {"interop 2", {CL_CONTEXT_INTEROP_USER_SYNC, 2, 0}, CL_INVALID_PROPERTY},
        {"printf size 0", {CL_PRINTF_BUFFERSIZE_ZOV, 0, 0}, CL_INVALID_PROPERTY},
        // Sizes whose next power of two wraps to 0 or does not fit the buffer header's 32-bit size word.
        {"printf size negative", {CL_PRINTF_BUFFERSIZE_ZOV, -1, 0}, CL_INVALID_PROPERTY},
        {"printf size above 2^31", {CL_PRINTF_BUFFERSIZE_ZOV, (cl_context_properties(1) << 31) + 1, 0},
         CL_INVALID_PROPERTY},
        {"printf size 2^31", {CL_PRINTF_BUFFERSIZE_ZOV, cl_context_properties(1) << 31, 0}, CL_SUCCESS},
        {"printf size twice", {CL_PRINTF_BUFFERSIZE_ZOV, 64, CL_PRINTF_BUFFERSIZE_ZOV, 64, 0}, CL_INVALID_PROPERTY},
        {"printf callback NULL", {CL_PRINTF_CALLBACK_ZOV, 0, 0}, CL_INVALID_PROPERTY},
        {"printf callback twice", {CL_PRINTF_CALLBACK_ZOV, 1, CL_PRINTF_CALLBACK_ZOV, 1, 0}, CL_INVALID_PROPERTY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A vector without elements stands for "no list" and becomes a null pointer. Its data()
        // could not be used for that, as it need not be null and must not be read.
        const cl_context_properties *list = c.properties.empty() ? nullptr : c.properties.data();
        // Both creating functions get the same list and must agree on the result. As Created calls
        // each of them twice, a row makes four attempts.
        EXPECT_EQ(Created([&](cl_int *e) { return clCreateContext(list, 1, &kDevice, nullptr, nullptr, e); }),
                  c.expected);
        EXPECT_EQ(
            Created([&](cl_int *e) { return clCreateContextFromType(list, CL_DEVICE_TYPE_GPU, nullptr, nullptr, e); }),
            c.expected);
    }
    cl_int error = 1;
    // The platform's handle in place of a device.
    cl_device_id not_device = H<cl_device_id>(zcl_platform_handle(&zcl_the_platform));
    // A count of 0 with a list and, next, a count of 1 without one: the two have to go together.
    // The returned context is not kept because these calls must fail.
    clCreateContext(nullptr, 0, &kDevice, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    clCreateContext(nullptr, 1, nullptr, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // The valid device comes first, so the check has to reach the second entry.
    cl_device_id two[2] = {kDevice, not_device};
    clCreateContext(nullptr, 2, two, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
    // User data without a callback is refused; the call after it passes both and succeeds.
    clCreateContext(nullptr, 1, &kDevice, nullptr, &user_data, &error);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(Created([&](cl_int *e) { return clCreateContext(nullptr, 1, &kDevice, notify, &user_data, e); }),
              CL_SUCCESS);

    // A legal type that matches nothing, since the only device is a GPU. This is a different error
    // from a type that does not exist.
    clCreateContextFromType(nullptr, CL_DEVICE_TYPE_CPU, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_DEVICE_NOT_FOUND);
    // The defined device type bits end at CL_DEVICE_TYPE_CUSTOM, 0x10, so this is the first bit
    // with no meaning.
    clCreateContextFromType(nullptr, 0x20, nullptr, nullptr, &error);
    EXPECT_EQ(error, CL_INVALID_DEVICE_TYPE);
    // The default type does find the device, so the user data without a callback is what remains
    // to be refused.
    clCreateContextFromType(nullptr, CL_DEVICE_TYPE_DEFAULT, nullptr, &user_data, &error);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // CL_DEVICE_TYPE_ALL has all 32 low bits set, including the one refused above. It must be
    // accepted as a value of its own, so the type check cannot simply reject unknown bits.
    EXPECT_EQ(
        Created([&](cl_int *e) { return clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, notify, &user_data, e); }),
        CL_SUCCESS);
}

} // namespace
