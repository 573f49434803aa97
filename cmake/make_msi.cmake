# Makes the Windows installer from an installed folder with wixl (msitools): a per-user install,
# needing no administrator, into %LOCALAPPDATA%\Programs\Linkcaster, a Start-menu shortcut to the
# window, an Add/Remove Programs entry with the version, the publisher and the icon, and a
# major-upgrade rule, so that a later version replaces an earlier one in place. The user's
# journal and settings lie outside the folder and are never the installer's.
# cmake -DSETTINGS=FILE [-DNAME=VALUE ...] -P make_msi.cmake
# SETTINGS, which the build writes (msi_settings.cmake), names the installed folder (STAGE), the
# installer (OUT), VERSION, TITLE, MAKER, the icon file (ICON), WIXL and the signing settings
# (cmake/sign_windows.cmake); a -D of the same name goes before it, as a test's older version
# does.
cmake_policy(VERSION 3.25)
if(SETTINGS)
    include(${SETTINGS})
endif()

# Never to change: Windows knows the product's installs, of every version, by it.
set(upgrade_code 7D0C5B2E-3F1A-4C8B-9E64-2A1F0B7C9D35)
# Component identifiers follow from each file's place, so every build of a version and every
# later version give a file the same one.
set(namespace 4E7A2C61-95B3-4D0F-A8E2-6C1B3F9A7D40)

function(xml_escape text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
# wixl takes sources relative to the .wxs only.
get_filename_component(work ${STAGE} DIRECTORY)
file(RELATIVE_PATH stage_from_work ${work} ${STAGE})
file(RELATIVE_PATH icon_from_work ${work} ${ICON})
list(SORT files)
if(NOT "linkcaster.exe" IN_LIST files)
    message(FATAL_ERROR "${STAGE} holds no linkcaster.exe")
endif()

# Every folder under STAGE, from the files' own: each parent and its parents.
set(all_dirs "")
foreach(file IN LISTS files)
    get_filename_component(parent "${file}" DIRECTORY)
    while(parent)
        list(APPEND all_dirs "${parent}")
        get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES all_dirs)
list(SORT all_dirs)

function(short_id prefix text out)
    string(MD5 hash "${text}")
    string(SUBSTRING ${hash} 0 16 hash)
    set(${out} ${prefix}_${hash} PARENT_SCOPE)
endfunction()

# The elements of folder `relative` ("" for the top): each file a component of its own, then
# each folder below, recursively.
function(directory_body relative indent out)
    # The folder goes again when the product is uninstalled: a per-user install's folders are
    # removed only when the installer is told so, by a component of the folder's own.
    if(relative STREQUAL "")
        set(folder INSTALLDIR)
    else()
        short_id(d "${relative}" folder)
    endif()
    string(UUID guid NAMESPACE ${namespace} NAME "folder:${relative}" TYPE SHA1 UPPER)
    string(CONCAT body "${indent}<Component Id=\"r${folder}\" Guid=\"${guid}\">\n"
        "${indent}  <RemoveFolder Id=\"rm${folder}\" On=\"uninstall\"/>\n"
        "${indent}  <RegistryValue Root=\"HKCU\" Key=\"Software\\Linkcaster\\Installer\\Folders\" Name=\"${relative}\"\n"
        "${indent}                 Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n"
        "${indent}</Component>\n")
    set_property(GLOBAL APPEND PROPERTY msi_components r${folder})
    foreach(file IN LISTS files)
        get_filename_component(parent "${file}" DIRECTORY)
        if(NOT parent STREQUAL relative)
            continue()
        endif()
        get_filename_component(name "${file}" NAME)
        string(UUID guid NAMESPACE ${namespace} NAME "${file}" TYPE SHA1 UPPER)
        short_id(c "${file}" component)
        short_id(f "${file}" file_id)
        xml_escape("${name}" name)
        string(APPEND body "${indent}<Component Id=\"${component}\" Guid=\"${guid}\">\n"
            "${indent}  <File Id=\"${file_id}\" Name=\"${name}\" Source=\"${stage_from_work}/${file}\" KeyPath=\"yes\"/>\n"
            "${indent}</Component>\n")
        set_property(GLOBAL APPEND PROPERTY msi_components ${component})
    endforeach()
    foreach(sub IN LISTS all_dirs)
        get_filename_component(parent "${sub}" DIRECTORY)
        if(NOT parent STREQUAL relative)
            continue()
        endif()
        short_id(d "${sub}" id)
        get_filename_component(name "${sub}" NAME)
        xml_escape("${name}" name)
        directory_body("${sub}" "${indent}  " inner)
        string(APPEND body "${indent}<Directory Id=\"${id}\" Name=\"${name}\">\n${inner}"
                           "${indent}</Directory>\n")
    endforeach()
    set(${out} "${body}" PARENT_SCOPE)
endfunction()

directory_body("" "              " tree)
get_property(component_ids GLOBAL PROPERTY msi_components)
set(component_refs "")
foreach(id IN LISTS component_ids)
    string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
endforeach()
string(UUID programs_guid NAMESPACE ${namespace} NAME "folder:Programs" TYPE SHA1 UPPER)
string(UUID start_menu_guid NAMESPACE ${namespace} NAME "start menu" TYPE SHA1 UPPER)
xml_escape("${TITLE}" title)
xml_escape("${MAKER}" maker)
set(wxs ${work}/linkcaster-${VERSION}.wxs)
file(WRITE ${wxs} "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"*\" Name=\"${title}\" Version=\"${VERSION}\" Manufacturer=\"${maker}\"
           UpgradeCode=\"${upgrade_code}\" Language=\"2052\" Codepage=\"936\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perUser\"
             Languages=\"2052\" SummaryCodepage=\"936\"
             Manufacturer=\"${maker}\" Description=\"${title} ${VERSION}\"/>
    <MajorUpgrade DowngradeErrorMessage=\"已经安装了更新版本的 ${title}。\"/>
    <MediaTemplate EmbedCab=\"yes\"/>
    <Icon Id=\"linkcaster.ico\" SourceFile=\"${icon_from_work}\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"linkcaster.ico\"/>
    <Property Id=\"ARPURLINFOABOUT\" Value=\"http://${maker}\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"LocalAppDataFolder\">
        <Directory Id=\"UserPrograms\" Name=\"Programs\">
          <Component Id=\"rUserPrograms\" Guid=\"${programs_guid}\">
            <RemoveFolder Id=\"rmUserPrograms\" On=\"uninstall\"/>
            <RegistryValue Root=\"HKCU\" Key=\"Software\\Linkcaster\\Installer\" Name=\"Programs\"
                           Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
          </Component>
          <Directory Id=\"INSTALLDIR\" Name=\"Linkcaster\">
${tree}          </Directory>
        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\"/>
    </Directory>
    <DirectoryRef Id=\"ProgramMenuFolder\">
      <Component Id=\"StartMenu\" Guid=\"${start_menu_guid}\">
        <Shortcut Id=\"WindowShortcut\" Name=\"${title}\" Target=\"[INSTALLDIR]linkcaster.exe\"
                  WorkingDirectory=\"INSTALLDIR\" Icon=\"linkcaster.ico\"/>
        <RegistryValue Root=\"HKCU\" Key=\"Software\\Linkcaster\\Installer\" Name=\"StartMenu\"
                       Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
      </Component>
    </DirectoryRef>
    <Feature Id=\"Complete\" Level=\"1\">
      <ComponentRef Id=\"StartMenu\"/>
      <ComponentRef Id=\"rUserPrograms\"/>
${component_refs}    </Feature>
  </Product>
</Wix>
")

file(REMOVE ${OUT})
execute_process(COMMAND ${WIXL} --arch x64 -o ${OUT} ${wxs} WORKING_DIRECTORY ${work}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
    message(FATAL_ERROR "wixl cannot make ${OUT} from ${wxs}:\n${out}")
endif()
if(SIGN_PKCS12)
    set(SIGN_FILES ${OUT})
    include(${CMAKE_CURRENT_LIST_DIR}/sign_windows.cmake)
endif()
file(SIZE ${OUT} size)
math(EXPR size_kb "${size} / 1024")
message(STATUS "Made ${OUT} (${size_kb} KiB, ${VERSION})")
