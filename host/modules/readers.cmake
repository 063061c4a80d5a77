# The readers of module files (resources, PE images, bitmaps, version
# records) and the text helpers they use, for programs that compile them in
# rather than link panel-host's libraries: tests, the Wine test program,
# fuzz targets. Include it and add ${zaz_module_readers} to the sources.
set(zaz_module_readers
    ${CMAKE_CURRENT_LIST_DIR}/bytes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pe_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pe_resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/res_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/version_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../core/text.cpp)
get_filename_component(zaz_module_reader_includes ${CMAKE_CURRENT_LIST_DIR}/../core ABSOLUTE)
list(PREPEND zaz_module_reader_includes ${CMAKE_CURRENT_LIST_DIR})
