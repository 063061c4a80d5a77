# 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a 64-bit system), cross
# built on an x86-64 Debian machine. The compiler is clang, which targets
# arm64 as it is: Debian's cross gcc (crossbuild-essential-arm64) conflicts
# with gcc-multilib, which the i386 build needs. The arm64 libraries are
# Debian's own (libc6-dev:arm64, libcairo2-dev:arm64, ...), installed
# beside the amd64 ones through dpkg's multiarch, and linked by
# binutils-aarch64-linux-gnu. Whether the tests run natively or under
# qemu-aarch64 is found out when the build is configured
# (cmake/run_target.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zaz_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${zaz_triple})
set(CMAKE_CXX_COMPILER_TARGET ${zaz_triple})
set(CMAKE_ASM_COMPILER_TARGET ${zaz_triple})
set(CMAKE_LIBRARY_ARCHITECTURE ${zaz_triple})
# pkgconf's arm64 personality: the .pc files of /usr/lib/aarch64-linux-gnu.
set(PKG_CONFIG_EXECUTABLE ${zaz_triple}-pkg-config CACHE FILEPATH "")
set(CMAKE_AR /usr/bin/${zaz_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${zaz_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${zaz_triple}-strip CACHE FILEPATH "")
set(CMAKE_OBJCOPY /usr/bin/${zaz_triple}-objcopy CACHE FILEPATH "")
# The build machine's packages, not arm64 ones: header-only (Boost, json,
# CLI11) or built from source here (GoogleTest).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/lib/x86_64-linux-gnu/cmake/GTest/)
set(GTest_DIR GTest_DIR-NOTFOUND CACHE PATH "" FORCE)
