# SPDX-License-Identifier: MIT
# The browser build (`make web`, scripts/web.sh): the game, the console with its browser back end
# (console/web) and the question-library tool's import code, compiled by Debian's Emscripten into
# build-web/: index.html with zunktriv.js and zunktriv.wasm, and zunktriv.html, the same page in
# one file. The demo question set and the glyph table are made by the host build (the tool and
# console/web's glyph-table writer) and packed into the program; no font data is in the tree.
set(ZT_WEB_ASSETS "" CACHE PATH
    "The host build's web assets: ZUNKTRIV.dat, glyphs.bin and font-notice.txt")
if(NOT EXISTS "${ZT_WEB_ASSETS}/glyphs.bin" OR NOT EXISTS "${ZT_WEB_ASSETS}/ZUNKTRIV.dat")
  message(FATAL_ERROR "ZT_WEB_ASSETS (${ZT_WEB_ASSETS}) lacks glyphs.bin or ZUNKTRIV.dat: "
                      "build the host target web_assets first (scripts/web.sh does)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Exceptions carry the game's termination requests and its Quit; the JavaScript form of them is
# the one that Asyncify (the console's waits as yields to the browser) works with.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Every folder the game and the import code are made of, as one library each would be; the
# back ends of the desktop (terminal, window, ALSA) and the tests are left out.
set(zt_web_folders console console/dbf console/vga text questions screen display game
                   console/web)
set(zt_web_sources)
foreach(dir ${zt_web_folders})
  file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND zt_web_sources ${found})
endforeach()
add_library(zt_web_game STATIC ${zt_web_sources})
target_include_directories(zt_web_game PUBLIC ${PROJECT_SOURCE_DIR})
zt_target_warnings(zt_web_game)

# The tool's import code (CSV, Open Trivia Database JSON) and its question-file writer: every
# source of tools/ but its command line and the readers of formats whose libraries (ZIP, XML)
# the browser build has not.
file(GLOB zt_web_tool_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/*.cpp)
list(REMOVE_ITEM zt_web_tool_sources ${PROJECT_SOURCE_DIR}/tools/zunktriv_lib.cpp)
foreach(src ${zt_web_tool_sources})
  file(STRINGS ${src} foreign REGEX "#include <(zip|expat|pugixml|minizip|unzip|CLI)")
  if(foreign)
    list(REMOVE_ITEM zt_web_tool_sources ${src})
  endif()
endforeach()
# nlohmann-json is header-only; only its own folder is put on the include path, never the host's
# /usr/include, whose C library headers are not Emscripten's.
set(zt_json_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${zt_json_include})
file(CREATE_LINK /usr/include/nlohmann ${zt_json_include}/nlohmann SYMBOLIC)
add_library(zt_web_tools STATIC ${zt_web_tool_sources})
target_include_directories(zt_web_tools PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(zt_web_tools SYSTEM PRIVATE ${zt_json_include})
target_link_libraries(zt_web_tools PUBLIC zt_web_game)
zt_target_warnings(zt_web_tools)

file(GLOB zt_web_app_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/web/*.cpp)
add_executable(zunktriv ${zt_web_app_sources})
target_link_libraries(zunktriv PRIVATE zt_web_tools zt_web_game)
zt_target_warnings(zunktriv)
set_target_properties(zunktriv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                          LINK_DEPENDS "${ZT_WEB_ASSETS}/glyphs.bin;${ZT_WEB_ASSETS}/ZUNKTRIV.dat")
target_link_options(zunktriv PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0
  -sEXPORTED_RUNTIME_METHODS=[FS] -sEXPORTED_FUNCTIONS=[_main,_malloc,_free]
  -lidbfs.js
  "SHELL:--embed-file ${ZT_WEB_ASSETS}/ZUNKTRIV.dat@/demo/ZUNKTRIV.dat"
  "SHELL:--embed-file ${ZT_WEB_ASSETS}/glyphs.bin@/demo/glyphs.bin")

# The page around the program: index.html loads zunktriv.js, zunktriv.html holds everything.
file(GLOB zt_page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/console/web/page/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/zunktriv.html ${CMAKE_BINARY_DIR}/sw.js
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/console/web/make_page.py
          --page ${PROJECT_SOURCE_DIR}/console/web/page --build ${CMAKE_BINARY_DIR}
          --notice ${ZT_WEB_ASSETS}/font-notice.txt --version ${PROJECT_VERSION}
  DEPENDS zunktriv ${zt_page_sources} ${PROJECT_SOURCE_DIR}/console/web/make_page.py
          ${ZT_WEB_ASSETS}/font-notice.txt
  COMMENT "Writing the page: index.html and the single-file zunktriv.html"
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/zunktriv.html)
