# The browser page, made by the wasi build from the two commands' .wasm: web/'s static files and
# tolvaren-code.js, which holds the .wasm and the worker's script text (web/build_page.py says
# why), in tolvaren-VERSION-web/ in the build folder, and that folder with the licence as
# tolvaren-VERSION-web.zip for the release, in packaging/fixed_zip.py's fixed form.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TOLVAREN_WEB_NAME tolvaren-${PROJECT_VERSION}-web)
set(TOLVAREN_WEB_DIR ${CMAKE_BINARY_DIR}/${TOLVAREN_WEB_NAME})
set(TOLVAREN_WEB_ZIP ${CMAKE_BINARY_DIR}/${TOLVAREN_WEB_NAME}.zip)
set(web_inputs index.html style.css page.js wasi.js worker.js reader.js build_page.py)
list(TRANSFORM web_inputs PREPEND ${CMAKE_SOURCE_DIR}/web/)
set(web_outputs index.html style.css page.js tolvaren-code.js LICENSE)
list(TRANSFORM web_outputs PREPEND ${TOLVAREN_WEB_DIR}/)
add_custom_command(OUTPUT ${web_outputs}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/build_page.py ${TOLVAREN_WEB_DIR}
          $<TARGET_FILE:tolvaren> $<TARGET_FILE:tolvaren-check> ${CMAKE_SOURCE_DIR}/LICENSE
  DEPENDS tolvaren tolvaren-check ${web_inputs} ${CMAKE_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_command(OUTPUT ${TOLVAREN_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TOLVAREN_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TOLVAREN_WEB_ZIP} --format=zip ${TOLVAREN_WEB_NAME}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/fixed_zip.py ${TOLVAREN_WEB_ZIP}
  DEPENDS ${web_outputs} ${CMAKE_SOURCE_DIR}/packaging/fixed_zip.py
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_custom_target(web ALL DEPENDS ${web_outputs} ${TOLVAREN_WEB_ZIP})
