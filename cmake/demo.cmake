# A 55-byte header of '#' and a 245-byte body of 'A': the tool reports FILESIZE=300 and
# CHECKSUM=$3e35, and the file ends in the bytes 35 3e.
string(REPEAT "#" 55 header)
string(REPEAT "A" 245 body)
file(WRITE "${FILE}" "${header}${body}")
message(STATUS "demo file: ${FILE}")
execute_process(COMMAND "${TOOL}" "${FILE}" RESULT_VARIABLE status)
file(SIZE "${FILE}" stamped)
file(READ "${FILE}" trailer OFFSET 300 HEX)
message(STATUS "exit status ${status}; the file is now ${stamped} bytes, ending in ${trailer}")
