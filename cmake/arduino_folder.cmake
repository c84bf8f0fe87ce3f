# cmake -DSOURCE=... -DFOLDER=... -DPROPERTIES=... -DLIBRARY_SOURCES=a.cpp|b.h -P arduino_folder.cmake:
# assembles the Arduino library's folder FOLDER afresh, so that a file gone from src/verify goes
# from the library too: library.properties, the licence and packaging/arduino's keywords.txt at
# the top, src/ as the source's src/verify lays it out (LIBRARY_SOURCES, and tolvaren/verify.h)
# with the header a sketch includes beside it, and packaging/arduino's examples. Every file and
# folder gets a mode of its own rather than what the umask gave it, since the zip keeps the modes
# it finds: the same sources pack the same zip.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(listable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
string(REPLACE "|" ";" LIBRARY_SOURCES "${LIBRARY_SOURCES}")
set(arduino ${SOURCE}/packaging/arduino)
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/src/tolvaren)
file(CHMOD ${FOLDER} ${FOLDER}/src ${FOLDER}/src/tolvaren PERMISSIONS ${listable})
file(COPY ${PROPERTIES} ${SOURCE}/LICENSE ${arduino}/keywords.txt DESTINATION ${FOLDER}
     FILE_PERMISSIONS ${readable})
file(COPY ${LIBRARY_SOURCES} ${arduino}/src/tolvaren_verify.h DESTINATION ${FOLDER}/src
     FILE_PERMISSIONS ${readable})
file(COPY ${SOURCE}/src/verify/tolvaren/verify.h DESTINATION ${FOLDER}/src/tolvaren FILE_PERMISSIONS ${readable})
file(COPY ${arduino}/examples DESTINATION ${FOLDER} FILE_PERMISSIONS ${readable} DIRECTORY_PERMISSIONS ${listable})
