# CPACK_PROJECT_CONFIG_FILE of the static Linux builds, read as each generator starts: the RPMs
# pack the install components rpm and devel under /usr (cmake/package_rpm.cmake), the tarball the
# component tarball, its one folder (cmake/package_tarball.cmake).
if(CPACK_GENERATOR STREQUAL "RPM")
  # Two RPMs, one a component: the commands (rpm) and tolvaren-devel (devel).
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL rpm devel)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TOLVAREN_BINARY_DIR};tolvaren;ALL;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TOLVAREN_BINARY_DIR};tolvaren;tarball;/")
endif()
