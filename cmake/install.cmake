# What `cmake --install` puts in place, and so what the packages hold. Included once every
# target exists.

install(TARGETS linkcaster-cli linkcaster-mkdb RUNTIME DESTINATION ${LINKCASTER_BIN_DESTINATION})
if(TARGET linkcaster)
    install(TARGETS linkcaster RUNTIME DESTINATION ${LINKCASTER_BIN_DESTINATION})
endif()
if(WIN32)
    # A Windows user's guide, in Chinese, in place of the developer README: what the programs do,
    # where the journal and the settings live, how to uninstall. UTF-8 with a byte order mark and
    # CRLF, so that Notepad of any Windows reads it right.
    configure_file(${PROJECT_SOURCE_DIR}/res/windows/README.txt.in
                   ${PROJECT_BINARY_DIR}/generated/README.crlf.txt @ONLY NEWLINE_STYLE CRLF)
    file(READ ${PROJECT_BINARY_DIR}/generated/README.crlf.txt guide)
    string(ASCII 239 187 191 byte_order_mark)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/README.txt
         CONTENT "${byte_order_mark}${guide}" @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/generated/README.txt
            DESTINATION ${LINKCASTER_DOC_DESTINATION})
else()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${LINKCASTER_DOC_DESTINATION})
    # The user's manual, in the folder the README's links name, with the screenshot it shows.
    install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/docs/screenshot.png
            DESTINATION ${LINKCASTER_DOC_DESTINATION}/docs)
endif()
if(WIN32)
    # The .zip states the licence, and what of others' work the programs carry and under which
    # terms; text files as a Windows user opens them.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${LINKCASTER_DOC_DESTINATION}
            RENAME LICENSE.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/THIRD-PARTY-NOTICES.txt
            DESTINATION ${LINKCASTER_DOC_DESTINATION})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/licenses/GPL-3.0.txt
                  ${PROJECT_SOURCE_DIR}/docs/licenses/LGPL-3.0.txt
            DESTINATION ${LINKCASTER_DOC_DESTINATION}/licenses)
endif()
if(WIN32 AND pugixml_DIR)
    # pugixml's licence, which scripts/build-windows-deps.sh keeps with the library.
    get_filename_component(pugixml_prefix ${pugixml_DIR}/../../.. ABSOLUTE)
    install(FILES ${pugixml_prefix}/share/licenses/pugixml.txt
            DESTINATION ${LINKCASTER_DOC_DESTINATION}/licenses OPTIONAL)
endif()

if(WIN32 AND TARGET linkcaster)
    # The window's folder carries its own Qt and compiler runtime (cmake/deploy_windows.cmake);
    # the command-line programs link everything in.
    get_target_property(qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT qt_core)
        get_target_property(qt_core Qt6::Core IMPORTED_LOCATION)
    endif()
    get_filename_component(qt_bin ${qt_core} DIRECTORY)
    get_filename_component(qt_root ${qt_bin} DIRECTORY)
    set(runtime_dirs)
    foreach(dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(found_dir ${found} DIRECTORY)
        get_filename_component(found_dir ${found_dir} REALPATH)
        list(APPEND runtime_dirs ${found_dir})
    endforeach()
    find_program(LINKCASTER_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump REQUIRED)
    find_program(LINKCASTER_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip REQUIRED)
    # Qt's own Chinese (确定, 取消) for the window's dialogs, from Debian's Qt of the same version.
    set(LINKCASTER_QT_TRANSLATIONS /usr/share/qt6/translations/qtbase_zh_CN.qm CACHE FILEPATH
        "Qt's Chinese translation shipped in the Windows folder's translations/")
    # Qt's part of the notices: Debian's copyright file of qt6-base, which names every bundled
    # library of Qt's base module with its licence text.
    set(LINKCASTER_QT_COPYRIGHT /usr/share/doc/libqt6core6/copyright CACHE FILEPATH
        "Debian's copyright file of the qt6-base the Windows Qt is built from")
    install(CODE "
        set(DEPLOY_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LINKCASTER_BIN_DESTINATION}\")
        set(DEPLOY_PROGRAMS linkcaster.exe linkcaster-cli.exe linkcaster-mkdb.exe)
        set(DEPLOY_PLUGIN_DIR \"${qt_root}/plugins\")
        set(DEPLOY_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll)
        set(DEPLOY_SEARCH \"${qt_bin};${runtime_dirs}\")
        set(DEPLOY_OBJDUMP \"${LINKCASTER_OBJDUMP}\")
        set(DEPLOY_STRIP \"${LINKCASTER_STRIP}\")
        set(DEPLOY_TRANSLATIONS \"${LINKCASTER_QT_TRANSLATIONS}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/deploy_windows.cmake\")")
    install(FILES ${LINKCASTER_QT_COPYRIGHT}
            DESTINATION ${LINKCASTER_DOC_DESTINATION}/licenses RENAME qt6-base-copyright.txt)
endif()
get_property(modern_on_curl GLOBAL PROPERTY LINKCASTER_MODERN_ON_CURL)
if(WIN32 AND modern_on_curl AND CURL_DIR)
    # libcurl's licence, which scripts/build-windows-deps.sh keeps with the library.
    get_filename_component(curl_prefix ${CURL_DIR}/../../.. ABSOLUTE)
    install(FILES ${curl_prefix}/share/licenses/curl.txt
            DESTINATION ${LINKCASTER_DOC_DESTINATION}/licenses)
endif()

if(NOT WIN32)
    # An installed program finds db1.mdb in the data directory from where it lies itself, so the
    # tree may be moved or packaged under another prefix. Absolute directories stay as given.
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
        set(bindir "")
        set(datadir ${CMAKE_INSTALL_FULL_DATADIR}/linkcaster)
    else()
        set(bindir ${LINKCASTER_BIN_DESTINATION})
        set(datadir ${LINKCASTER_DATA_DESTINATION})
    endif()
    target_compile_definitions(linkcaster_linkdb PRIVATE LINKCASTER_INSTALL_BINDIR="${bindir}"
                                                         LINKCASTER_INSTALL_DATADIR="${datadir}")

    # Manual pages, compressed as distributions ship them.
    set(pages linkcaster-cli linkcaster-mkdb)
    if(TARGET linkcaster)
        list(APPEND pages linkcaster)
    endif()
    find_program(LINKCASTER_GZIP gzip)
    set(built_pages)
    foreach(page IN LISTS pages)
        # The page's header names the version the build makes.
        set(source ${PROJECT_BINARY_DIR}/man/${page}.1)
        configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${source} @ONLY)
        if(LINKCASTER_GZIP)
            set(built ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
            # -n: no name or time in the header, so the same page gives the same bytes.
            add_custom_command(OUTPUT ${built}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                COMMAND ${LINKCASTER_GZIP} -9nc ${source} > ${built}
                DEPENDS ${source}
                COMMENT "Compressing the manual page ${page}(1)")
            list(APPEND built_pages ${built})
        else()
            list(APPEND built_pages ${source})
        endif()
    endforeach()
    add_custom_target(manual_pages ALL DEPENDS ${built_pages})
    install(FILES ${built_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # Debian's copyright file (it states the licence) and the changelog.
    set(LINKCASTER_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/res/debian/changelog)
    set(changelog ${LINKCASTER_DEBIAN_CHANGELOG})
    set(changelog_installed ${changelog})
    set(changelog_name changelog.Debian)
    if(LINKCASTER_GZIP)
        set(changelog_installed ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
        set(changelog_name changelog.Debian.gz)
        add_custom_command(OUTPUT ${changelog_installed}
            COMMAND ${LINKCASTER_GZIP} -9nc ${changelog} > ${changelog_installed}
            DEPENDS ${changelog}
            COMMENT "Compressing the changelog")
        add_custom_target(changelog ALL DEPENDS ${changelog_installed})
    endif()
    install(FILES ${changelog_installed} DESTINATION ${LINKCASTER_DOC_DESTINATION}
            RENAME ${changelog_name})
    install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright
            DESTINATION ${LINKCASTER_DOC_DESTINATION})

    if(TARGET linkcaster)
        # Its name is the window's title, which carries the version.
        configure_file(${PROJECT_SOURCE_DIR}/res/linkcaster.desktop
                       ${PROJECT_BINARY_DIR}/linkcaster.desktop @ONLY)
        install(FILES ${PROJECT_BINARY_DIR}/linkcaster.desktop
                DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
        foreach(size 16 22 24 32 48 64 128 256)
            install(FILES ${PROJECT_SOURCE_DIR}/res/icons/linkcaster-${size}.png
                    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                    RENAME linkcaster.png)
        endforeach()
    endif()
endif()

# Last, once every program is in place and stripped: a signature covers the bytes as shipped.
if(WIN32)
    set(LINKCASTER_SIGN_PKCS12 "" CACHE FILEPATH
        "A PKCS#12 file (.pfx) whose certificate signs the Windows programs and the installer with osslsigncode; empty: nothing is signed")
    set(LINKCASTER_SIGN_PASSWORD_FILE "" CACHE FILEPATH
        "A file holding the password of LINKCASTER_SIGN_PKCS12; empty for none")
    if(LINKCASTER_SIGN_PKCS12)
        find_program(LINKCASTER_OSSLSIGNCODE osslsigncode REQUIRED)
        set(signed linkcaster-cli.exe linkcaster-mkdb.exe)
        if(TARGET linkcaster)
            list(APPEND signed linkcaster.exe)
        endif()
        list(TRANSFORM signed PREPEND
             "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LINKCASTER_BIN_DESTINATION}/")
        install(CODE "
            set(SIGN_TOOL \"${LINKCASTER_OSSLSIGNCODE}\")
            set(SIGN_PKCS12 \"${LINKCASTER_SIGN_PKCS12}\")
            set(SIGN_PASSWORD_FILE \"${LINKCASTER_SIGN_PASSWORD_FILE}\")
            set(SIGN_NAME \"${LINKCASTER_PRODUCT_TITLE}\")
            set(SIGN_URL \"http://${LINKCASTER_MAKER_HOST}\")
            set(SIGN_FILES \"${signed}\")
            include(\"${PROJECT_SOURCE_DIR}/cmake/sign_windows.cmake\")")
    endif()
endif()
