# Puts beside the installed Windows programs every DLL they import that is not Windows' own, with
# the Qt plugins the window loads at run time and Qt's Chinese texts: what `cmake --install` and
# the .zip need so that the folder runs on a Windows without Qt or mingw-w64. Run at install time
# (install(CODE)) with:
#   DEPLOY_DIR        the installed folder
#   DEPLOY_PROGRAMS   the programs in it to walk, by file name
#   DEPLOY_PLUGINS    plugins to copy, as "SUBFOLDER/NAME.dll" of DEPLOY_PLUGIN_DIR
#   DEPLOY_PLUGIN_DIR Qt's plugins folder
#   DEPLOY_SEARCH     folders whose DLLs may be copied, searched in order
#   DEPLOY_OBJDUMP    the mingw-w64 objdump
#   DEPLOY_STRIP      the mingw-w64 strip, for the copies (debug sections are most of their size)
#   DEPLOY_TRANSLATIONS  .qm files to put in translations/
# A DLL found in none of the folders must be Windows' own; one whose name says it is Qt's or a
# compiler's fails the step.
cmake_policy(VERSION 3.25)

# The DLL names `file` imports, as its import table spells them.
function(imported_dlls file out)
    execute_process(COMMAND ${DEPLOY_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${DEPLOY_OBJDUMP} cannot read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: " "" name "${line}")
        string(STRIP "${name}" name)
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# The folder of DEPLOY_SEARCH that holds `name`, letter case ignored as Windows does; empty for
# none.
function(find_dll name out)
    string(TOLOWER "${name}" wanted)
    foreach(dir IN LISTS DEPLOY_SEARCH)
        file(GLOB candidates LIST_DIRECTORIES false "${dir}/*.dll")
        foreach(candidate IN LISTS candidates)
            get_filename_component(file_name "${candidate}" NAME)
            string(TOLOWER "${file_name}" file_name)
            if(file_name STREQUAL wanted)
                set(${out} ${candidate} PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

set(pending)
foreach(program IN LISTS DEPLOY_PROGRAMS)
    list(APPEND pending ${DEPLOY_DIR}/${program})
endforeach()
foreach(plugin IN LISTS DEPLOY_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    file(COPY ${DEPLOY_PLUGIN_DIR}/${plugin} DESTINATION ${DEPLOY_DIR}/${folder})
    execute_process(COMMAND ${DEPLOY_STRIP} --strip-debug ${DEPLOY_DIR}/${plugin}
                    COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND pending ${DEPLOY_DIR}/${plugin})
endforeach()

set(seen)
set(system)
while(pending)
    list(POP_FRONT pending file)
    imported_dlls(${file} names)
    foreach(name IN LISTS names)
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${key})
        find_dll(${name} found)
        if(found)
            file(COPY ${found} DESTINATION ${DEPLOY_DIR})
            get_filename_component(copied ${found} NAME)
            execute_process(COMMAND ${DEPLOY_STRIP} --strip-debug ${DEPLOY_DIR}/${copied}
                            COMMAND_ERROR_IS_FATAL ANY)
            list(APPEND pending ${DEPLOY_DIR}/${copied})
            message(STATUS "Deploying ${copied} (imported by ${file})")
        elseif(key MATCHES "^(qt|lib)")
            message(FATAL_ERROR "${file} imports ${name}, which none of ${DEPLOY_SEARCH} holds")
        else()
            list(APPEND system ${name})
        endif()
    endforeach()
endwhile()
list(JOIN system ", " system)
message(STATUS "Left to Windows: ${system}")

foreach(qm IN LISTS DEPLOY_TRANSLATIONS)
    file(COPY ${qm} DESTINATION ${DEPLOY_DIR}/translations)
endforeach()
