# Installation and packages of the native build.
#  - Component "tool": zelvocolor in bin, its module in lib/zelvocolor (where
#    the tool finds it relative to itself), the library libzelvocolor in lib
#    (it finds the module in lib/zelvocolor) with its header in include and
#    its pkg-config file in lib/pkgconfig, the manual page, README, licence
#    and changelog. `cmake --build BUILD --target package` makes the Debian
#    package zelvocolor_VERSION_ARCH.deb of it (CPack DEB; the dependencies
#    come from dpkg-shlibdeps).
#  - Component "windows": the cross-built plug-ins, each with the help page
#    beside it, a read-me for host users and the licence, packed as ZelvoColor-VERSION-windows.zip; only
#    when this tree is told where the Windows builds are (ZELVO_WINDOWS_BUILD,
#    ZELVO_WINDOWS64_BUILD), and never part of a plain `cmake --install`.
set(PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PACKAGING_DIR})

install(TARGETS zelvocolor RUNTIME DESTINATION bin COMPONENT tool)
install(TARGETS ZelvoColorModule LIBRARY DESTINATION ${ZELVO_MODULE_INSTALL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT tool)
install(TARGETS zelvocolor_library LIBRARY DESTINATION ${ZELVO_LIBRARY_INSTALL_DIR}
        COMPONENT tool NAMELINK_COMPONENT tool)
# The package holds the library: whoever builds the tool for it (cpack after
# `--target zelvocolor`) has the library built as well.
add_dependencies(zelvocolor zelvocolor_library)
install(FILES lib/zelvocolor.h DESTINATION include COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/zelvocolor.pc DESTINATION ${ZELVO_LIBRARY_INSTALL_DIR}/pkgconfig
        COMPONENT tool)

# Debian keeps manual pages and changelogs compressed, without time stamps.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(source cli/zelvocolor.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${PACKAGING_DIR}/${name}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/${source} > ${PACKAGING_DIR}/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND COMPRESSED_DOCUMENTS ${PACKAGING_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed-documents ALL DEPENDS ${COMPRESSED_DOCUMENTS})
install(FILES ${PACKAGING_DIR}/zelvocolor.1.gz DESTINATION share/man/man1 COMPONENT tool)

# The licence in Debian's machine-readable copyright format.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" LICENSE_TEXT "${LICENSE_TEXT}")
string(REGEX REPLACE "^MIT License\n\n" "" LICENSE_BODY "${LICENSE_TEXT}")
string(REGEX MATCH "^Copyright[^\n]*" LICENSE_NOTICE "${LICENSE_BODY}")
string(REGEX REPLACE "^Copyright[^\n]*\n\n" "" LICENSE_BODY "${LICENSE_BODY}")
string(REPLACE "\n\n" "\n.\n" LICENSE_BODY "${LICENSE_BODY}")
string(REPLACE "\n" "\n " LICENSE_BODY "${LICENSE_BODY}")
string(REGEX REPLACE "^Copyright \\([cC]\\) " "" LICENSE_HOLDER "${LICENSE_NOTICE}")
file(WRITE ${PACKAGING_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: zelvocolor\n\n"
  "Files: *\n"
  "Copyright: ${LICENSE_HOLDER}\n"
  "License: Expat\n ${LICENSE_BODY}\n")
install(FILES README.md ${PACKAGING_DIR}/copyright ${PACKAGING_DIR}/changelog.gz
        DESTINATION share/doc/zelvocolor COMPONENT tool)

set(WINDOWS_FILES "")
foreach(width 64 32)
  set(directory ${ZELVO_WINDOWS_BUILD})
  if(width EQUAL 64)
    set(directory ${ZELVO_WINDOWS64_BUILD})
  endif()
  if(directory)
    install(FILES ${directory}/ZelvoColor.8bf ${directory}/zelvocolor.html DESTINATION ${width}-bit
            COMPONENT windows EXCLUDE_FROM_ALL)
    string(APPEND WINDOWS_FILES
           "  ${width}-bit\\ZelvoColor.8bf and ${width}-bit\\zelvocolor.html  for a ${width}-bit host\n")
  endif()
endforeach()
if(WINDOWS_FILES)
  set(VERSION ${PROJECT_VERSION})
  set(FILES ${WINDOWS_FILES})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows-README.txt ${PACKAGING_DIR}/README.txt
                 @ONLY)
  install(FILES ${PACKAGING_DIR}/README.txt DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT windows EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME zelvocolor)
set(CPACK_PACKAGE_VENDOR "Zelvo Color")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zelvo Color maintainers <maintainers@zelvocolor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour reduction of RGB images to at most N colours")
set(CPACK_PACKAGE_DESCRIPTION
    "zelvocolor reduces a PNG or PPM image to at most N colours (2 to 256)\n"
    "through the Zelvo Color filter plug-in: analysis in an L*a*b*-like space,\n"
    "variance-driven splitting of a cell grid, set points, display gamma and\n"
    "colour compensation, optional error diffusion. It writes RGB or palette\n"
    "PNGs, reduces folders of images on several cores, and keeps the plug-in's\n"
    "38-byte parameter blocks. The library libzelvocolor (zelvocolor.h,\n"
    "pkg-config zelvocolor) runs the same filter on images in memory.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library: a shlibs file for packages built against it, and the
# ldconfig trigger (CPack's own would call ldconfig from maintainer scripts).
file(WRITE ${PACKAGING_DIR}/shlibs
  "libzelvocolor ${ZELVO_LIBRARY_SOVERSION} zelvocolor (>= ${PROJECT_VERSION})\n")
file(WRITE ${PACKAGING_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PACKAGING_DIR}/shlibs;${PACKAGING_DIR}/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
if(WINDOWS_FILES)
  list(APPEND CPACK_GENERATOR ZIP)
endif()
# Which component each generator packs (cmake/PackagingGenerators.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackagingGenerators.cmake)
set(CPACK_COMPONENTS_ALL tool windows)
include(CPack)
