# The built-in function library: the OpenCL C sources in bifl/, compiled by the compiler's own front end, linked,
# optimised and checked by a build tool of ours whenever a source changes. Included by clcc/CMakeLists.txt, which
# embeds ${VESK_BIFL_BITCODE}.

# The steps the build tool and the coverage tool share. The overload enumeration asks the front end's lookup hook.
# The library runs the intrinsic built-in replacement before it is embedded, so the build tool compiles that pass
# itself: the compiler's library embeds what the tool makes.
add_library(vesk_clcc_bifl_builder STATIC
  bifl/tools/LibraryBuilder.cpp
  passes/GpuTargetLibraryInfo.cpp
  passes/OpenCLTypes.cpp
  passes/ReplaceIntrinsicBifs.cpp
  passes/ReplaceIntrinsicBifsTable.cpp
  src/BuiltinNameDemangler.cpp
)
target_include_directories(vesk_clcc_bifl_builder PUBLIC bifl/tools PRIVATE frontend/src)
target_link_libraries(vesk_clcc_bifl_builder PUBLIC vesk_clcc_frontend)
vesk_use_llvm(vesk_clcc_bifl_builder)

add_executable(clcc-bifl-build bifl/tools/BiflBuild.cpp)
target_link_libraries(clcc-bifl-build PRIVATE vesk_clcc_bifl_builder)
if(VESK_TSAN)
  set_property(TARGET vesk_clcc_bifl_builder clcc-bifl-build PROPERTY EXCLUDE_FROM_ALL ON)
endif()

file(GLOB VESK_BIFL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bifl/*.cl ${CMAKE_CURRENT_SOURCE_DIR}/bifl/*.ll)
set(VESK_BIFL_INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/bifl ${PROJECT_BINARY_DIR}/frontend_ext/include/frontend_ext)
set(VESK_BIFL_BITCODE ${CMAKE_CURRENT_BINARY_DIR}/builtins32.bc)
# The tool is a sanitizer build in the test configurations; LLVM's and clang's own leaks at exit are not its.
set(VESK_BIFL_RUN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:clcc-bifl-build>)
list(TRANSFORM VESK_BIFL_INCLUDE_DIRS PREPEND "-I;" OUTPUT_VARIABLE _bifl_include_args)
add_custom_command(OUTPUT ${VESK_BIFL_BITCODE}
  COMMAND ${VESK_BIFL_RUN} ${_bifl_include_args} -o ${VESK_BIFL_BITCODE} ${VESK_BIFL_SOURCES}
  DEPENDS clcc-bifl-build ${VESK_BIFL_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/bifl/bifl.h
  COMMENT "Building the built-in function library"
  VERBATIM)

# What the library leaves unresolved, listed by the coverage tool. It needs the compiler's passes and so comes after
# the library is embedded. CI runs it against the checked-in list of what is still missing: a call that stops
# resolving fails, and so does a listed one that now resolves until it leaves the list (regenerate it with
# clcc-bifl-coverage --write-expected bifl/tests/unresolved.txt).
add_executable(clcc-bifl-coverage bifl/tools/BiflCoverage.cpp bifl/tools/BuildSteps.cpp)
target_link_libraries(clcc-bifl-coverage PRIVATE vesk_clcc_bifl_builder vesk_clcc_compiler)
if(VESK_TSAN)
  set_property(TARGET clcc-bifl-coverage PROPERTY EXCLUDE_FROM_ALL ON)
endif()
if(VESK_BUILD_TESTS AND NOT VESK_TSAN)
  add_test(NAME clcc_bifl_coverage
    COMMAND clcc-bifl-coverage ${_bifl_include_args} --expect ${CMAKE_CURRENT_SOURCE_DIR}/bifl/tests/unresolved.txt
            ${VESK_BIFL_BITCODE})
  set_tests_properties(clcc_bifl_coverage PROPERTIES LABELS unit)
endif()

vesk_add_gtest(clcc_bifl
  SOURCES bifl/tests/BuiltinLibraryTest.cpp bifl/tests/BiflHarness.cpp bifl/tools/BuildSteps.cpp
          bifl/tests/IntegerTest.cpp bifl/tests/RelationalTest.cpp bifl/tests/AtomicsTest.cpp
          bifl/tests/WorkGroupTest.cpp bifl/tests/CollectivesTest.cpp
          bifl/tests/GeometricTest.cpp bifl/tests/BiflMathReference.cpp bifl/tests/MathTest.cpp
          bifl/tests/ImageTest.cpp bifl/tests/EventsTest.cpp bifl/tests/EnqueueTest.cpp bifl/tests/PipesTest.cpp
          bifl/tests/PrintfTest.cpp
  DEPS vesk_clcc_bifl_builder vesk_clcc_compiler vesk_gpu_arith ${VESK_MPFR_LIBRARY} ${VESK_GMP_LIBRARY}
)
# A program that runs the host harness: the build tool it calls, MPFR (the math functions' oracle and the stand-in
# for the sequences the model lacks) and the places of the library's sources.
function(vesk_bifl_harness_user target)
  add_dependencies(${target} clcc-bifl-build)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_include_directories(${target} SYSTEM PRIVATE ${VESK_MPFR_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE
    CLCC_BIFL_BUILD_TOOL="$<TARGET_FILE:clcc-bifl-build>"
    CLCC_BIFL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/bifl"
    CLCC_BIFL_INTRINSICS_DIR="${PROJECT_BINARY_DIR}/frontend_ext/include/frontend_ext")
endfunction()
if(TARGET test_clcc_bifl)
  vesk_bifl_harness_user(test_clcc_bifl)
endif()

# printf's formatter on arbitrary formats and argument areas.
if(VESK_BUILD_TESTS AND NOT VESK_TSAN)
  vesk_add_fuzzer(printf_format
    SOURCES bifl/tests/FuzzPrintfFormat.cpp bifl/tests/BiflHarness.cpp bifl/tests/BiflMathReference.cpp
            bifl/tools/BuildSteps.cpp
    DEPS vesk_clcc_bifl_builder vesk_clcc_compiler vesk_gpu_arith ${VESK_MPFR_LIBRARY} ${VESK_GMP_LIBRARY} GTest::gtest
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/bifl/tests/printf_corpus
  )
  if(TARGET fuzz_printf_format)
    vesk_bifl_harness_user(fuzz_printf_format)
  endif()
endif()
