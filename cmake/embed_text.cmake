# Writes a header that holds a text file as a C++ string constant:
#   cmake -DINPUT=a.js -DOUTPUT=a.h -DNAME=kScript [-DNAMESPACE=ns] -P embed_text.cmake
# (several files: INPUT and NAME as ;-separated lists of the same length).
# The text becomes a UTF-8 raw string (u8R"..."), so its bytes reach the
# program unchanged whatever the compiler's execution character set.
set(delimiter "wgs_embed")
list(LENGTH INPUT count)
math(EXPR last "${count} - 1")
set(body "// Made by cmake/embed_text.cmake at build time; edit the files it names.\n#pragma once\n\n")
if(NAMESPACE)
  string(APPEND body "namespace ${NAMESPACE} {\n\n")
endif()
foreach(i RANGE ${last})
  list(GET INPUT ${i} file)
  list(GET NAME ${i} name)
  file(READ "${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's closing mark )${delimiter}\"")
  endif()
  get_filename_component(base "${file}" NAME)
  string(APPEND body "// ${base}\ninline constexpr const char* ${name} = u8R\"${delimiter}(${text})${delimiter}\";\n\n")
endforeach()
if(NAMESPACE)
  string(APPEND body "}  // namespace ${NAMESPACE}\n")
endif()
# Only a changed header is written again, so that nothing rebuilds needlessly.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
