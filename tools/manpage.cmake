# Writes a program's section-1 manual page, compressed as Debian installs them:
#   cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y -DGENERATOR=oskmanpage
#         -DSECTIONS=doc/man/NAME.sections -DOUTPUT=file.1.gz -P manpage.cmake
# The page is made from the program's own --help text (NAME, SYNOPSIS,
# DESCRIPTION, OPTIONS, COMMANDS, EXIT STATUS) and the sections file (what
# a help text does not hold: ENVIRONMENT, FILES, EXAMPLES, SEE ALSO).

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" --help
                OUTPUT_VARIABLE help ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help failed (${status}): ${errors}")
endif()
# Usage lines name the program as it was started: by its name on the page.
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")

get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(helpfile "${dir}/${NAME}.help")
set(page "${dir}/${NAME}.1")
file(WRITE "${helpfile}" "${help}")
execute_process(COMMAND "${GENERATOR}" "${NAME}" "${VERSION}" "${helpfile}" "${SECTIONS}" "${page}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing the manual page of ${NAME} failed (${status})")
endif()
# gzip -9n: no name or time in the file, the same bytes in every build.
execute_process(COMMAND gzip -9n -f "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compressing ${page} failed (${status})")
endif()
