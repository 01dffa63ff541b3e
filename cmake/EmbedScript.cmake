# Writes HEADER, which holds the text of the script SOURCE as the std::string_view NAME in
# NAMESPACE. The comment lines at the top of SOURCE are left out, so that they can say what the
# script is without being sent. Editing SOURCE makes the build configure again, and so rebuild
# what includes HEADER.
function(embed_script source header namespace name)
    file(READ "${source}" text)
    string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
    if(text MATCHES "\\)script\"")
        message(FATAL_ERROR "${source} may not hold )script\", which would end the raw string.")
    endif()
    file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
    file(WRITE "${header}.new"
         "#pragma once\n\n// Made by the build from ${shown}.\n\n#include <string_view>\n\n"
         "namespace ${namespace} {\n\n"
         "inline constexpr std::string_view ${name} = R\"script(${text})script\";\n\n"
         "}  // namespace ${namespace}\n")
    file(COPY_FILE "${header}.new" "${header}" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
