# Dear ImGui 1.92.2b with its SDL2 and OpenGL 3 backends, compiled from Debian's source package
# with the project's own configuration header. QM_IMGUI_DIR (CMake or environment) may name an
# already unpacked Dear ImGui 1.92.x source instead of the fetched one.
if(NOT QM_IMGUI_DIR AND DEFINED ENV{QM_IMGUI_DIR})
  set(QM_IMGUI_DIR "$ENV{QM_IMGUI_DIR}")
endif()
# A source fetched by an earlier configure and removed since (the cache folder deleted) is fetched
# again rather than reported missing.
if(QM_IMGUI_DIR AND NOT EXISTS "${QM_IMGUI_DIR}/imgui.h")
  string(FIND "${QM_IMGUI_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/.cache/" fetched_at)
  if(fetched_at EQUAL 0)
    unset(QM_IMGUI_DIR CACHE)
    unset(QM_IMGUI_DIR)
  endif()
endif()
if(NOT QM_IMGUI_DIR)
  execute_process(
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-imgui.sh" "${CMAKE_CURRENT_SOURCE_DIR}/.cache"
    OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Dear ImGui could not be fetched (see the message above). "
                        "Fix the download, or pass -DQM_IMGUI_DIR=/path/to/imgui-1.92.x.")
  endif()
  string(REGEX REPLACE ".*\n" "" fetched "${fetched}")
  set(QM_IMGUI_DIR "${fetched}" CACHE PATH "Unpacked Dear ImGui 1.92.x source" FORCE)
endif()
if(NOT EXISTS "${QM_IMGUI_DIR}/imgui.h" OR NOT EXISTS "${QM_IMGUI_DIR}/backends/imgui_impl_sdl2.cpp")
  message(FATAL_ERROR "QM_IMGUI_DIR=${QM_IMGUI_DIR} does not hold a Dear ImGui source with its backends.")
endif()
file(STRINGS "${QM_IMGUI_DIR}/imgui.h" imgui_version_line REGEX "^#define IMGUI_VERSION +\"")
if(NOT imgui_version_line MATCHES "\"1\\.92")
  message(FATAL_ERROR "QM_IMGUI_DIR holds ${imgui_version_line}; Dear ImGui 1.92.x is needed.")
endif()
message(STATUS "Dear ImGui: ${QM_IMGUI_DIR}")

add_library(imgui STATIC
  "${QM_IMGUI_DIR}/imgui.cpp"
  "${QM_IMGUI_DIR}/imgui_draw.cpp"
  "${QM_IMGUI_DIR}/imgui_tables.cpp"
  "${QM_IMGUI_DIR}/imgui_widgets.cpp")
target_include_directories(imgui SYSTEM PUBLIC
  "${QM_IMGUI_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/src/imconfig")
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="quillmere_imconfig.h")
if(QM_TOOLKIT_ASSERTS)
  target_compile_definitions(imgui PUBLIC QM_TOOLKIT_ASSERTS)
endif()
target_compile_options(imgui PRIVATE -w)

add_library(imgui_backends STATIC
  "${QM_IMGUI_DIR}/backends/imgui_impl_sdl2.cpp"
  "${QM_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp")
target_include_directories(imgui_backends SYSTEM PUBLIC "${QM_IMGUI_DIR}/backends")
target_link_libraries(imgui_backends PUBLIC imgui PkgConfig::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(imgui_backends PRIVATE -w)
