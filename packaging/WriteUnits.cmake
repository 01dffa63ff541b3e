# Writes the systemd units below ${root}, for programs that will lie in ${prefix}/bin.

function(write_unit program description)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/unit.service.in"
                   "${root}/lib/systemd/system/${program}.service" @ONLY NO_SOURCE_PERMISSIONS)
endfunction()

write_unit(zelvan-monitor-api "ZELVAN.Monitor API service")
write_unit(zelvan-monitor-nova-listener "Monitor Nova events listener")
write_unit(zelvan-monitor-zelvan-listener "Monitor Zelvan events listener")
