# Loaded into the library-alone configuration: any package lookup is an error,
# which proves the library needs nothing but a compiler, CMake and Ninja.
function(find_package name)
  message(FATAL_ERROR "the library alone must not need any package, yet it asked for ${name}")
endfunction()
