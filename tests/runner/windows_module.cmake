# Included by host/runner for the win32 build: the runner tests' failing
# module as a Windows one, Crash_Test.gau, which tests/runner reads from
# ZAZ_WIN32_DIR/test-modules.
add_library(runner_crashing_module SHARED ${CMAKE_CURRENT_LIST_DIR}/crashing_module.cpp)
target_include_directories(runner_crashing_module PRIVATE ${PROJECT_SOURCE_DIR}/frame/include)
target_link_options(runner_crashing_module PRIVATE -static-libgcc -static-libstdc++)
set_target_properties(runner_crashing_module PROPERTIES PREFIX "" SUFFIX ".gau" OUTPUT_NAME Crash_Test
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-modules)
