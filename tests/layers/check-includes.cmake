# The include rules of ARCHITECTURE.md, checked on the sources:
#   cmake -DQM_SOURCE_DIR=<the src folder> -P check-includes.cmake
# Lists every include that breaks a rule and fails when there is one: no toolkit or window header
# below the views, and no program header of a higher layer in a lower one.

cmake_policy(VERSION 3.25)

if(NOT DEFINED QM_SOURCE_DIR)
  message(FATAL_ERROR "Pass -DQM_SOURCE_DIR=<the src folder>.")
endif()

set(violations "")

# Every include in `folder`, as "<source>|<header>" with the source relative to QM_SOURCE_DIR.
function(includes_of folder out)
  # A renamed folder must not let its files go unchecked.
  if(NOT IS_DIRECTORY "${QM_SOURCE_DIR}/${folder}")
    message(FATAL_ERROR "${QM_SOURCE_DIR}/${folder} is not a folder: update the rules.")
  endif()
  set(found "")
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       "${QM_SOURCE_DIR}/${folder}/*.cpp" "${QM_SOURCE_DIR}/${folder}/*.hpp"
       "${QM_SOURCE_DIR}/${folder}/*.c" "${QM_SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${QM_SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        list(APPEND found "${name}|${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every header that `folders` include and that matches `forbidden`, against a path beginning with
# '/' so that a rule can name a header's file name in any folder.
function(forbid_includes forbidden reason)
  set(found "")
  foreach(folder IN LISTS ARGN)
    includes_of(${folder} includes)
    foreach(include IN LISTS includes)
      string(REPLACE "|" ";" parts "${include}")
      list(GET parts 0 name)
      list(GET parts 1 header)
      # The arguments of one if() are expanded before it matches, so the header's match is
      # tested in an if() of its own.
      if("/${header}" MATCHES "${forbidden}")
        list(APPEND found "${name} includes ${header}: ${reason}")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} ${found} PARENT_SCOPE)
endfunction()

# Every include of a program header ("<folder>/<name>") in `folder` that is neither in one of the
# `allowed` folders nor one of the `headers` named: a library reaches only the libraries below it,
# headers included, for a header-only include needs no link to cross a layer.
function(allow_folders folder)
  cmake_parse_arguments(arg "" "" "FOLDERS;HEADERS" ${ARGN})
  set(found "")
  includes_of(${folder} includes)
  foreach(include IN LISTS includes)
    string(REPLACE "|" ";" parts "${include}")
    list(GET parts 0 name)
    list(GET parts 1 header)
    if(NOT header MATCHES "^(${QM_FOLDERS})/")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(included IN_LIST arg_FOLDERS OR header IN_LIST arg_HEADERS)
      continue()
    endif()
    list(APPEND found "${name} includes ${header}: ${folder} may not reach ${included}")
  endforeach()
  set(violations ${violations} ${found} PARENT_SCOPE)
endfunction()

forbid_includes("/(imgui|SDL)[^/]*$" "the layers below the views know no toolkit and no window"
  base core document commands files text recovery)

# The layers from the ground up, each with what it may include of the program's folders.
set(QM_FOLDERS "base|files|text|core|document|commands|platform|recovery|views|main")
set(core_folders base files core document commands)
allow_folders(base FOLDERS base)
allow_folders(files FOLDERS base files)
allow_folders(text FOLDERS base text)
foreach(folder IN ITEMS core document commands)
  allow_folders(${folder} FOLDERS ${core_folders})
endforeach()
# Beside core, not above it: of core the platform reads two headers of plain declarations.
allow_folders(platform FOLDERS base files platform
  HEADERS core/font_choice.hpp core/system_services.hpp)
allow_folders(recovery FOLDERS ${core_folders} recovery)
allow_folders(views FOLDERS ${core_folders} text platform recovery views)
allow_folders(main FOLDERS ${core_folders} text platform recovery views main)

list(LENGTH violations count)
if(count GREATER 0)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${count} includes break the layers:\n  ${text}")
endif()
