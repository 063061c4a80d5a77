# Whether this machine runs the 32-bit Linux programs this build makes:
# a tiny static one, built and run now. Where it does, the tests run as
# they are; where it does not, under qemu-i386.
set(zaz_probe ${CMAKE_BINARY_DIR}/run32-probe)
file(WRITE ${zaz_probe}/probe.c "int main(void) { return sizeof(void*) == 4 ? 42 : 1; }\n")
try_compile(zaz_probe_built ${zaz_probe}/build SOURCES ${zaz_probe}/probe.c
            COPY_FILE ${zaz_probe}/probe OUTPUT_VARIABLE zaz_probe_log)
set(zaz_probe_status "not built")
if(zaz_probe_built)
  execute_process(COMMAND ${zaz_probe}/probe RESULT_VARIABLE zaz_probe_status OUTPUT_QUIET ERROR_QUIET TIMEOUT 20)
endif()
if(zaz_probe_status EQUAL 42)
  message(STATUS "32-bit programs run on this machine: the tests run natively")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
else()
  find_program(ZAZ_QEMU_I386 qemu-i386 REQUIRED)
  message(STATUS "32-bit programs do not run on this machine (${zaz_probe_status}): the tests run under qemu-i386")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAZ_QEMU_I386})
endif()
