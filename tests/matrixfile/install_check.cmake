# Runs the matrix library's install step into a staging directory and checks that it created
# every directory MATRIX_DIR names. Arguments: -DINSTALL_SCRIPT=... -DSTAGE=... -DMATRIX_DIR=...
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}" ${CMAKE_COMMAND} -P "${INSTALL_SCRIPT}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install step failed: ${status}")
endif()
string(REPLACE ":" ";" dirs "${MATRIX_DIR}")
foreach(dir IN LISTS dirs)
  if(NOT dir STREQUAL "" AND NOT IS_DIRECTORY "${STAGE}${dir}")
    message(FATAL_ERROR "install did not create ${STAGE}${dir}")
  endif()
endforeach()
file(REMOVE_RECURSE "${STAGE}")
