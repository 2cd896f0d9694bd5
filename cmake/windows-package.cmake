# Installs icomatch.exe, LICENSE.txt and README.txt side by side, and packs
# them as icomatch-<version>-windows-x86_64.zip.
install(TARGETS icomatch RUNTIME DESTINATION .)
# The text files end their lines in CR LF, as Windows text does: older
# Notepads show lines that end in LF alone as one long line.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  DESTINATION .)

set(CPACK_PACKAGE_NAME icomatch)
set(CPACK_PACKAGE_VENDOR "The icomatch developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME icomatch-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
include(CPack)
