# Run by CPack once a package is packed (CPACK_POST_BUILD_SCRIPTS): puts a zip into the fixed
# form of fixed_zip.py and gives a .deb the Installed-Size of fixed_deb.py, both beside this file;
# a tarball into the fixed form of fixed_tar.py.
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    set(fix fixed_zip.py)
  elseif(package MATCHES "\\.deb$")
    set(fix fixed_deb.py)
  elseif(package MATCHES "\\.tar\\.gz$")
    set(fix fixed_tar.py)
  else()
    continue()
  endif()
  execute_process(COMMAND ${CPACK_TOLVAREN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/${fix} ${package}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
