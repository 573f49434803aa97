# The Windows resources of the three programs: each carries version information written from the
# project's one version, the product's name and the maker setting; the window carries its icon
# and its manifest besides. Included once the programs exist.
string(REPLACE "." "," LINKCASTER_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(LINKCASTER_VERSION_QUAD "${PROJECT_VERSION}.0")
set(resources ${PROJECT_BINARY_DIR}/generated/res)

# Writes the resource script of `target`, described as `description`, and returns it in `out`.
function(linkcaster_version_info target description out)
    set(LINKCASTER_RC_FILE_NAME ${target}.exe)
    set(LINKCASTER_RC_INTERNAL_NAME ${target})
    set(LINKCASTER_RC_DESCRIPTION "${description}")
    set(file ${resources}/${target}.version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/res/version_info.rc.in ${file} @ONLY)
    set(${out} ${file} PARENT_SCOPE)
endfunction()

# The window's: the icon and the manifest beside its version information.
function(linkcaster_window_resources out)
    linkcaster_version_info(linkcaster "${LINKCASTER_DESCRIPTION_linkcaster}" version_info)
    set(LINKCASTER_RC_ICON ${PROJECT_SOURCE_DIR}/res/linkcaster.ico)
    set(LINKCASTER_RC_MANIFEST ${resources}/linkcaster.manifest)
    set(LINKCASTER_RC_VERSION_INFO ${version_info})
    configure_file(${PROJECT_SOURCE_DIR}/res/linkcaster.manifest.in ${LINKCASTER_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/res/linkcaster.rc.in ${resources}/linkcaster.rc @ONLY)
    set(${out} ${resources}/linkcaster.rc PARENT_SCOPE)
endfunction()

# What Properties, Details and the task manager call each program.
set(LINKCASTER_DESCRIPTION_linkcaster "${LINKCASTER_PRODUCT_TITLE}")
set(LINKCASTER_DESCRIPTION_linkcaster-cli "Linkcaster command-line tool")
set(LINKCASTER_DESCRIPTION_linkcaster-mkdb "Linkcaster link database builder")

if(NOT WIN32)
    return()
endif()
foreach(tool linkcaster-cli linkcaster-mkdb)
    linkcaster_version_info(${tool} "${LINKCASTER_DESCRIPTION_${tool}}" tool_rc)
    target_sources(${tool} PRIVATE ${tool_rc})
endforeach()
linkcaster_window_resources(window_rc)
set(LINKCASTER_WINDOW_RC ${window_rc})
if(TARGET linkcaster)
    target_sources(linkcaster PRIVATE ${window_rc})
    # A resource script's own includes are not seen by the build; the icon and the manifest are.
    set_source_files_properties(${window_rc} PROPERTIES OBJECT_DEPENDS
        "${PROJECT_SOURCE_DIR}/res/linkcaster.ico;${resources}/linkcaster.manifest;${resources}/linkcaster.version.rc")
    if(MSVC)
        # Our manifest is the only one; the linker must not add its own.
        target_link_options(linkcaster PRIVATE /MANIFEST:NO)
    endif()
endif()
