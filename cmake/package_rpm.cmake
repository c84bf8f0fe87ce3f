# The RPM of the static Linux builds, for Fedora, RHEL and openSUSE: the layout under /usr of the
# .deb (cmake/usr_layout.cmake), with the licence where Fedora's guidelines put it, packed by
# CPack's RPM generator beside the tarball, tolvaren-VERSION-1.ARCH.rpm. The binaries load no
# library, so the package requires nothing but what rpm itself adds.
#
# Each generator packs an install component of its own (packaging/cpack_component.cmake), so the
# rules of this file are the component rpm's and the tarball's are not in the RPM.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME rpm)
# The loader's check in a package of its own, tolvaren-devel, as Fedora puts headers into a -devel
# package: noarch, the same for every processor.
set(TOLVAREN_DEVELOPMENT_COMPONENT devel)
include(cmake/usr_layout.cmake)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/tolvaren)

# tolvaren_rpm_changelog(OUTPUT): packaging/changelog, Debian's form, as rpmbuild's %changelog
# takes it: each entry's items under a line that dates it, names its author and its version.
function(tolvaren_rpm_changelog output)
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog lines)
  set(changelog "")
  set(items "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^tolvaren \\(([^)]+)\\)")
      set(version ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  \\* (.*)$")
      string(APPEND items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
      string(APPEND items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      string(APPEND changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
                              "${CMAKE_MATCH_1} - ${version}-1\n${items}\n")
      set(items "")
    endif()
  endforeach()
  file(WRITE ${output} "${changelog}")
endfunction()
tolvaren_rpm_changelog(${CMAKE_BINARY_DIR}/rpm-changelog)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_BINARY_DIR}/rpm-changelog)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP Applications/File)
set(CPACK_RPM_PACKAGE_URL https://tolvaren.example/)
# An RPM's summary starts with a capital, where a .deb's does not.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Installed where the paths in it say, as a distribution's own packages are.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_RPM_USER_FILELIST "%license /usr/share/licenses/tolvaren/LICENSE")
# The folders that the system's own packages own (filesystem, man-db, cmake-filesystem): the
# package owns its own folders below them only. CPack leaves out /usr/share and the ones above.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses /usr/share/cmake /usr/include /usr/share/doc)
# Two packages: the commands, named as before, and tolvaren-devel, which needs them, since their
# config package defines its CMake target, and takes its licence from them.
set(CPACK_RPM_MAIN_COMPONENT rpm)
set(CPACK_RPM_DEVEL_PACKAGE_NAME tolvaren-devel)
set(CPACK_RPM_DEVEL_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_DEVEL_PACKAGE_ARCHITECTURE noarch)
set(CPACK_RPM_DEVEL_PACKAGE_GROUP Development/Libraries)
set(CPACK_RPM_DEVEL_PACKAGE_REQUIRES "tolvaren = ${PROJECT_VERSION}")
set(CPACK_RPM_DEVEL_PACKAGE_SUMMARY "Loader's check of tolvaren's stamp, as C and C++ source")
# Fedora lets a subpackage that needs the base package go without the licence; rpmlint asks
# every package for a document, and the README says how a loader takes the library.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvaren-devel COMPONENT devel)
set(CPACK_RPM_DEVEL_USER_FILELIST "%doc /usr/share/doc/tolvaren-devel/README.md")
set(CPACK_RPM_DEVEL_PACKAGE_DESCRIPTION [[
The check of tolvaren's stamp for the program that loads a stamped file: a
boot loader before it writes an image to flash, a program before it trusts
its data. tolvaren/verify.h and the library behind it are freestanding C++
with a C interface, for processors from 8-bit AVR to 64-bit hosts, compiled
in the program's own build from /usr/share/tolvaren-verify: CMake's
find_package(tolvaren) gives them as the target tolvaren::verify.]])
# The same build packs the same bytes: every date in the package (its build time and its files'
# times) is SOURCE_DATE_EPOCH, taken from the changelog's newest entry where it is not set, and
# the build host's name is not the packing machine's.
set(CPACK_RPM_SPEC_MORE_DEFINE [[
%define _buildhost reproducible
%define source_date_epoch_from_changelog 1
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1]])
string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define packager ${TOLVAREN_MAINTAINER}")
