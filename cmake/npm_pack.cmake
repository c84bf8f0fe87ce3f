# cmake -DNPM=... -DFOLDER=... -DTARBALL=... -P npm_pack.cmake: packs the npm package's folder
# with npm pack, offline, into TARBALL. npm gives every entry the same time and owner and keeps
# the modes the folder has (cmake/npm_folder.cmake fixes them), so the same folder packs the same
# bytes with the same npm and Node.
get_filename_component(destination ${TARBALL} DIRECTORY)
set(scratch ${destination}/npm-pack)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(COMMAND ${NPM} pack --offline --silent --pack-destination ${scratch}
                WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE packed OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${scratch}/${packed} ${TARBALL})
file(REMOVE_RECURSE ${scratch})
