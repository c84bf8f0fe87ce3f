# The WASI build's packages. The npm package, assembled in the build folder's npm/ from the
# sources' npm/ and both modules, which the tests run from there as `npx tolvaren` would; and a
# zip of the modules with their manual pages and the licence, for any other WASI runtime, which
# CPack packs and a post-build step puts into a fixed form (packaging/fixed_zip.py).
set(TOLVAREN_OLDEST_NODE 20.0.0)
set(npm_dir ${CMAKE_BINARY_DIR}/npm)
configure_file(npm/package.json.in ${npm_dir}/package.json @ONLY)
set(npm_files)
foreach(file bin/tolvaren.js bin/tolvaren-check.js lib/launch.js)
  list(APPEND npm_files ${CMAKE_SOURCE_DIR}/npm/${file})
endforeach()
add_custom_command(OUTPUT ${npm_dir}/stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${npm_dir}/bin ${npm_dir}/lib ${npm_dir}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/npm/bin/tolvaren.js ${CMAKE_SOURCE_DIR}/npm/bin/tolvaren-check.js ${npm_dir}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/npm/lib/launch.js ${npm_dir}/lib
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/tolvaren.1 ${CMAKE_SOURCE_DIR}/man/tolvaren-check.1 ${npm_dir}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${npm_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvaren> $<TARGET_FILE:tolvaren-check> ${npm_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${npm_dir}/stamp
  DEPENDS ${npm_files} man/tolvaren.1 man/tolvaren-check.1 README.md LICENSE tolvaren tolvaren-check
  VERBATIM)
add_custom_target(npm_package ALL DEPENDS ${npm_dir}/stamp)

install(TARGETS tolvaren tolvaren-check RUNTIME DESTINATION .)
install(FILES man/tolvaren.1 man/tolvaren-check.1 DESTINATION man)
install(FILES LICENSE DESTINATION .)
set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-wasi)
include(cmake/zip_package.cmake)
