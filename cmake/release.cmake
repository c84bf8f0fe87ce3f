# cmake -P cmake/release.cmake [-DOUT=FOLDER]
# Builds every release artifact of the checked-out commit from clean build folders into OUT
# (build/dist by default): the Debian package of each architecture and tolvaren-dev (Architecture:
# all, packed by the amd64 build), the Windows zips (x64, and ARM64 built with zig) and the DOS
# zip, the tarballs and RPMs of the static musl Linux builds (tolvaren-devel, noarch, packed by
# both the same, among them),
# the tarballs of the macOS builds, a wheel for pip of each musl, macOS and Windows build,
# the WASI build's zip, its npm package (tolvaren-VERSION.tgz) and the browser page's zip, the
# loader's check as an Arduino library (tolvaren-verify-VERSION-arduino.zip), the
# commit's source archive, and SHA256SUMS over them, in the form that `sha256sum -c` reads.
#
# The same commit gives the same bytes, whatever the folder, the clock, the umask and the
# user: SOURCE_DATE_EPOCH, unless set already, is the commit's time, and CPack, git and the
# wheels' packer take every date in the packages from it; each package's own settings fix the
# rest, but for the modes that CPack takes from the umask (below).
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT OUT)
  set(OUT ${source}/build/dist)
endif()
get_filename_component(OUT "${OUT}" ABSOLUTE)
set(work ${source}/build/dist-work)

find_program(git git REQUIRED)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND ${git} -C ${source} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# Every artifact is named by the version that project() gives the build (and CPack the packages);
# its description is the wheels' summary, as it is the packages'.
file(STRINGS ${source}/CMakeLists.txt project REGEX "^project\\(tolvaren ")
if(NOT project MATCHES "VERSION ([0-9][0-9.]*)")
  message(FATAL_ERROR "CMakeLists.txt has no project(tolvaren VERSION ...) line to name the release by")
endif()
set(version ${CMAKE_MATCH_1})
if(NOT project MATCHES "DESCRIPTION \"([^\"]+)\"")
  message(FATAL_ERROR "CMakeLists.txt's project(tolvaren ...) line has no DESCRIPTION: the wheels' summary")
endif()
set(summary ${CMAKE_MATCH_1})

# CPack makes the folders above the installed files and the members of the .deb's ar archive
# with the umask's modes, and has no setting for them: every step runs under umask 022.
set(umask_022 sh -c "umask 022 && exec \"$0\" \"$@\"")

# The .deb's binaries are built as Debian builds its packages: with the hardening flags of
# dpkg-buildflags (all of them, bind-now among them) in the environment of the configure step,
# which CMake takes as its initial flags; CMake reads no CPPFLAGS, so they join CXXFLAGS, as
# debhelper does. Its -ffile-prefix-map keeps the folder out of what the compiler writes.
find_program(dpkg_buildflags dpkg-buildflags REQUIRED)
foreach(flags CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${dpkg_buildflags} --get ${flags}
                  WORKING_DIRECTORY ${source} OUTPUT_VARIABLE ${flags} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(deb_environment ${CMAKE_COMMAND} -E env "CXXFLAGS=${CXXFLAGS} ${CPPFLAGS}" "LDFLAGS=${LDFLAGS}")

file(REMOVE_RECURSE ${OUT} ${work})
file(MAKE_DIRECTORY ${OUT})
# The Linux cross builds' presets are named by Debian's architectures.
set(debian_architectures i386 armel armhf arm64 mips64el ppc64el riscv64 s390x)
list(TRANSFORM debian_architectures APPEND :DEB OUTPUT_VARIABLE cross_builds)
# PRESET:GENERATOR, GENERATOR+GENERATOR where one build makes two packages.
set(zig_builds musl-x86_64:TGZ+RPM musl-arm64:TGZ+RPM macos-x86_64:TGZ macos-arm64:TGZ windows-arm64:ZIP wasi:ZIP)
foreach(build release:DEB ${cross_builds} windows:ZIP dos:ZIP ${zig_builds})
  string(REPLACE ":" ";" build ${build})
  list(GET build 0 preset)
  list(GET build 1 generator)
  string(REPLACE "+" ";" generator ${generator})
  set(binary ${work}/${preset})
  set(environment)
  if(generator STREQUAL "DEB")
    set(environment ${deb_environment})
  endif()
  execute_process(COMMAND ${umask_022} ${environment} ${CMAKE_COMMAND} --preset ${preset} -B ${binary} -DBUILD_TESTING=OFF
                  WORKING_DIRECTORY ${source} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${umask_022} ${CMAKE_COMMAND} --build ${binary} --parallel COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${umask_022} ${CMAKE_CPACK_COMMAND} -G "${generator}" -B ${binary}/packages
                  WORKING_DIRECTORY ${binary} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB packages ${binary}/packages/*.deb ${binary}/packages/*.rpm ${binary}/packages/*.zip
                     ${binary}/packages/*.tar.gz)
  file(COPY ${packages} DESTINATION ${OUT})
endforeach()
# The npm package, which the WASI build packs with npm pack as it builds (cmake/package_wasi.cmake).
if(NOT EXISTS ${work}/wasi/tolvaren-${version}.tgz)
  message(FATAL_ERROR "the WASI build packed no npm package: npm is needed for tolvaren-${version}.tgz")
endif()
file(COPY ${work}/wasi/tolvaren-${version}.tgz DESTINATION ${OUT})

# The browser page, which the WASI build makes from its .wasm as it builds (cmake/web.cmake).
file(COPY ${work}/wasi/tolvaren-${version}-web.zip DESTINATION ${OUT})

# The Arduino library, which the native build makes as it builds (cmake/arduino_library.cmake).
file(COPY ${work}/release/tolvaren-verify-${version}-arduino.zip DESTINATION ${OUT})

# The wheels, for pip: each holds the commands of one artifact above, named by the system it is
# for (tolvaren-VERSION-SYSTEM), under the platform tags that say which systems pip installs it
# on (packaging/pack_wheel.py packs them). The Linux binaries are static: they need no glibc at all,
# so any manylinux tag fits, and each takes the oldest that pip knows for its processor (glibc
# 2.5 on x86-64, 2.17 on aarch64, where pip's list starts), by its name and by its older alias,
# for the pips from before the names of PEP 600; and the oldest musllinux, for Alpine and the
# other musl systems. The macOS ones ask for macOS 11.0, the oldest their builds target.
set(wheels
  linux-x86_64-musl.tar.gz:manylinux1_x86_64.manylinux_2_5_x86_64.musllinux_1_1_x86_64
  linux-arm64-musl.tar.gz:manylinux2014_aarch64.manylinux_2_17_aarch64.musllinux_1_1_aarch64
  macos-x86_64.tar.gz:macosx_11_0_x86_64
  macos-arm64.tar.gz:macosx_11_0_arm64
  windows.zip:win_amd64
  windows-arm64.zip:win_arm64)
# Debian's python3 comes first: its wheel module (python3-wheel) is the packer.
find_program(wheel_python python3 HINTS /usr/bin REQUIRED)
execute_process(COMMAND ${wheel_python} -c "import wheel" RESULT_VARIABLE no_wheel)
if(no_wheel)
  message(FATAL_ERROR "${wheel_python} has no wheel module (python3-wheel) to pack the wheels with")
endif()
foreach(wheel ${wheels})
  string(REPLACE ":" ";" wheel ${wheel})
  list(GET wheel 0 system)
  list(GET wheel 1 platforms)
  execute_process(COMMAND ${wheel_python} ${source}/packaging/pack_wheel.py ${OUT}/tolvaren-${version}-${system}
                          ${platforms} ${OUT} --version ${version} --summary ${summary}
                          --readme ${source}/README.md --license ${source}/LICENSE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# git dates every member with the commit's time and owns it by root; its gzip stores no time.
execute_process(COMMAND ${git} -C ${source} archive --format=tar.gz --prefix=tolvaren-${version}/
                        -o ${OUT}/tolvaren-${version}.tar.gz HEAD
                COMMAND_ERROR_IS_FATAL ANY)

file(GLOB artifacts RELATIVE ${OUT} ${OUT}/*)
list(SORT artifacts)
set(sums "")
foreach(artifact ${artifacts})
  file(SHA256 ${OUT}/${artifact} hash)
  string(APPEND sums "${hash}  ${artifact}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
message(STATUS "release ${version} in ${OUT}:\n${sums}")
