# Run by CPack once the .deb is packed (CPACK_POST_BUILD_SCRIPTS): gives it the Installed-Size of
# fixed_deb.py, beside this file.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND ${CPACK_TOLVAREN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixed_deb.py ${package}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
