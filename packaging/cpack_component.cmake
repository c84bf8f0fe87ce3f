# CPACK_PROJECT_CONFIG_FILE of the static Linux builds, read as each generator starts: the RPM
# packs the install component rpm under /usr (cmake/package_rpm.cmake), the tarball the component
# tarball, its one folder (cmake/package_tarball.cmake).
if(CPACK_GENERATOR STREQUAL "RPM")
  set(component rpm)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(component tarball)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TOLVAREN_BINARY_DIR};tolvaren;${component};/")
