# The OpenSSL library that --upload loads at run time, from the one find_package(OpenSSL) found:
#   MAILSIFT_LIBSSL          its soname (libssl.so.3), the name it is loaded by
#   MAILSIFT_LIBSSL_PACKAGE  the Debian package that holds it (libssl3), which the .deb needs
#   MAILSIFT_LIBSSL_DEPENDS  that package as a dependency of the .deb, with its least version
#   MAILSIFT_DLOPEN_NEEDS_LIBDL  whether dlopen is in libdl rather than the C library
# The soname is read from the library; a static or unreadable one gives the soname of its
# major version.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" openssl_major_minor "${OPENSSL_VERSION}")
if(openssl_major_minor VERSION_GREATER_EQUAL 3.0)
  string(REGEX MATCH "^[0-9]+" openssl_major "${OPENSSL_VERSION}")
  set(MAILSIFT_LIBSSL libssl.so.${openssl_major})
  set(openssl_least ${openssl_major}.0.0)
else()
  set(MAILSIFT_LIBSSL libssl.so.${openssl_major_minor})
  set(openssl_least 1.1.1)
endif()
if(CMAKE_READELF AND OPENSSL_SSL_LIBRARY)
  execute_process(COMMAND ${CMAKE_READELF} -d ${OPENSSL_SSL_LIBRARY}
    OUTPUT_VARIABLE openssl_dynamic ERROR_QUIET RESULT_VARIABLE openssl_read)
  if(openssl_read EQUAL 0 AND openssl_dynamic MATCHES "Library soname: \\[(libssl\\.so\\.[^]]+)\\]")
    set(MAILSIFT_LIBSSL ${CMAKE_MATCH_1})
  endif()
endif()
string(REGEX REPLACE "^libssl\\.so\\." "libssl" MAILSIFT_LIBSSL_PACKAGE "${MAILSIFT_LIBSSL}")
set(MAILSIFT_LIBSSL_DEPENDS "${MAILSIFT_LIBSSL_PACKAGE} (>= ${openssl_least})")

include(CheckSymbolExists)
check_symbol_exists(dlopen dlfcn.h MAILSIFT_DLOPEN_IN_LIBC)
if(MAILSIFT_DLOPEN_IN_LIBC)
  set(MAILSIFT_DLOPEN_NEEDS_LIBDL OFF)
else()
  set(MAILSIFT_DLOPEN_NEEDS_LIBDL ON)
endif()
message(STATUS "--upload loads ${MAILSIFT_LIBSSL} (Debian package ${MAILSIFT_LIBSSL_PACKAGE})")
