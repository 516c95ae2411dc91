# Cases for the manual's image check and the PDF renderer, run by CTest:
#   cmake -DCHECK=checkimages.cmake -DMDTOPDF=oskmdtopdf -DFIXTURES=DIR -DWORK=DIR -P manualimages_test.cmake
cmake_minimum_required(VERSION 3.20)
set(failures "")
# expect(CONDITION TEXT): CONDITION is the text of an if() condition.
macro(expect condition text)
  cmake_language(EVAL CODE "if(${condition})\nset(holds TRUE)\nelse()\nset(holds FALSE)\nendif()")
  if(NOT holds)
    list(APPEND failures "${text}")
  endif()
endmacro()

# name | fixture | exit status 0? | names the output must list | names it must not list
set(cases
  "complete|complete.md|YES||present.png"
  "missing|missing.md|NO|absent.png,sub/also-absent.png,third-absent.png|present.png,in-span.png,in-code.png,in-fence.png"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 fixture)
  list(GET fields 2 passes)
  list(GET fields 3 listed)
  list(GET fields 4 unlisted)
  execute_process(COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${FIXTURES}/${fixture} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(passes)
    expect("status EQUAL 0" "${name}: the check failed: ${said}")
  else()
    expect("NOT status EQUAL 0" "${name}: the check passed: ${said}")
  endif()
  string(REPLACE "," ";" listed "${listed}")
  foreach(image IN LISTS listed)
    string(FIND "${said}" ": ${image}\n" at)
    expect("NOT at EQUAL -1" "${name}: ${image} is not listed as missing: ${said}")
  endforeach()
  string(REPLACE "," ";" unlisted "${unlisted}")
  foreach(image IN LISTS unlisted)
    string(FIND "${said}" "${image}" at)
    expect("at EQUAL -1" "${name}: ${image} is listed: ${said}")
  endforeach()
endforeach()

# The renderer: a page with an image gives a PDF with a lossless image
# object; a page naming a missing image fails and leaves no PDF.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${MDTOPDF} ${FIXTURES}/complete.md ${WORK}/complete.pdf
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect("status EQUAL 0" "oskmdtopdf complete.md failed (${status}): ${out}${err}")
if(EXISTS "${WORK}/complete.pdf")
  file(STRINGS "${WORK}/complete.pdf" images REGEX "/Subtype /Image")
  list(LENGTH images count)
  expect("count GREATER 0" "complete.pdf holds no image object")
  # JPEG would blur the text of the screenshots.
  file(STRINGS "${WORK}/complete.pdf" jpeg REGEX "DCTDecode")
  expect("\"${jpeg}\" STREQUAL \"\"" "complete.pdf stores an image as JPEG")
else()
  list(APPEND failures "oskmdtopdf wrote no complete.pdf")
endif()
execute_process(COMMAND ${MDTOPDF} ${FIXTURES}/missing.md ${WORK}/missing.pdf
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect("NOT status EQUAL 0" "oskmdtopdf missing.md succeeded")
string(FIND "${err}" "absent.png" at)
expect("NOT at EQUAL -1" "oskmdtopdf did not name absent.png: ${err}")
expect("NOT EXISTS \"${WORK}/missing.pdf\"" "oskmdtopdf left missing.pdf behind")

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "manual image cases failed:\n  ${listed}")
endif()
message(STATUS "manual image cases: all passed")
