# Packs the win32 build WIN32_DIR with its own CPack configuration into
# WORK, opens Zazader-gauges-VERSION.zip and checks it: exactly the three
# modules and the install text, each module byte for byte the file the
# build made (the one the Wine stage runs), and the text saying what a user
# needs. Prints "package: N passed, M failed".
cmake_minimum_required(VERSION 3.25)
foreach(var WIN32_DIR VERSION WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS ${WIN32_DIR}/CPackConfig.cmake)
  message(FATAL_ERROR "package: ${WIN32_DIR} holds no win32 build (ZAZ_WIN32_DIR names it): "
                      "make it with `cmake --preset win32 && cmake --build --preset win32`")
endif()

set(passed 0)
set(failed 0)
macro(tally ok what)
  if(${ok})
    math(EXPR passed "${passed} + 1")
  else()
    math(EXPR failed "${failed} + 1")
    message(STATUS "FAILED ${what}")
  endif()
endmacro()
macro(expect_equal got want what)
  if("${got}" STREQUAL "${want}")
    tally(TRUE "${what}")
  else()
    tally(FALSE "${what}")
  endif()
endmacro()

file(REMOVE_RECURSE ${WORK})
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
execute_process(COMMAND ${cmake_bin}/cpack --config ${WIN32_DIR}/CPackConfig.cmake -B ${WORK}/out
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(name Zazader-gauges-${VERSION})
set(zip ${WORK}/out/${name}.zip)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "package: cpack made no ${name}.zip (status ${status}):\n${output}")
endif()

file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK}/opened)
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${WORK}/opened ${WORK}/opened/*)
list(SORT entries)
set(modules Zazader_Airspeed Zazader_BckupAirspeed Zazader_EICAS)
set(want ${name}/INSTALL.txt)
foreach(module ${modules})
  list(APPEND want ${name}/${module}.gau)
endforeach()
list(SORT want)
expect_equal("${entries}" "${want}" "the archive holds [${entries}], not [${want}]")

foreach(module ${modules})
  set(packed ${WORK}/opened/${name}/${module}.gau)
  set(built ${WIN32_DIR}/modules/${module}.gau)
  if(EXISTS ${packed} AND EXISTS ${built})
    file(SHA256 ${packed} packed_hash)
    file(SHA256 ${built} built_hash)
  else()
    set(packed_hash missing)
    set(built_hash "")
  endif()
  expect_equal("${packed_hash}" "${built_hash}" "${module}.gau in the archive differs from ${built}")
endforeach()

# What the text must tell: the version, where the files go, the panel.cfg
# lines at the natural sizes, and that the sound library is optional.
set(text "")
if(EXISTS ${WORK}/opened/${name}/INSTALL.txt)
  file(READ ${WORK}/opened/${name}/INSTALL.txt text)
endif()
foreach(phrase
    "version ${VERSION}"
    "panel folder"
    "Zazader_EICAS!Zazader_EICAS, 0, 0, 660, 484"
    "Zazader_Airspeed!Zazader_Airspeed, 680, 0, 101, 330"
    "Zazader_BckupAirspeed!Zazader_BckupAirspeed, 800, 0, 342, 345"
    "VorudAdizi"
    "silently")
  string(FIND "${text}" "${phrase}" at)
  if(at EQUAL -1)
    tally(FALSE "INSTALL.txt does not say \"${phrase}\"")
  else()
    tally(TRUE "")
  endif()
endforeach()

message(STATUS "package: ${passed} passed, ${failed} failed")
if(failed)
  message(FATAL_ERROR "package: the archive is not as it should be")
endif()
