// Kernel binaries for the program object model's tests, fuzz target and benchmark: a compact description of a
// compute kernel (its uniforms, images and samplers with their types, addresses and register pieces, its
// parameters, executables and limits) written as a valid QVB2 container by the container's own writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chunk_test_support.h"
#include "cmpbe_chunk.h"

namespace clpomtest {

// A symbol's type. Build it with the functions below.
struct Type {
    enum Shape { Scalar, Opaque, Struct, Array, Pointer, PipeRead, PipeWrite, Queue, Block, Matrix, OffsetOnly };
    Shape shape = Scalar;
    uint32_t scalarType = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
    uint32_t sizeCode = CMPBE_TPGE_SCALAR_SIZE_32; // scalars, pointers, pipes and queues
    uint32_t vectorSize = 1;
    uint32_t stride = 4;       // scalars and structs: the size in bytes
    uint32_t code = 0;         // opaque types
    uint32_t count = 0;        // arrays
    uint32_t addressSpace = 0; // pointers
    std::vector<Type> children;             // an array's element, a pointer's pointee, a struct's members
    std::vector<std::string> memberNames;
    std::vector<uint32_t> memberOffsets;

    // Bytes the type takes in the uniforms.
    uint32_t size() const;
};

// Scalars and vectors of 16- or 32-bit elements; a vector of 3 takes the room of 4.
Type scalar(uint32_t scalarType, uint32_t vectorSize = 1, uint32_t sizeCode = CMPBE_TPGE_SCALAR_SIZE_32);
Type floatType(uint32_t vectorSize = 1);
Type intType(uint32_t vectorSize = 1);
Type uintType(uint32_t vectorSize = 1);
Type boolType(uint32_t vectorSize = 1);
// A struct with members at the given offsets and the given size.
Type structType(uint32_t size, std::vector<std::pair<std::string, Type>> members, std::vector<uint32_t> offsets);
Type arrayType(uint32_t count, Type element);
// A 32-bit pointer (address space 0 private, 1 global, 2 local, 3 constant) to bytes.
Type pointerType(uint32_t addressSpace, Type pointee = scalar(CMPBE_TPGE_SCALAR_TYPE_SINT, 1, CMPBE_TPGE_SCALAR_SIZE_8));
Type opaqueType(uint32_t code);
Type pipeType(bool write);
Type queueType();
// Types a kernel binary cannot use: an interface block, a matrix, an offset-only type.
Type blockType();
Type matrixType();
Type offsetOnlyType();

// One register piece: bytes [uniformOffset, + size) of the symbol's uniform block at registerOffset.
struct Piece {
    uint16_t uniformOffset;
    uint16_t registerOffset;
    uint16_t size;
};

struct Symbol {
    Symbol() = default;
    Symbol(std::string name, Type type, uint32_t address = 0xFFFFFFFFu, std::vector<Piece> pieces = {})
        : name(std::move(name)), type(std::move(type)), address(address), pieces(std::move(pieces))
    {
    }

    std::string name;
    Type type;
    uint32_t address = 0xFFFFFFFFu;
    uint32_t flags = 0;
    std::vector<Piece> pieces;
    std::vector<cmpbe_chunk_RELO> relocations;
    std::vector<cmpbe_chunk_FIXP> fixups;
    bool hasInitialValues = false;
    std::vector<uint32_t> initialValues;
};

struct Parameter {
    std::string declaredName;
    std::string uniformName;
    uint32_t flags = 0;
};

struct Executable {
    std::vector<uint8_t> code;
    cmpbe_chunk_FSHA fsha{};
    bool hasRelocations = false;
    std::vector<cmpbe_chunk_RELO> relocations;
    bool hasPreload = true;
    uint16_t preloadCompute = 0;
};

// The names of the 19 implicit uniforms, in the runtime's order.
extern const char *const kImplicitUniformNames[19];

struct Kernel {
    std::string name = "kernel";
    bool computeStage = true; // false: the container holds a fragment stage instead
    std::vector<Symbol> uniforms;
    std::vector<Symbol> images;
    std::vector<Symbol> samplers;
    std::vector<Parameter> parameters;
    std::vector<uint32_t> uniformBufferSizes;
    std::vector<Executable> executables;
    uint32_t workgroupLocalSize = 0;
    uint16_t threadLimitHint = 0;
    bool hasWorkgroupSize = false;
    uint32_t workgroupSize[3] = {};

    // Arguments: a parameter named after its symbol. Values and pointers take the next uniform address of block 0,
    // aligned to their size (at most 16), with one register piece over their bytes at the same register offset;
    // read images, write images and samplers take the next slot of their kind.
    Kernel &value(const std::string &name, const Type &type);
    Kernel &pointer(const std::string &name, uint32_t addressSpace);
    Kernel &pipe(const std::string &name, bool write);
    Kernel &readImage(const std::string &name, uint32_t code = 18);
    Kernel &writeImage(const std::string &name, uint32_t code = 24);
    Kernel &sampler(const std::string &name, uint32_t code = 14);
    // The 19 implicit uniforms, placed as values are.
    Kernel &implicitUniforms();
    // One executable with `size` bytes of code 0x10, 0x11, ... and typical FSHA values.
    Kernel &code(uint32_t size);

    uint32_t nextUniform = 0;
    uint32_t nextReadImage = 0;
    uint32_t nextWriteImage = 0;
    uint32_t nextSampler = 0;
};

// A kernel of n arguments of every kind in turn (scalars, vectors, structs, pointers in three address spaces,
// samplers, read and write images, pipes), with the implicit uniforms, uniform buffers and 256 bytes of code.
Kernel kernelWithArguments(uint32_t n);

// Writes the kernel as a QVB2 container; edit may change the record tree before it is written.
using Edit = std::function<void(cmpbe_chunk_QVB2 &root, chunktest::Arena &arena)>;
std::vector<uint8_t> write(const Kernel &kernel, const Edit &edit = Edit());

// The fixture set: named kernels that together use every argument kind and every part the link reads.
std::vector<std::pair<std::string, Kernel>> fixtureSet();

} // namespace clpomtest
