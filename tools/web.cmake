# The web site (the web preset only), in a folder of its own that holds nothing else and can be
# copied to any static host as it is: the pages; the module, walkdemo.js, .wasm, .worker.js and
# .data (the data files preloaded as /data); the project's scripts in scripts/; the title song
# and its bank in songs/, with songs/index.json naming them (the player looks a bank up there
# instead of asking the server for one that may not be there).
set(WALKDEMO_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(_web ${WALKDEMO_SITE_DIR})
set(_page ${PROJECT_SOURCE_DIR}/host/web/page)
set(_data ${WALKDEMO_NATIVE_DATA})
set(_data_files ${WALKDEMO_DATA_FILES})
foreach(f ${_data_files})
  if(NOT EXISTS ${_data}/${f})
    message(FATAL_ERROR "${_data}/${f}: not found; the web build takes the data files of a "
                        "native build: build the release preset first (./dev web build does)")
  endif()
endforeach()

add_executable(walkdemo_web ${PROJECT_SOURCE_DIR}/host/web/walkdemo_web.cpp)
target_link_libraries(walkdemo_web PRIVATE game host_web)
# The song player of music.html (rolplay in the module), in the same module.
target_sources(walkdemo_web PRIVATE ${PROJECT_SOURCE_DIR}/host/web/rolplay_web.cpp)
target_link_libraries(walkdemo_web PRIVATE rolplay_run)
set_target_properties(walkdemo_web PROPERTIES
  OUTPUT_NAME walkdemo
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${_web})
list(TRANSFORM _data_files PREPEND ${_data}/ OUTPUT_VARIABLE _data_paths)
set_property(TARGET walkdemo_web APPEND PROPERTY LINK_DEPENDS ${_data_paths})
target_link_options(walkdemo_web PRIVATE
  -sMODULARIZE=1
  -sEXPORT_NAME=createWalkdemo
  -sENVIRONMENT=web,worker
  -sPTHREAD_POOL_SIZE=2
  -sINITIAL_MEMORY=256MB
  -sABORTING_MALLOC=0
  -sDEFAULT_PTHREAD_STACK_SIZE=4MB
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString
  --preload-file ${_data}@/data)

# The pages, the project's scripts and the title song with its bank.
file(GLOB _page_files CONFIGURE_DEPENDS ${_page}/*)
file(GLOB _scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scripts/*.script)
set(_copied)
foreach(f ${_page_files})
  get_filename_component(name ${f} NAME)
  list(APPEND _copied ${_web}/${name})
  add_custom_command(OUTPUT ${_web}/${name} COMMAND ${CMAKE_COMMAND} -E copy ${f} ${_web}/${name}
                     DEPENDS ${f})
endforeach()
foreach(f ${_scripts})
  get_filename_component(name ${f} NAME)
  list(APPEND _copied ${_web}/scripts/${name})
  add_custom_command(OUTPUT ${_web}/scripts/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${f} ${_web}/scripts/${name} DEPENDS ${f})
endforeach()
foreach(name TITLE.ROL STANDARD.BNK)
  list(APPEND _copied ${_web}/songs/${name})
  add_custom_command(OUTPUT ${_web}/songs/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${_data}/${name} ${_web}/songs/${name}
                     DEPENDS ${_data}/${name})
endforeach()
set(_listing ${CMAKE_BINARY_DIR}/songs-index.json)
file(GENERATE OUTPUT ${_listing} CONTENT "[\"STANDARD.BNK\", \"TITLE.ROL\"]\n")
list(APPEND _copied ${_web}/songs/index.json)
add_custom_command(OUTPUT ${_web}/songs/index.json
                   COMMAND ${CMAKE_COMMAND} -E copy ${_listing} ${_web}/songs/index.json
                   DEPENDS ${_listing})
add_custom_target(web_pages ALL DEPENDS ${_copied})
