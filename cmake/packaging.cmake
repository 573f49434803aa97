# `cpack` in a build directory: a Debian package of the Linux build, a .zip of the Windows build.
set(CPACK_PACKAGE_NAME linkcaster)
# The maker, as the MSI names its manufacturer and the programs' VERSIONINFO their company.
set(CPACK_PACKAGE_VENDOR "${LINKCASTER_MAKER_HOST}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Announce a web site's domain to a list of web services")
# Lines of fewer than 80 characters, as Debian's tools show a description.
set(CPACK_PACKAGE_DESCRIPTION
    "Linkcaster reads URL templates from a link database (db1.mdb), puts a domain
in place of the placeholder in each, sends one HTTP GET per address and lists
each with its outcome. It comes as a window program (linkcaster), a
command-line tool (linkcaster-cli) and a tool that builds link databases
(linkcaster-mkdb).")
set(CPACK_PACKAGE_CONTACT "Linkcaster developers <linkcaster@example.com>")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # The package's own revision of the project's version: the changelog's newest entry is it.
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
    file(STRINGS ${LINKCASTER_DEBIAN_CHANGELOG} newest LIMIT_COUNT 1)
    if(NOT newest MATCHES "^linkcaster \\(${debian_version}\\) ")
        message(FATAL_ERROR "The newest entry of ${LINKCASTER_DEBIAN_CHANGELOG} is not version "
                            "${debian_version}: ${newest}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    # Dependencies as dpkg-shlibdeps works them out from the programs (needs dpkg-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(LINKCASTER_BUILD_UI)
        # The window's Chinese texts need a font that has their glyphs; Qt's own texts (确定,
        # 取消) come in Chinese from Qt's translations, which no library dependency brings.
        set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
    endif()
endif()
include(CPack)
# The Windows installer, beside the .zip.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
endif()
