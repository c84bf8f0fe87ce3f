# cmake -DINPUT=FILE -DOUTPUT=FILE -P dos_text.cmake
# Copies a text with every line break as CR LF, the form that DOS and Windows programs expect
# of a text file, and in ASCII: a DOS viewer reads bytes above 0x7F in its own code page, where
# UTF-8 shows as two or three wrong characters. The typographic characters a text may use
# become their ASCII forms; any other character outside ASCII stops the build.
file(READ "${INPUT}" content)
string(REPLACE "\r\n" "\n" content "${content}")
foreach(pair "−:-" "–:-" "—:--" "‘:'" "’:'" "“:\"" "”:\"" "…:..." "×:x" "≤:<=" "≥:>=" "→:->" " : ")
  string(REGEX MATCH "^(.+):(.*)$" found "${pair}")
  string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" content "${content}")
endforeach()
string(REGEX MATCH "[^\t\n -~][^\n]*" other "${content}")
if(other)
  message(FATAL_ERROR "${INPUT}: a character that DOS text cannot hold, at: ${other}")
endif()
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${OUTPUT}" "${content}")
