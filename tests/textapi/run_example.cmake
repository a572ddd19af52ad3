# Runs the example host over two samples and a missing file: the samples'
# text as swftext prints it, a message for the missing one, exit status 1.
execute_process(
  COMMAND ${PROGRAM} ${SAMPLES}/brochure.swf ${SAMPLES}/html_links.swf
          ${SAMPLES}/missing.swf
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${GOLDEN}/brochure.txt brochure)
file(READ ${GOLDEN}/html_links.txt links)
if(NOT out STREQUAL "${brochure}${links}")
  message(FATAL_ERROR "read_text printed:\n${out}")
endif()
if(NOT rc EQUAL 1 OR NOT err MATCHES "missing.swf: No such file")
  message(FATAL_ERROR "read_text exited ${rc}: ${err}")
endif()
