# GoogleTest for the tests: the library installed for the target (Debian's
# libgtest-dev on a native build) when CMake finds one; otherwise, or when
# ICOMATCH_GTEST_FROM_SOURCE asks for it, built here with the project's own
# compiler from the sources that Debian's googletest package installs. A cross
# build finds no library in its sysroot, and the host's cannot be linked.
option(ICOMATCH_GTEST_FROM_SOURCE "Build GoogleTest from its sources, not the installed library" OFF)
set(ICOMATCH_GTEST_SOURCE_DIR /usr/src/googletest/googletest
  CACHE PATH "GoogleTest's sources, for a build from source")

if(NOT ICOMATCH_GTEST_FROM_SOURCE)
  find_package(GTest)
endif()
if(NOT GTest_FOUND)
  if(NOT EXISTS ${ICOMATCH_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest: no library for this target and no sources in "
      "${ICOMATCH_GTEST_SOURCE_DIR} (Debian: apt-get install googletest)")
  endif()
  message(STATUS "GoogleTest: built from ${ICOMATCH_GTEST_SOURCE_DIR}")
  # Its code is not ours to keep free of our warnings: it gets its own flags,
  # and -Werror stays off it.
  get_directory_property(icomatch_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${ICOMATCH_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${icomatch_saved_options}")
endif()
