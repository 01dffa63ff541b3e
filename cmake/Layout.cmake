# The build folder is laid out like an installation, and either can be moved: every file finds the
# libraries relative to itself.

# Builds a target into DIRECTORY of the build folder and installs it there.
function(place_target target directory)
    file(RELATIVE_PATH to_libraries "/${directory}" "/lib")
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${directory}"
        LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${directory}"
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "$ORIGIN/${to_libraries}")
    install(TARGETS ${target} DESTINATION "${directory}")
endfunction()

# A shared object that is loaded at run time, as DIRECTORY/NAME.so.
function(add_module name directory library)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_libraries(${name} PRIVATE ${library})
    place_target(${name} "${directory}")
endfunction()

# Copies the files that match PATTERN into DIRECTORY of the build folder and installs them there.
function(place_files pattern directory)
    file(GLOB files CONFIGURE_DEPENDS "${pattern}")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/${directory}")
    foreach(file IN LISTS files)
        configure_file("${file}" "${PROJECT_BINARY_DIR}/${directory}" COPYONLY)
    endforeach()
    install(FILES ${files} DESTINATION "${directory}")
endfunction()
