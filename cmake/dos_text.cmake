# cmake -DINPUT=FILE -DOUTPUT=FILE -P dos_text.cmake
# Copies a text with every line break as CR LF, the form that DOS and Windows programs expect
# of a text file.
file(READ "${INPUT}" content)
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${OUTPUT}" "${content}")
