# `cmake --build . --target msi` in a Windows build: the installer beside the .zip, made with
# wixl (cmake/make_msi.cmake) from what `cmake --install` puts in a folder of its own, with the
# full icon (16 to 256 pixels, from the PNGs the Linux build installs) for the Start-menu
# shortcut and the Add/Remove Programs entry. Signed as the programs are when a certificate is
# given (LINKCASTER_SIGN_PKCS12).
find_program(LINKCASTER_WIXL wixl)
find_package(Python3 COMPONENTS Interpreter)
if(NOT LINKCASTER_WIXL OR NOT Python3_FOUND)
    message(STATUS "wixl (Debian's package wixl) or Python not found: no target msi")
    return()
endif()

set(msi_dir ${PROJECT_BINARY_DIR}/msi)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_pngs ${icon_sizes})
list(TRANSFORM icon_pngs REPLACE "(.+)" "${PROJECT_SOURCE_DIR}/res/icons/linkcaster-\\1.png")
add_custom_command(OUTPUT ${msi_dir}/linkcaster.ico
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/pack_icon.py ${msi_dir}/linkcaster.ico
            ${icon_pngs}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/pack_icon.py ${icon_pngs}
    COMMENT "Packing the icon of the shortcut and the Add/Remove Programs entry"
    VERBATIM)

set(LINKCASTER_MSI ${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64.msi)
set(signing "")
if(LINKCASTER_SIGN_PKCS12)
    set(signing "set(SIGN_TOOL [==[${LINKCASTER_OSSLSIGNCODE}]==])
set(SIGN_PKCS12 [==[${LINKCASTER_SIGN_PKCS12}]==])
set(SIGN_PASSWORD_FILE [==[${LINKCASTER_SIGN_PASSWORD_FILE}]==])
set(SIGN_NAME [==[${LINKCASTER_PRODUCT_TITLE}]==])
set(SIGN_URL [==[http://${LINKCASTER_MAKER_HOST}]==])
")
endif()
file(CONFIGURE OUTPUT ${msi_dir}/msi_settings.cmake CONTENT "# Written by the build for cmake/make_msi.cmake; a -D of the same name goes first.
foreach(pair IN ITEMS
        [==[STAGE=${msi_dir}/stage]==] [==[OUT=${LINKCASTER_MSI}]==]
        [==[VERSION=${PROJECT_VERSION}]==] [==[TITLE=${LINKCASTER_PRODUCT_TITLE}]==]
        [==[MAKER=${LINKCASTER_MAKER_HOST}]==] [==[ICON=${msi_dir}/linkcaster.ico]==]
        [==[WIXL=${LINKCASTER_WIXL}]==])
    string(FIND \"\${pair}\" = at)
    string(SUBSTRING \"\${pair}\" 0 \${at} name)
    math(EXPR at \"\${at} + 1\")
    string(SUBSTRING \"\${pair}\" \${at} -1 value)
    if(NOT DEFINED \${name})
        set(\${name} \"\${value}\")
    endif()
endforeach()
${signing}" @ONLY)

set(programs linkcaster-cli linkcaster-mkdb link_database)
if(TARGET linkcaster)
    list(APPEND programs linkcaster)
endif()
add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_dir}/stage
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${msi_dir}/stage --strip
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${msi_dir}/msi_settings.cmake
            -P ${PROJECT_SOURCE_DIR}/cmake/make_msi.cmake
    DEPENDS ${msi_dir}/linkcaster.ico
    COMMENT "Making the installer ${LINKCASTER_MSI}"
    VERBATIM)
add_dependencies(msi ${programs})
