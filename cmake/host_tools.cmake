# A cross build runs zaz-art while it builds, so it builds one for the
# build machine itself: art/ configured on its own with the build
# machine's compiler, into <build>/host-tools. ZAZ_HOST_ART names the
# program, zaz_host_tools the step that makes it.
include(ExternalProject)
set(zaz_host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(ZAZ_HOST_ART ${zaz_host_tools_dir}/tools/zaz-art)
ExternalProject_Add(zaz_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/art
  BINARY_DIR ${zaz_host_tools_dir}
  PREFIX ${CMAKE_BINARY_DIR}/host-tools-step
  # The build machine's own compilers, not the cross toolchain.
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zaz-art --parallel 2
  # Its own build decides whether anything changed in art/ or the artwork.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ZAZ_HOST_ART}
  INSTALL_COMMAND "")
