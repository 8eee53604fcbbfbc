# Read by cpack once per generator: the Debian package holds the tool, the
# zip the Windows plug-ins.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL windows)
  set(CPACK_PACKAGE_FILE_NAME "ZelvoColor-${CPACK_PACKAGE_VERSION}-windows")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_COMPONENTS_ALL tool)
endif()
