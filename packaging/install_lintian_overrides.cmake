# Run by CPack alone (CPACK_INSTALL_SCRIPTS): lintian's overrides belong in the
# Debian package, not in an install from the source tree.
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
  RENAME icomatch
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
