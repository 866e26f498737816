# Writes the resource script that carries the Flash emulator inside the exe:
# every file of its npm package folder FROM that a page loads (its scripts,
# .js, and its WebAssembly, .wasm) as a resource of the type WGSEMULATOR
# numbered from 2, the index of their names (resource 1 of that type, a line
# "<number> <name>" for each, the name as the package spells it) written
# beside RC, and the package's licences as WGSLICENSE resources, which the
# program never serves. Source maps and the package's metadata stay out.
# (Resources are numbered, not named: a quoted name would run into the
# file name before it, as the resource compiler joins adjacent strings.)
#   cmake -DFROM=<package> -DRC=<file.rc> -P embed_emulator.cmake
file(GLOB files LIST_DIRECTORIES false "${FROM}/*.js" "${FROM}/*.wasm")
file(GLOB licences LIST_DIRECTORIES false "${FROM}/LICENSE*")
if(NOT files)
  message(FATAL_ERROR "no emulator files in ${FROM}")
endif()
list(SORT files)
list(SORT licences)
get_filename_component(folder "${RC}" DIRECTORY)
set(index "${folder}/emulator_index.txt")
set(names "")
set(number 2)
set(script "// Made by cmake/embed_emulator.cmake from the emulator's package.\nLANGUAGE 0, 0\n")
string(APPEND script "1 WGSEMULATOR \"${index}\"\n")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  if(NOT name MATCHES "^[A-Za-z0-9_-][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "an emulator file whose name the program would not serve: ${name}")
  endif()
  string(APPEND names "${number} ${name}\n")
  string(APPEND script "${number} WGSEMULATOR \"${file}\"\n")
  math(EXPR number "${number} + 1")
endforeach()
set(number 1)
foreach(file IN LISTS licences)
  string(APPEND script "${number} WGSLICENSE \"${file}\"\n")
  math(EXPR number "${number} + 1")
endforeach()
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${index}.new" "${names}")
file(WRITE "${RC}.new" "${script}")
# Rewritten only when changed, so that the exe is not linked again for nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${index}.new" "${index}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${RC}.new" "${RC}")
file(REMOVE "${index}.new" "${RC}.new")
