# The page's files under server/page/, each with its media type (text is
# served as UTF-8): serve reads them from here, so a new file is one line.
# Its constants.js is written by serve from its own constants. Writes
# page_assets.S (the files built in) and page_files.cpp (their table).
set(page_files
  index.html     text/html
  app.css        text/css
  app.js         text/javascript
  shared.js      text/javascript
  socket.js      text/javascript
  link.js        text/javascript
  frames.js      text/javascript
  decoder.js     text/javascript
  panel.js       text/javascript
  inspector.js   text/javascript
  controls.js    text/javascript
  timeline.js    text/javascript
  pictures.js    text/javascript
  layout.js      text/javascript
  windows.js     text/javascript
  display.html   text/html
  display.css    text/css
  display.js     text/javascript
  display-list.html text/html
  display-list.js   text/javascript)
set(page_dir ${CMAKE_CURRENT_LIST_DIR}/page)
set(zaz_embed_inc ${CMAKE_CURRENT_LIST_DIR}/../core/embed.inc)
set(page_assets "")
set(page_symbols "")
set(page_rows "")
set(page_sources "")
set(page_names "")
while(page_files)
  list(POP_FRONT page_files page_name page_type)
  if(NOT EXISTS ${page_dir}/${page_name} OR NOT page_type)
    message(FATAL_ERROR "the page's file list names server/page/${page_name}, which is not there or has no type")
  endif()
  string(MAKE_C_IDENTIFIER "zaz_page_${page_name}" page_symbol)
  if(page_type MATCHES "^text/")
    string(APPEND page_type "; charset=utf-8")
  endif()
  string(APPEND page_assets "    asset ${page_symbol}, \"${page_dir}/${page_name}\"\n")
  string(APPEND page_symbols "extern const char ${page_symbol}_begin[], ${page_symbol}_end[];\n")
  string(APPEND page_rows "      {\"/${page_name}\", \"${page_type}\", {${page_symbol}_begin, ${page_symbol}_end}},\n")
  list(APPEND page_sources ${page_dir}/${page_name})
  list(APPEND page_names ${page_name})
endwhile()
# A file in the folder but not in the list would be missing only when a
# browser asks for it.
file(GLOB page_present RELATIVE ${page_dir} CONFIGURE_DEPENDS ${page_dir}/*.html ${page_dir}/*.js ${page_dir}/*.css)
foreach(page_name IN LISTS page_present)
  if(NOT page_name MATCHES "^\\." AND NOT page_name IN_LIST page_names)
    message(FATAL_ERROR "server/page/${page_name} is not in the page's file list (host/server/page.cmake)")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/page_assets.S.in ${CMAKE_CURRENT_BINARY_DIR}/page_assets.S @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/page_files.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/page_assets.S PROPERTIES OBJECT_DEPENDS "${page_sources}")
