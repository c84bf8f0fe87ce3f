# Run by CPack once a zip is packed (CPACK_POST_BUILD_SCRIPTS): puts it into the fixed form of
# fixed_zip.py, beside this file.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND ${CPACK_TOLVAREN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixed_zip.py ${package}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
