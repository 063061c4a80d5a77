# 32-bit Windows with the MinGW-w64 i686 cross compiler of the win32
# thread model: the deliverables. cmake/mingw32-posix.cmake sets
# ZAZ_MINGW_THREADS before it includes this file.
if(NOT ZAZ_MINGW_THREADS)
  set(ZAZ_MINGW_THREADS win32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${ZAZ_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${ZAZ_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs carry their runtime: Wine finds no MinGW DLLs of its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
