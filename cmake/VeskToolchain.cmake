# Compiler flags shared by every target of the project.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

find_program(VESK_CCACHE ccache)
if(VESK_CCACHE)
  # Precompiled headers need these sloppiness settings to get cache hits.
  set(_vesk_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VESK_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_vesk_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_vesk_launcher})
endif()

# lld links the large LLVM-linked test programs about three times faster than the default linker.
find_program(VESK_LLD NAMES ld.lld-14 ld.lld)
if(VESK_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(--ld-path=${VESK_LLD})
endif()

if(VESK_SANITIZE OR VESK_TSAN)
  # Sanitizer reports need file and line, not variables and types: line tables cost a fraction of full debug
  # information to make and to link.
  foreach(_lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-gline-tables-only\\2" CMAKE_${_lang}_FLAGS_RELWITHDEBINFO
           "${CMAKE_${_lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

if(VESK_SANITIZE)
  set(VESK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VESK_SANITIZER_FLAGS})
  add_link_options(${VESK_SANITIZER_FLAGS})
  # Keep assertions on in the sanitizer build.
  string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()

if(VESK_TSAN)
  if(VESK_SANITIZE)
    message(FATAL_ERROR "VESK_TSAN and VESK_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VESK_HAVE_LIBFUZZER ON)
else()
  set(VESK_HAVE_LIBFUZZER OFF)
endif()

if(VESK_SANITIZE AND VESK_HAVE_LIBFUZZER AND VESK_BUILD_FUZZERS)
  # Fuzz targets link the module libraries; give those libraries coverage instrumentation too, so
  # that libFuzzer is guided by the code under test and not only by the fuzzer's own file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
