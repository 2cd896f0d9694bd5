# Run by CPack once the files are in place, before it packs them: every
# directory of the package is rwxr-xr-x, whatever the umask of the one who
# builds it (with 077, /usr/share/doc/icomatch would otherwise be installed
# unreadable to every user but root). The files' own modes are set by install.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
