# Whether this machine runs the Linux programs a cross build makes (32-bit
# x86, arm64): a tiny one, built and run now. Where it does (natively, or
# through a binfmt handler), the tests run as they are; where it does not,
# under qemu-i386 or qemu-aarch64. An arm64 build that can run its programs
# nowhere still makes panel-host and the modules, without the tests (they
# run some of their own programs while they build).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(zaz_qemu qemu-aarch64)
  set(zaz_qemu_required "")
else()
  set(zaz_qemu qemu-i386)
  set(zaz_qemu_required REQUIRED)
endif()
set(zaz_probe ${CMAKE_BINARY_DIR}/run-probe)
file(WRITE ${zaz_probe}/probe.c "int main(void) { return sizeof(void*) == ${CMAKE_SIZEOF_VOID_P} ? 42 : 1; }\n")
try_compile(zaz_probe_built ${zaz_probe}/build SOURCES ${zaz_probe}/probe.c
            COPY_FILE ${zaz_probe}/probe OUTPUT_VARIABLE zaz_probe_log)
set(zaz_probe_status "not built")
if(zaz_probe_built)
  execute_process(COMMAND ${zaz_probe}/probe RESULT_VARIABLE zaz_probe_status OUTPUT_QUIET ERROR_QUIET TIMEOUT 20)
endif()
if(zaz_probe_status EQUAL 42)
  message(STATUS "${CMAKE_SYSTEM_PROCESSOR} programs run on this machine: the tests run natively")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
else()
  find_program(ZAZ_QEMU ${zaz_qemu} ${zaz_qemu_required})
  set(zaz_qemu_status "${zaz_qemu} not found")
  if(ZAZ_QEMU AND zaz_probe_built)
    execute_process(COMMAND ${ZAZ_QEMU} ${zaz_probe}/probe RESULT_VARIABLE zaz_qemu_status OUTPUT_QUIET ERROR_QUIET
                    TIMEOUT 20)
  endif()
  if(zaz_qemu_status EQUAL 42 OR zaz_qemu_required)
    message(STATUS "${CMAKE_SYSTEM_PROCESSOR} programs do not run on this machine (${zaz_probe_status}): the tests run under ${zaz_qemu}")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAZ_QEMU})
  else()
    message(WARNING "${CMAKE_SYSTEM_PROCESSOR} programs run neither on this machine (${zaz_probe_status}) nor under ${zaz_qemu} (${zaz_qemu_status}): the tests are not built")
    set(ZAZ_TESTS OFF)
  endif()
endif()
