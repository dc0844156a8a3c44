# The libraries of the Windows build, cross-compiled with cmake/toolchains/mingw-w64-x86_64.cmake:
# SDL2, ICU and GoogleTest built statically from Debian's sources by
# scripts/build-windows-deps.sh into a cache outside the clone (the first configure builds them,
# which takes several minutes; later ones find them at once), and nlohmann-json's headers staged
# from this machine. They are presented under the names the Linux build finds them by
# (PkgConfig::SDL2, ICU::uc, nlohmann_json::nlohmann_json, GTest::gtest), so that the libraries'
# own CMake code is the same on both systems.
#
# QM_WINDOWS_DEPS_PREFIXES (CMake or environment) may list prefixes that hold the three libraries
# already, instead of the script's.
if(NOT QM_WINDOWS_DEPS_PREFIXES AND DEFINED ENV{QM_WINDOWS_DEPS_PREFIXES})
  set(QM_WINDOWS_DEPS_PREFIXES "$ENV{QM_WINDOWS_DEPS_PREFIXES}")
endif()
if(NOT QM_WINDOWS_DEPS_PREFIXES)
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-windows-deps.sh"
    OUTPUT_VARIABLE built OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE build_result)
  if(NOT build_result EQUAL 0)
    message(FATAL_ERROR "The Windows libraries could not be built (see the message above).")
  endif()
  string(REGEX REPLACE ".*\n" "" QM_WINDOWS_DEPS_PREFIXES "${built}")
endif()
message(STATUS "Windows libraries: ${QM_WINDOWS_DEPS_PREFIXES}")
# New prefixes (another version, other options) are searched afresh, not through the paths that
# an earlier configure found and cached.
if(NOT "${QM_WINDOWS_DEPS_FOUND_IN}" STREQUAL "${QM_WINDOWS_DEPS_PREFIXES}")
  get_cmake_property(qm_cached CACHE_VARIABLES)
  foreach(qm_variable IN LISTS qm_cached)
    if(qm_variable MATCHES "^(ICU_.*|SDL2_DIR|GTest_DIR)$")
      unset(${qm_variable} CACHE)
    endif()
  endforeach()
endif()
set(QM_WINDOWS_DEPS_FOUND_IN "${QM_WINDOWS_DEPS_PREFIXES}" CACHE INTERNAL "Prefixes of the Windows libraries found")
# The toolchain searches its sysroot only; the prefixes become roots of their own.
list(APPEND CMAKE_FIND_ROOT_PATH ${QM_WINDOWS_DEPS_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${QM_WINDOWS_DEPS_PREFIXES})

# SDL2 from its own package configuration, which knows the system libraries a static SDL2 needs.
# SDL2::SDL2main is there for the executable: its WinMain hands SDL_main the command line in
# UTF-8, from the wide one.
find_package(SDL2 2.26 REQUIRED CONFIG COMPONENTS SDL2-static SDL2main)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)

# ICU, static: its headers declare every function dllimport unless told the library is static,
# and the archives must come in dependency order on the link line.
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data)
set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)

# nlohmann-json is header-only. Debian's package configuration puts /usr/include on the include
# path, where this machine's C library headers would shadow MinGW's: its headers alone are copied
# into the build tree.
set(qm_json_dir /usr/include/nlohmann)
if(NOT EXISTS "${qm_json_dir}/json.hpp")
  message(FATAL_ERROR "${qm_json_dir}/json.hpp is missing; scripts/install-windows-deps.sh installs nlohmann-json3-dev.")
endif()
# The version macros moved from json.hpp to detail/abi_macros.hpp in 3.11.
file(STRINGS "${qm_json_dir}/json.hpp" qm_json_version REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
if(EXISTS "${qm_json_dir}/detail/abi_macros.hpp")
  file(STRINGS "${qm_json_dir}/detail/abi_macros.hpp" qm_json_version REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
endif()
string(REGEX REPLACE ".*MAJOR +([0-9]+).*MINOR +([0-9]+).*" "\\1.\\2" qm_json_version "${qm_json_version}")
if(NOT qm_json_version MATCHES "^[0-9]+\\.[0-9]+$" OR qm_json_version VERSION_LESS 3.10)
  message(FATAL_ERROR "nlohmann-json 3.10 or later is needed; ${qm_json_dir} holds '${qm_json_version}'.")
endif()
set(qm_json_include "${CMAKE_BINARY_DIR}/staged/nlohmann-json/include")
file(COPY "${qm_json_dir}" DESTINATION "${qm_json_include}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${qm_json_include}")

# The test executables are listed by running them, under Wine, when ctest starts rather than when
# they are linked: the build needs no Wine prefix, only the test run does.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
