# Compiler flags shared by every target of the project.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

find_program(VESK_CCACHE ccache)
if(VESK_CCACHE)
  # Precompiled headers need these sloppiness settings to get cache hits.
  set(_vesk_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VESK_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_vesk_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_vesk_launcher})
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
