# Turns a text file into a C++ header that holds it as one string constant, in pieces of raw
# string literal (some compilers limit the length of a single literal).
# Run as: cmake -DINPUT=<file> -DOUTPUT=<header> -DSYMBOL=<name> -P EmbedText.cmake
file(READ "${INPUT}" content)
string(LENGTH "${content}" length)
get_filename_component(source_name "${INPUT}" NAME)
set(text "// Made from ${source_name} when building; edit that file, not this one.\n")
string(APPEND text "#pragma once\n\ninline constexpr const char ${SYMBOL}[] =\n")
set(position 0)
while(position LESS length)
  string(SUBSTRING "${content}" ${position} 4000 piece)
  string(APPEND text "    R\"embedded(${piece})embedded\"\n")
  math(EXPR position "${position} + 4000")
endwhile()
string(APPEND text "    \"\";\n")
file(WRITE "${OUTPUT}" "${text}")
