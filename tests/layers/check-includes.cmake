# The include rules of ARCHITECTURE.md, checked on the sources:
#   cmake -DQM_SOURCE_DIR=<the src folder> -P check-includes.cmake
# Lists every include that breaks a rule and fails when there is one. Only the rules that a name
# alone decides are here; the rest are kept by the libraries' links.

if(NOT DEFINED QM_SOURCE_DIR)
  message(FATAL_ERROR "Pass -DQM_SOURCE_DIR=<the src folder>.")
endif()

set(violations "")

# Every header that `folders` include and that matches `forbidden`, against a path beginning with
# '/' so that a rule can name a header's file name in any folder.
function(forbid_includes forbidden reason)
  set(found "")
  foreach(folder IN LISTS ARGN)
    # A renamed folder must not let its files go unchecked.
    if(NOT IS_DIRECTORY "${QM_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "${QM_SOURCE_DIR}/${folder} is not a folder: update the rules.")
    endif()
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
         "${QM_SOURCE_DIR}/${folder}/*.cpp" "${QM_SOURCE_DIR}/${folder}/*.hpp"
         "${QM_SOURCE_DIR}/${folder}/*.c" "${QM_SOURCE_DIR}/${folder}/*.h")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS lines)
        # The arguments of one if() are expanded before it matches, so the header's match is
        # tested in an if() of its own.
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
          continue()
        endif()
        set(header "${CMAKE_MATCH_1}")
        if("/${header}" MATCHES "${forbidden}")
          file(RELATIVE_PATH name "${QM_SOURCE_DIR}" "${source}")
          list(APPEND found "${name} includes ${header}: ${reason}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(violations ${violations} ${found} PARENT_SCOPE)
endfunction()

forbid_includes("/(imgui|SDL)[^/]*$" "the layers below the views know no toolkit and no window"
  base core document commands files text recovery)
forbid_includes("^/(core|document|commands|files|text|platform|views|main)/"
  "UTF-8 is the bottom layer, below everything else of the program" base)
forbid_includes("^/core/app_state\\.hpp$" "the platform layer does not know the application record"
  platform)

list(LENGTH violations count)
if(count GREATER 0)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${count} includes break the layers:\n  ${text}")
endif()
