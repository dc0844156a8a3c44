# The Windows release: a zip archive, quillmere-<version>-win64.zip, that `make windows` makes
# with CPack and puts in dist/. Unpacked, it is a folder with quillmere.exe beside the side files
# that its Help and licence menus open; the program keeps its settings there too.
install(TARGETS quillmere RUNTIME DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/assets/ReadME.txt" "${PROJECT_SOURCE_DIR}/assets/LICENSE"
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "quillmere-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
