# Renders the manual page IN as plain text into OUT, for Windows: ASCII,
# which any console shows and any search finds, with no word broken across
# lines (the man macros' HY register), and each line ended by CR LF, as
# Windows' own text files are. -c -b -u -o leave out overstrikes and
# escapes; ASCII has no middle dot, so the product a.x is written a*x.
file(WRITE ${OUT}.tmac ".char \\(pc *\n")
execute_process(COMMAND ${GROFF} -man -Tascii -rHY=0 -P-c -P-b -P-u -P-o ${OUT}.tmac ${IN}
    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
file(REMOVE ${OUT}.tmac)
