# What a part of the build (the tests, the benchmarks) does without the
# library (or tool) it needs: with its option at AUTO it is left out, and the
# configuration says so; with ON the configuration stops, naming the
# library and the Debian packages that hold it.
function(velt_library_missing option library part packages)
  if("${${option}}" STREQUAL "AUTO")
    message(STATUS "${library} not found: ${part} are not built (${option}=AUTO)")
  else()
    message(FATAL_ERROR
      "${library} not found, and ${part} need it (${option}=${${option}}). Install it "
      "(Debian and Ubuntu: apt-get install ${packages}), or configure with "
      "-D${option}=AUTO to build velt without ${part}.")
  endif()
endfunction()
