# What `cmake --install` lays out under the prefix, and the Debian package CPack makes of it:
# the program, its manual page, desktop entry, document type, icons, AppStream entry, the side
# files the help menus look up in <prefix>/share/quillmere, and the files a Debian package carries.

include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Group and others never write what is installed, whatever the installing user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QM_DATA_DIR "${PROJECT_SOURCE_DIR}/data")
# The reverse-DNS id AppStream asks for; it names the desktop entry, the icon, the document type's
# file and the AppStream entry alike, so that the desktop and software centres tie them together.
set(QM_APP_ID io.github.quillmere.Quillmere)
set(QM_PACKAGE_MAINTAINER "The Quillmere developers <quillmere@example.org>")

install(TARGETS quillmere RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${QM_DATA_DIR}/${QM_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${QM_DATA_DIR}/${QM_APP_ID}.mime.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
        RENAME "${QM_APP_ID}.xml")
install(FILES "${QM_DATA_DIR}/${QM_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${PROJECT_SOURCE_DIR}/assets/ReadME.txt" "${PROJECT_SOURCE_DIR}/assets/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/quillmere")

# The theme's icons, drawn at each size by the same script as the window icon.
set(QM_ICON_SIZES 16 32 48 64 128 256)
set(icon_arguments)
set(icon_files)
foreach(size IN LISTS QM_ICON_SIZES)
  set(icon "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${QM_APP_ID}.png")
  list(APPEND icon_arguments ${size} "${icon}")
  list(APPEND icon_files "${icon}")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/make-icon.py" --png ${icon_arguments}
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-icon.py"
  COMMENT "Drawing the theme icons"
  VERBATIM)
add_custom_target(qm_theme_icons ALL DEPENDS ${icon_files})

# Debian's copyright and changelog, which every package carries; harmless in any other prefix.
string(TIMESTAMP QM_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${QM_DATA_DIR}/changelog.in" "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/debian/changelog.gz"
  COMMAND gzip -9 -n -c "${CMAKE_BINARY_DIR}/debian/changelog" > "${CMAKE_BINARY_DIR}/debian/changelog.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog"
  VERBATIM)
add_custom_target(qm_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog.gz")
install(FILES "${QM_DATA_DIR}/copyright" "${CMAKE_BINARY_DIR}/debian/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The manual page, compressed as Debian wants it (CPack leaves it as it is); man reads it so under
# any prefix.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/man")
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/man/quillmere.1.gz"
  COMMAND gzip -9 -n -c "${QM_DATA_DIR}/quillmere.1" > "${CMAKE_BINARY_DIR}/man/quillmere.1.gz"
  DEPENDS "${QM_DATA_DIR}/quillmere.1"
  VERBATIM)
add_custom_target(qm_man_page ALL DEPENDS "${CMAKE_BINARY_DIR}/man/quillmere.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/man/quillmere.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The Debian package: `cpack -G DEB` in a build folder, through `make package` at the top.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool for drafting a story from short plot fragments")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# GTK is loaded when the first file dialog opens, not linked, so shlibdeps cannot see it; 3.19.12
# brought the native file chooser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-ipafont-gothic, xdg-utils, libgtk-3-0 (>= 3.19.12)")
# CPack puts the summary on the first line and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmere keeps an ordered list of short plot fragments, joins them into
one output text, lets the writer revise that text by hand and exports it
as a plain text file. Documents are JSON files with the extension .qmdf.

The interface is in Japanese.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
