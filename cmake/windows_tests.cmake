# The unit tests of the Windows build: GoogleTest is built for MinGW-w64 from Debian's sources
# (package googletest, /usr/src/googletest), and mailsift_tests.exe holds the tests that hold
# on every system and those of the Win32 platform files.

# A reader that holds a file open with a given share mode, for the tests of files that other
# programs hold (tests/windows/held_destinations.py).
enable_language(C)
add_executable(hold_file tests/windows/hold_file.c)
target_link_options(hold_file PRIVATE -static)

set(MAILSIFT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
if(NOT EXISTS ${MAILSIFT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(STATUS "No GoogleTest sources in ${MAILSIFT_GOOGLETEST_SOURCE}: no mailsift_tests.exe "
                 "(apt-get install googletest)")
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${MAILSIFT_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
add_executable(mailsift_tests
  ${MAILSIFT_UNIT_TESTS}
  src/platform/dos_files_win32_test.cc
  src/platform/console_win32_test.cc
)
target_include_directories(mailsift_tests PRIVATE tests)
target_link_libraries(mailsift_tests PRIVATE mailsift_core GTest::gtest GTest::gtest_main)
target_link_options(mailsift_tests PRIVATE -static)

