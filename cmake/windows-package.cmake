# Installs icomatch.exe, LICENSE.txt and README.txt side by side, and packs
# them as icomatch-<version>-windows-x86_64.zip.
install(TARGETS icomatch RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows-readme.txt DESTINATION . RENAME README.txt)

set(CPACK_PACKAGE_NAME icomatch)
set(CPACK_PACKAGE_VENDOR "The icomatch developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME icomatch-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
include(CPack)
