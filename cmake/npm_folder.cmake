# cmake -DSOURCE=... -DFOLDER=... -DMODULES=a.wasm;b.wasm -P npm_folder.cmake: assembles the npm
# package's folder FOLDER from the sources' npm/, the manual pages, the README, the licence and
# the modules, each with a mode of its own rather than what the umask and the linker gave it,
# since npm pack keeps the modes it finds: the same sources pack the same tarball.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(runnable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(REMOVE_RECURSE ${FOLDER}/bin ${FOLDER}/lib ${FOLDER}/man)
file(COPY ${SOURCE}/npm/bin/tolvaren.js ${SOURCE}/npm/bin/tolvaren-check.js DESTINATION ${FOLDER}/bin
     FILE_PERMISSIONS ${runnable})
file(COPY ${SOURCE}/npm/lib/launch.js DESTINATION ${FOLDER}/lib FILE_PERMISSIONS ${readable})
file(COPY ${SOURCE}/man/tolvaren.1 ${SOURCE}/man/tolvaren-check.1 DESTINATION ${FOLDER}/man
     FILE_PERMISSIONS ${readable})
file(COPY ${SOURCE}/README.md ${SOURCE}/LICENSE ${MODULES} DESTINATION ${FOLDER} FILE_PERMISSIONS ${readable})
file(CHMOD ${FOLDER}/package.json PERMISSIONS ${readable})
file(TOUCH ${FOLDER}/stamp)
