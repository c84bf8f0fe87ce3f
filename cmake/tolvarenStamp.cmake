# tolvaren_stamp(TARGET <target>)
#   Stamps the file of <target>, an executable or a shared or module library of this build, as a
#   POST_BUILD step: once each time the file is linked anew, never on a build that did not link.
#
# tolvaren_stamp(TARGET <target> BINARY <file>)
#   Writes the binary image of <target>, an ELF that a firmware's build links, to BINARY
#   (relative paths from the current binary folder) with the toolchain's objcopy
#   (CMAKE_OBJCOPY, objcopy -O binary) after each link, and stamps the image, not the ELF: the
#   image is what reaches the device, and objcopy would drop a trailer appended to the ELF. All
#   or nothing, as INPUT and OUTPUT are: the image is written and stamped under a name of its
#   own and renamed to BINARY only once the stamp has landed, and a failed step also fails the
#   link, so that the next build links and writes it again.
#
# tolvaren_stamp(INPUT <file> OUTPUT <file>)
#   A rule that copies INPUT (relative paths from the current source folder) to OUTPUT (from the
#   current binary folder) and stamps the copy. It reruns only when INPUT changes, and never
#   writes INPUT. The copy is stamped under a name of its own and renamed to OUTPUT only once the
#   stamp has landed: a failed run leaves no unstamped OUTPUT that a later build would take as
#   up to date, and OUTPUT is never stamped twice. Make a target depend on OUTPUT, as with any
#   custom command.
#
# Nothing marks a file as stamped: a rule that stamps a file in place, where the file is its own
# input, stamps it again on every build that runs the rule. Both forms avoid that.

function(tolvaren_stamp)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;BINARY;INPUT;OUTPUT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvaren_stamp: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "tolvaren_stamp: ${arg_KEYWORDS_MISSING_VALUES} needs a value")
  endif()
  if(DEFINED arg_BINARY AND NOT DEFINED arg_TARGET)
    message(FATAL_ERROR "tolvaren_stamp: BINARY goes with TARGET, the ELF it is made from")
  endif()
  if(DEFINED arg_TARGET AND (DEFINED arg_INPUT OR DEFINED arg_OUTPUT))
    message(FATAL_ERROR "tolvaren_stamp: give either TARGET, or INPUT and OUTPUT, not both")
  endif()

  if(DEFINED arg_TARGET)
    if(NOT TARGET ${arg_TARGET})
      message(FATAL_ERROR "tolvaren_stamp: there is no target named ${arg_TARGET}")
    endif()
    get_target_property(type ${arg_TARGET} TYPE)
    get_target_property(imported ${arg_TARGET} IMPORTED)
    if(imported OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      message(FATAL_ERROR "tolvaren_stamp: ${arg_TARGET} is not an executable or a shared or "
                          "module library linked by this build")
    endif()
    if(DEFINED arg_BINARY)
      if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "tolvaren_stamp: BINARY needs the toolchain's objcopy, and CMAKE_OBJCOPY "
                            "is not set: give it in the toolchain file")
      endif()
      get_filename_component(binary "${arg_BINARY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
      add_custom_command(TARGET ${arg_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rm -f "${binary}"
        COMMAND ${CMAKE_OBJCOPY} -O binary "$<TARGET_FILE:${arg_TARGET}>" "${binary}.stamping"
        COMMAND tolvaren::tolvaren "${binary}.stamping"
        COMMAND ${CMAKE_COMMAND} -E rename "${binary}.stamping" "${binary}"
        BYPRODUCTS "${binary}"
        COMMENT "Stamping ${arg_BINARY}, the binary image of ${arg_TARGET}"
        VERBATIM)
    else()
      add_custom_command(TARGET ${arg_TARGET} POST_BUILD
        COMMAND tolvaren::tolvaren "$<TARGET_FILE:${arg_TARGET}>"
        COMMENT "Stamping ${arg_TARGET}"
        VERBATIM)
    endif()
  elseif(DEFINED arg_INPUT OR DEFINED arg_OUTPUT)
    if(NOT DEFINED arg_INPUT OR NOT DEFINED arg_OUTPUT)
      message(FATAL_ERROR "tolvaren_stamp: INPUT and OUTPUT go together; one of them is missing")
    endif()
    get_filename_component(input "${arg_INPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    if(input STREQUAL output)
      message(FATAL_ERROR "tolvaren_stamp: INPUT and OUTPUT are one file, ${input}, which would "
                          "be stamped again on every build")
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E copy "${input}" "${output}.stamping"
      COMMAND tolvaren::tolvaren "${output}.stamping"
      COMMAND ${CMAKE_COMMAND} -E rename "${output}.stamping" "${output}"
      DEPENDS "${input}"
      COMMENT "Stamping ${arg_OUTPUT}"
      VERBATIM)
  else()
    message(FATAL_ERROR "tolvaren_stamp: give TARGET <target>, or INPUT <file> and OUTPUT <file>")
  endif()
endfunction()
