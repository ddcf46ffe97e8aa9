# Renders the manual page IN as plain UTF-8 text into OUT.
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u -P-o ${IN}
    OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
