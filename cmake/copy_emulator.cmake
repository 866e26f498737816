# Copies what the Flash emulator loads from its npm package folder FROM into
# TO: its script and chunks (.js), its WebAssembly (.wasm) and its licence
# files; the source maps and the package's metadata stay behind.
#   cmake -DFROM=<package> -DTO=<folder> -P copy_emulator.cmake
file(GLOB files LIST_DIRECTORIES false "${FROM}/*.js" "${FROM}/*.wasm" "${FROM}/LICENSE*")
if(NOT files)
  message(FATAL_ERROR "no emulator files in ${FROM}")
endif()
file(MAKE_DIRECTORY "${TO}")
file(COPY ${files} DESTINATION "${TO}")
