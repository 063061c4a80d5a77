# The i686 MinGW-w64 compiler of the posix thread model: its libstdc++ has
# std::mutex and std::thread, which GoogleTest needs.
set(ZAZ_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw32.cmake)
