# Writes a section-1 manual page from a program's --help text.
#   cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y -DOUTPUT=file.1 -P manpage.cmake
# The first line of the text that is neither a usage line nor indented becomes
# the page's NAME summary (up to a colon); the whole text is the DESCRIPTION,
# kept as the program prints it.

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" --help
                OUTPUT_VARIABLE help ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help failed (${status}): ${errors}")
endif()

# Usage lines name the program as it was started: by its name on the page.
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")

# roff: a backslash is written \e, and a line may not start with . or '.
string(REPLACE "\\" "\\e" body "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
string(REPLACE "-" "\\-" body "${body}")

set(summary "")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]" OR line MATCHES "^[Uu]sage:" OR line MATCHES "^${NAME} ")
    continue()
  endif()
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[:.]( .*)?$" "" line "${line}")
  if(NOT line STREQUAL "")
    set(summary "${line}")
    break()
  endif()
endforeach()
if(summary STREQUAL "")
  set(summary "a program of the Oskel tools")
endif()
string(REPLACE "\\" "\\e" summary "${summary}")
string(REPLACE "-" "\\-" summary "${summary}")
string(TOUPPER "${NAME}" title)

file(WRITE "${OUTPUT}" ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${body}.fi
")
