# Language and warning settings for every part of the tree, including the
# parts a cross build configures apart (art/ for the build machine, the
# Windows test program).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Records name only the fields they set; the rest are zero on purpose.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12's stable_sort calls get_temporary_buffer, which clang 19
  # reports as deprecated in every file that sorts.
  add_compile_options(-Wno-deprecated-declarations)
endif()
# The same values on every processor: a*b+c is never fused into one
# rounding (compilers fuse by default where the processor has the
# instruction, as arm64 does), and a plain char is signed everywhere, as
# on x86 (arm64's is unsigned).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off;-fsigned-char>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  # x87 keeps excess precision and breaks the single-precision rules.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
