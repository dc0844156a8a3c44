# qm_embed_file(TARGET FILE SYMBOL): compiles the bytes of FILE into TARGET as
#   extern const unsigned char SYMBOL[];  extern const std::size_t SYMBOL_size;
# The source is generated at build time, so a changed asset is picked up by the next build.
set(QM_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qm_embed_file target file symbol)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DQM_EMBED_IN=${abs} -DQM_EMBED_OUT=${out} -DQM_EMBED_SYMBOL=${symbol}
            -P "${QM_EMBED_SCRIPT}"
    DEPENDS "${abs}" "${QM_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QM_EMBED_IN)
  file(READ "${QM_EMBED_IN}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${QM_EMBED_OUT}"
    "// Generated from ${QM_EMBED_IN}; do not edit.\n"
    "#include <cstddef>\n\n"
    "extern const unsigned char ${QM_EMBED_SYMBOL}[];\n"
    "extern const std::size_t ${QM_EMBED_SYMBOL}_size;\n"
    "alignas(16) const unsigned char ${QM_EMBED_SYMBOL}[] = {\n  ${bytes}\n};\n"
    "const std::size_t ${QM_EMBED_SYMBOL}_size = ${size};\n")
endif()
