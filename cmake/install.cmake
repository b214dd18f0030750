# The install: the programs in bin/, the data in share/walkdemo/ (found from the programs
# through /proc/self/exe as ../share/walkdemo, so any prefix works), a man page per program
# from docs/man/; `cpack -G DEB` packages it.
set(WALKDEMO_PROGRAMS walkdemo rolplay rolinfo rolmidi fmrender rolc bnkc gamedata gamepreview)

install(TARGETS ${WALKDEMO_PROGRAMS} RUNTIME DESTINATION bin)
list(TRANSFORM WALKDEMO_DATA_FILES PREPEND ${WALKDEMO_DATA_DIR}/ OUTPUT_VARIABLE _data_files)
install(FILES ${_data_files} DESTINATION share/walkdemo)

# The man pages, written as man pages in docs/man/ (the version filled in); the test man_pages
# checks that each names every option its program's --help lists.
set(_man_dir ${CMAKE_BINARY_DIR}/man)
set(_pages)
foreach(p ${WALKDEMO_PROGRAMS})
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${p}.1.in ${_man_dir}/${p}.1 @ONLY)
  list(APPEND _pages ${_man_dir}/${p}.1)
endforeach()
install(FILES ${_pages} DESTINATION share/man/man1)
add_test(NAME man_pages
         COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/check-manpages.sh ${CMAKE_BINARY_DIR}/bin ${_man_dir}
                 ${WALKDEMO_PROGRAMS})

set(CPACK_PACKAGE_NAME walkdemo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "walkdemo developers <walkdemo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "A tile-map walking demo with FM music on a modelled PC, and its music tools")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-2.0-0, libpng16-16, libsndfile1, libsoxr0, zlib1g, libavformat59, libavcodec59, libavutil57, libswscale6")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
include(CPack)
