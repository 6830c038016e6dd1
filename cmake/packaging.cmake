# Release files, made by CPack from the install rules: a Debian package of the Linux build and
# a zip of the Windows build (`make dist`).
set(CPACK_PACKAGE_NAME mailsift)
set(CPACK_PACKAGE_VENDOR "the mailsift developers")
set(CPACK_PACKAGE_CONTACT "${MAILSIFT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "splits Shift-JIS mailbox files by header patterns")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME mailsift-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The first Debian revision of this version: the package of an upstream release, whose
  # changelog is changelog.Debian.gz.
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${MAILSIFT_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libssl is loaded at run time, not linked: dpkg-shlibdeps does not see it, so the package
  # names it itself.
  if(MAILSIFT_NET_LINKS AND MAILSIFT_LIBSSL_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${MAILSIFT_LIBSSL_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Splits mailbox files in Shift-JIS, whose mails are separated by a line of\n one delimiter character, into destination files chosen by the header\n patterns of an INI file.")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
