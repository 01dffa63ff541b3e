# uWSGI installs no header. Its program prints one, and the defines that it was built with, on
# which the layout of its structures depends.
function(write_uwsgi_header path)
    find_program(UWSGI uwsgi-core REQUIRED)
    execute_process(COMMAND "${UWSGI}" --dot-h OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${UWSGI}" --cflags OUTPUT_VARIABLE flags COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "-DUWSGI_[A-Z_]+ " switches "${flags} ")
    list(TRANSFORM switches REPLACE "-D(.*) " "#define \\1\n")
    string(JOIN "" defines ${switches})
    file(WRITE "${path}.new" "${defines}${header}")
    file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
endfunction()
