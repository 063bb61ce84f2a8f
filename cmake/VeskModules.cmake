# Helpers that every module folder uses to declare its library, tests, fuzzers and benchmarks.
#
#   vesk_add_module(<name> SOURCES ... [DEPS ...] [LLVM] [PCH header...])
#     Static library vesk_<name>; <folder>/include is its public include directory. The library is
#     linked whole into libvesk.so. LLVM marks a compiler-half module: it links libLLVM and
#     libclang-cpp and may precompile the given headers.
#   vesk_add_gtest(<name> SOURCES ... [DEPS ...] [THREADED] [RESOURCE_LOCK lock] [PCH header...])
#     GoogleTest executable test_<name>; its cases are registered with ctest one by one. PCH precompiles the given
#     headers (for test programs of many sources on LLVM's headers). THREADED marks
#     the tests of a module that runs threads or shares state between them: the ThreadSanitizer build
#     runs those, and only those. RESOURCE_LOCK serialises cases that share something machine-wide
#     (a fixed socket name, say) with every other test holding the same lock.
#   vesk_add_fuzzer(<name> SOURCES ... [DEPS ...] [RUNS n] [CORPUS dir])
#     libFuzzer executable fuzz_<name>; ctest runs it for a bounded number of iterations.
#   vesk_add_benchmark(<name> SOURCES ... [DEPS ...])
#     Google Benchmark executable bench_<name>; not part of the test run. It links vesk_bench_support
#     (tests/bench_support), whose reporter prints our figures against the peer's.

define_property(GLOBAL PROPERTY VESK_MODULES
  BRIEF_DOCS "Static libraries linked into libvesk.so" FULL_DOCS "In dependency order.")

function(vesk_add_module name)
  cmake_parse_arguments(M "LLVM" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(vesk_${name} STATIC ${M_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(vesk_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(vesk_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(vesk_${name} PUBLIC ${M_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(M_LLVM)
    vesk_use_llvm(vesk_${name})
    if(M_PCH)
      target_precompile_headers(vesk_${name} PRIVATE ${M_PCH})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY VESK_MODULES vesk_${name})
  if(VESK_TSAN)
    # The ThreadSanitizer build makes only what the threaded tests link.
    set_property(TARGET vesk_${name} PROPERTY EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Test and benchmark programs: their own sources do without the coverage instrumentation that guides the fuzzers,
# and in the sanitizer builds test programs are compiled without optimisation. Test sources are most of the
# build's compile time, and the code they exercise lives in the module libraries, which keep both.
function(vesk_test_program target)
  cmake_parse_arguments(P "UNOPTIMISED" "" "" ${ARGN})
  get_target_property(_options ${target} COMPILE_OPTIONS)
  if(_options)
    list(REMOVE_ITEM _options -fsanitize=fuzzer-no-link)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_options})
  endif()
  if(P_UNOPTIMISED AND (VESK_SANITIZE OR VESK_TSAN))
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# Test sources whose own code computes heavily (reference models, exhaustive sweeps, random graphs checked against
# a textbook algorithm) keep the build's optimisation.
function(vesk_optimised_test_sources)
  if(VESK_SANITIZE OR VESK_TSAN)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O2)
    # A header precompiled for the rest of the program is unoptimised and cannot serve them.
    set_property(SOURCE ${ARGN} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(vesk_use_llvm target)
  target_include_directories(${target} SYSTEM PUBLIC ${LLVM_INCLUDE_DIRS} ${CLANG_INCLUDE_DIRS})
  separate_arguments(_defs NATIVE_COMMAND "${LLVM_DEFINITIONS}")
  target_compile_definitions(${target} PUBLIC ${_defs})
  target_link_libraries(${target} PUBLIC LLVM clang-cpp)
endfunction()

function(vesk_add_gtest name)
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADED" "RESOURCE_LOCK" "SOURCES;DEPS;PCH" ${ARGN})
  if(VESK_TSAN AND NOT T_THREADED)
    return()
  endif()
  # One label per test: a list would be split into separate properties on its way to the discovered tests.
  if(T_THREADED)
    set(_label threads)
  else()
    set(_label unit)
  endif()
  add_executable(test_${name} ${T_SOURCES})
  vesk_test_program(test_${name} UNOPTIMISED)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_PCH)
    target_precompile_headers(test_${name} PRIVATE ${T_PCH})
  endif()
  set(_lock)
  if(T_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${_label} ENVIRONMENT "VESK_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}" ${_lock})
endfunction()

function(vesk_add_fuzzer name)
  if(NOT VESK_BUILD_FUZZERS OR NOT VESK_HAVE_LIBFUZZER)
    return()
  endif()
  cmake_parse_arguments(F "" "RUNS;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${VESK_FUZZ_RUNS})
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS} vesk_fuzz_support)
  set(_args -runs=${F_RUNS} -seed=1 -max_len=65536)
  if(F_CORPUS)
    # Work on a copy so that the run never writes into the source tree.
    set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}_corpus)
    add_test(NAME fuzz_${name}
      COMMAND sh -c "rm -rf '${_corpus}' && cp -r '${F_CORPUS}' '${_corpus}' && exec \"$0\" \"$@\" '${_corpus}'"
              $<TARGET_FILE:fuzz_${name}> ${_args})
  else()
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${_args})
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
endfunction()

function(vesk_add_benchmark name)
  if(NOT VESK_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;DEPS;SMOKE_ARGS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  vesk_test_program(bench_${name})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} vesk_bench_support)
  if(VESK_BUILD_TESTS)
    # A bounded run of every case (SMOKE_ARGS may narrow it), so that a benchmark that crashes, leaks or stops
    # building is seen by the test suite; the figures come from the optimised build. Each case runs about one
    # iteration.
    add_test(NAME bench_${name} COMMAND bench_${name} --benchmark_min_time=0.000001 ${B_SMOKE_ARGS})
    set_tests_properties(bench_${name} PROPERTIES LABELS bench
      ENVIRONMENT "VESK_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
endfunction()

find_package(Threads REQUIRED)
