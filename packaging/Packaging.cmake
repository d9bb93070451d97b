# The Debian package: `bash scripts/package.sh` configures a build with Debian's hardening
# flags and runs CPack's DEB generator on it. Included from the top CMakeLists.

include(GNUInstallDirs)

# Manual pages are shipped gzipped (-n: no name or time stamp, so the file is reproducible).
find_program(QF_GZIP gzip REQUIRED)
set(QF_MAN_OUT ${CMAKE_BINARY_DIR}/man)
set(QF_MAN_PAGES)
foreach(lang en ru)
  if(lang STREQUAL "en")
    set(src ${CMAKE_SOURCE_DIR}/doc/man/quillfence.1)
    set(dest ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(src ${CMAKE_SOURCE_DIR}/doc/man/${lang}/quillfence.1)
    set(dest ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
  endif()
  set(out ${QF_MAN_OUT}/${lang}/quillfence.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QF_MAN_OUT}/${lang}
    COMMAND ${QF_GZIP} -9nc ${src} > ${out}
    DEPENDS ${src} VERBATIM)
  list(APPEND QF_MAN_PAGES ${out})
  install(FILES ${out} DESTINATION ${dest})
endforeach()

# The Debian changelog and copyright, in the places Debian policy names.
set(QF_CHANGELOG_OUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QF_CHANGELOG_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${QF_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${QF_CHANGELOG_OUT}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(quillfence_docs ALL DEPENDS ${QF_MAN_PAGES} ${QF_CHANGELOG_OUT})
install(FILES ${QF_CHANGELOG_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfence)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfence)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillfence")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "QuillFENCE developers <quillfence@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop spam filter for POP3 and IMAP mailboxes")
set(CPACK_PACKAGE_DESCRIPTION
"QuillFENCE sits in the system tray and, on a timer or on demand, reads the
headers of the mail waiting in each POP3 or IMAP mailbox (plain, TLS or
STARTTLS). It judges every message by black and white sender lists, the
user's rules, a list of spam servers' addresses and subject signs, and in
the filtering modes deletes spam on the server. A statistics window lets the
user review the verdicts and teach the lists. The interface is in Russian.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)              # quillfence_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillfence.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)               # dpkg-shlibdeps finds the libraries
# Qt loads its platform plugins at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
