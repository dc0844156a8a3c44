# Strict warnings, as errors, for the project's own targets only. Third-party code is compiled
# by its own targets without them and its headers are included as system headers.
function(qm_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wconversion -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wmisleading-indentation -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast)
  # The thread sanitizer's instrumentation leaves g++ 12 seeing null pointers in the standard
  # library's inlined code that no build without it sees.
  if(QM_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -Wno-null-dereference)
  endif()
endfunction()
