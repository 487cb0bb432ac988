# Installation layout and packages.
#   Linux:   cmake --build build --target package   → build/orvella_<version>_<arch>.deb
#   Windows: packaging/windows/orvella.iss (Inno Setup) on an installed tree.
include(GNUInstallDirs)
# Debian names the documentation folder after the package, in lower case.
set(ORVELLA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvella)
# The package installs under /usr whatever the build's own install prefix; the
# unit names its paths as they will be on the installed system.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(ORVELLA_PACKAGE_BINDIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
set(ORVELLA_FULL_DOC_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/orvella)

set(ORVELLA_VENDOR "Kestrav Teknoloji" CACHE STRING "Maker of the program (about dialog, packages)")
set(ORVELLA_MAKER_EMAIL "destek@kestravteknoloji.com" CACHE STRING "Maker's support e-mail address")
set(ORVELLA_WEB_ADDRESS "https://www.kestravteknoloji.com" CACHE STRING "Maker's web address")
set(ORVELLA_MAKER_TELEPHONE "0850 000 00 00" CACHE STRING "Maker's support telephone, national form (about dialog, WhatsApp link)")
set(ORVELLA_MAKER_COUNTRY_CODE "90" CACHE STRING "Country calling code of the support telephone, digits only")
set(ORVELLA_UPDATE_HOST "indir.kestravteknoloji.com" CACHE STRING "Host of the maker's download server (update manifest)")
# The release key is given to release builds only (-DORVELLA_UPDATE_PUBLIC_KEY=...),
# never written into the repository.
set(ORVELLA_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Base64 of the raw 32-byte Ed25519 key that signs updates; empty: updates are shown but never installed")
# What the signed update statement names as its platform, and the manifest this
# build reads: Windows keeps update.json, Linux builds read their own so that an
# older Windows program never sees a Linux package.
if(WIN32)
  set(_orvella_update_platform "windows-x64")
  set(_orvella_update_manifest "/project/Orvella/Orvella/update.json")
else()
  find_program(ORVELLA_DPKG dpkg)
  if(ORVELLA_DPKG)
    execute_process(COMMAND ${ORVELLA_DPKG} --print-architecture OUTPUT_VARIABLE _orvella_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _orvella_arch)
  endif()
  set(_orvella_update_platform "linux-${_orvella_arch}")
  set(_orvella_update_manifest "/project/Orvella/Orvella/update-linux.json")
endif()
set(ORVELLA_UPDATE_PLATFORM "${_orvella_update_platform}" CACHE STRING
    "Platform named in signed update statements (windows-x64, linux-amd64, ...)")
set(ORVELLA_UPDATE_MANIFEST_PATH "${_orvella_update_manifest}" CACHE STRING
    "Path of the update manifest on the download server")
set(ORVELLA_INSTALLER_PUBLISHER "${ORVELLA_VENDOR}" CACHE STRING
    "Windows: the Authenticode signer name an installer must carry")
set(ORVELLA_MAINTAINER "${ORVELLA_VENDOR} <${ORVELLA_MAKER_EMAIL}>" CACHE STRING "Package maintainer")
set(ORVELLA_SERVICE_DATA_DIR "/var/lib/orvella" CACHE PATH "Data folder of the print-box service")

# The maker's settings reach the code through one generated header.
configure_file(${PROJECT_SOURCE_DIR}/src/utils/maker.h.in ${CMAKE_BINARY_DIR}/generated/utils/maker.h @ONLY)

install(TARGETS orvella orvella-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The PDF reader every program runs as a limited child process.
install(TARGETS orvella-pdf-reader RUNTIME DESTINATION ${ORVELLA_HELPER_DIR})

# Design profiles an installation hands to every new data folder (the program
# copies them in when a data folder lacks them). Made by the program itself so
# that the shipped default design is always the built-in one.
set(ORVELLA_DEFAULTS_STAGE ${CMAKE_BINARY_DIR}/package-defaults)
add_custom_command(
  OUTPUT ${ORVELLA_DEFAULTS_STAGE}/profiles/VARSAYILAN.json
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVELLA_DEFAULTS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E env ORVELLA_DATA_DIR=${ORVELLA_DEFAULTS_STAGE} HOME=${ORVELLA_DEFAULTS_STAGE}/home
          $<TARGET_FILE:orvella-cli> config set aktif_tasarim_profili VARSAYILAN > ${CMAKE_BINARY_DIR}/package-defaults.log 2>&1
  DEPENDS orvella-cli
  COMMENT "Writing the default design profile for the package")
add_custom_target(orvella_package_defaults ALL DEPENDS ${ORVELLA_DEFAULTS_STAGE}/profiles/VARSAYILAN.json)
install(FILES ${ORVELLA_DEFAULTS_STAGE}/profiles/VARSAYILAN.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orvella/defaults/profiles)

if(EXISTS ${PROJECT_SOURCE_DIR}/resources/help.html)
  install(FILES resources/help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/orvella)
  # The page's screenshots, beside it as the page names them.
  install(DIRECTORY resources/help DESTINATION ${CMAKE_INSTALL_DATADIR}/orvella FILES_MATCHING PATTERN "*.png")
endif()

# Qt's own texts in Turkish (qtbase_tr.qm). Debian installs the catalogue with
# qt6-translations-l10n (a recommendation of the package); on Windows it goes
# with the program, into the "translations" folder beside the executable
# (packaging/windows/orvella.iss), where the program looks first.
if(WIN32)
  find_program(ORVELLA_QTPATHS NAMES qtpaths6 qtpaths HINTS ${QT6_INSTALL_PREFIX}/bin)
  if(ORVELLA_QTPATHS)
    execute_process(COMMAND ${ORVELLA_QTPATHS} -query QT_INSTALL_TRANSLATIONS
                    OUTPUT_VARIABLE ORVELLA_QT_TRANSLATIONS OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(EXISTS "${ORVELLA_QT_TRANSLATIONS}/qtbase_tr.qm")
    install(FILES "${ORVELLA_QT_TRANSLATIONS}/qtbase_tr.qm" DESTINATION ${CMAKE_INSTALL_DATADIR}/orvella/translations)
  else()
    message(WARNING "qtbase_tr.qm not found (qtpaths: '${ORVELLA_QTPATHS}'): Qt's own texts stay English")
  endif()
endif()

if(NOT WIN32)
  install(FILES packaging/linux/orvella.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES resources/orvella.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  configure_file(packaging/linux/orvella.service.in ${CMAKE_BINARY_DIR}/packaging/orvella.service @ONLY)
  # Debian 12 keeps system units in /lib (merged /usr is a link there).
  install(FILES ${CMAKE_BINARY_DIR}/packaging/orvella.service DESTINATION /lib/systemd/system)

  string(TIMESTAMP ORVELLA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/linux/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  configure_file(packaging/linux/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
  add_custom_target(orvella_package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  foreach(page orvella.1 orvella-cli.1)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
      COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/linux/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/${page})
    list(APPEND ORVELLA_MAN_PAGES ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
  endforeach()
  add_custom_target(orvella_package_man_pages ALL DEPENDS ${ORVELLA_MAN_PAGES})
  install(FILES ${ORVELLA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                packaging/linux/README.print-box
          DESTINATION ${ORVELLA_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME orvella)
set(CPACK_PACKAGE_VENDOR "${ORVELLA_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ORVELLA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "label printing from laboratory PDFs for family-medicine practices")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvella reads the five text lines of every page of the laboratory-order
PDFs that a practice information system writes, lays them out by a label
design and prints them on thermal label printers (ZPL, TSPL, PPLB, EZPL, a
raster image through CUPS, or a virtual PDF printer). PDFs arrive in a
watched folder, through a password-protected upload server on the local
network, or from the information system's own temporary folder.
.
The package holds the desktop program (orvella), the command-line tool
(orvella-cli) and a disabled systemd unit that runs 'orvella-cli serve' on a
print box without a desktop.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVELLA_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELLA_MAINTAINER}")
# Library dependencies come from the binaries themselves; adduser makes the
# service's system user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon, fonts-liberation2, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/linux/postinst
    ${PROJECT_SOURCE_DIR}/packaging/linux/prerm
    ${PROJECT_SOURCE_DIR}/packaging/linux/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
