# The WASI build's packages. The npm package, assembled in the build folder's npm/ from the
# sources' npm/ and both modules, which the tests run from there as `npx tolvaren` would, and
# packed by npm pack (where npm is installed) as tolvaren-VERSION.tgz; and a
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
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DFOLDER=${npm_dir}
          "-DMODULES=$<TARGET_FILE:tolvaren>;$<TARGET_FILE:tolvaren-check>"
          -P ${CMAKE_SOURCE_DIR}/cmake/npm_folder.cmake
  DEPENDS ${npm_files} man/tolvaren.1 man/tolvaren-check.1 README.md LICENSE tolvaren tolvaren-check
          cmake/npm_folder.cmake ${npm_dir}/package.json
  VERBATIM)
add_custom_target(npm_package ALL DEPENDS ${npm_dir}/stamp)
# The tarball that `npm install` takes, tolvaren-VERSION.tgz: npm names it by the package's
# three-part version, the release by the project's.
find_program(TOLVAREN_NPM npm)
if(TOLVAREN_NPM)
  set(npm_tarball ${CMAKE_BINARY_DIR}/tolvaren-${PROJECT_VERSION}.tgz)
  add_custom_command(OUTPUT ${npm_tarball}
    COMMAND ${CMAKE_COMMAND} -DNPM=${TOLVAREN_NPM} -DFOLDER=${npm_dir} -DTARBALL=${npm_tarball}
            -P ${CMAKE_SOURCE_DIR}/cmake/npm_pack.cmake
    DEPENDS ${npm_dir}/stamp cmake/npm_pack.cmake
    VERBATIM)
  add_custom_target(npm_tarball ALL DEPENDS ${npm_tarball})
  # The folder's rule would otherwise run in both targets at once, each copying over the other.
  add_dependencies(npm_tarball npm_package)
endif()

install(TARGETS tolvaren tolvaren-check RUNTIME DESTINATION .)
install(FILES man/tolvaren.1 man/tolvaren-check.1 DESTINATION man)
install(FILES LICENSE DESTINATION .)
set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_FILE_NAME tolvaren-${PROJECT_VERSION}-wasi)
include(cmake/zip_package.cmake)
