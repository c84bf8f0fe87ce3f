# Run by CPack before it packs a cross build's .deb (CPACK_PRE_BUILD_SCRIPTS), to give
# dpkg-shlibdeps what it needs to compute Depends for the package's own architecture.
#
# dpkg-shlibdeps finds the target's libc in the cross compiler's library folders
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS), where Debian's libc6-ARCH-cross package puts
# the same glibc, loader and all, that the architecture's libc6 package holds. That package's
# shlibs file names the dependency with an architecture qualifier ("libc6:arm64 (>= 2.36)"),
# the form a package of another architecture would need; a package of that very architecture
# depends on plain libc6. The file is handed to dpkg-shlibdeps, which reads debian/shlibs.local
# before any package's own, with the qualifier dropped.
# CPack removes debian/ once dpkg-shlibdeps has run; without that run the file would be packed.
if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  return()
endif()
set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(libc ${CPACK_TOLVAREN_LIBC})
execute_process(COMMAND dpkg-query -S ${libc} OUTPUT_VARIABLE owner RESULT_VARIABLE status)
string(REGEX MATCH "^[^:,]+" package "${owner}")
if(NOT status EQUAL 0 OR NOT package)
  message(FATAL_ERROR "no installed package holds ${libc}")
endif()
execute_process(COMMAND dpkg-query --control-path ${package} shlibs
                OUTPUT_VARIABLE shlibs_file OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${shlibs_file}")
  message(FATAL_ERROR "${package}, which holds ${libc}, has no shlibs file")
endif()
file(READ ${shlibs_file} shlibs)
string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} " " " shlibs "${shlibs}")
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local "${shlibs}")
