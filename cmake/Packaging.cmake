# Man pages and the Debian package.

# Every program has its man page. A page names the installation's matrix directory as a default
# installation has it, so that it reads right in the source tree; the installed page names the
# directory this build was configured with.
set(_default_matrix_dir /usr/local/share/seqtally/matrices)
foreach(page IN LISTS SEQTALLY_PROGRAMS)
  set(_source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  if(NOT EXISTS ${_source})
    message(FATAL_ERROR "the program ${page} has no man page ${_source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
  file(READ ${_source} _text)
  string(REPLACE "${_default_matrix_dir}" "${MATRIX_DIR}" _text "${_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/man/${page}.1 "${_text}")
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash-completion loads a completion by the name of the command being completed: one copy of
# the file under each program's name.
foreach(program IN LISTS SEQTALLY_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/seqtally-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

set(CPACK_PACKAGE_NAME seqtally)
set(CPACK_PACKAGE_VENDOR "seqtally developers")
set(CPACK_PACKAGE_CONTACT "seqtally developers <seqtally@localhost>")
set(CPACK_PACKAGE_VERSION "${SEQTALLY_VERSION_TEXT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "train and inspect transition-matrix files of gene-prediction models, and find genes with them")
set(CPACK_PACKAGE_DESCRIPTION
    "seqtally trains Markov-chain models of coding and non-coding DNA from FASTA files;\ntallyshow and tallyhead print what a transition-matrix file holds; tallyprep makes\nthe training files from an annotated or a bare genome; tallyeval measures how well\na model separates coding from non-coding DNA and chooses the order by cross-validation;\ntallyscan scores a genome in six frames for genome browsers and frame plots;\ntallyfind finds the protein-coding genes of a prokaryotic genome.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# libtirpc3, the decompression library, zlib (tallyscan's bigWig blocks) and the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
