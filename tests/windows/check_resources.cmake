# Compiles the window's .rc with windres and reads the result back: the group icon MAINICON in
# Chinese (Simplified), language 2052, and an application manifest.
# cmake -DRC=<windres> -DRC_FILE=<.rc> -DOUT=<.res> -P check_resources.cmake
get_filename_component(dir ${RC_FILE} DIRECTORY)
execute_process(COMMAND ${RC} -I ${dir} ${RC_FILE} -O res -o ${OUT}
                RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "${RC_FILE} does not compile:\n${errors}")
endif()
execute_process(COMMAND ${RC} -i ${OUT} -O rc
                RESULT_VARIABLE failed OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "cannot read ${OUT} back:\n${errors}")
endif()

# windres writes a LANGUAGE line only where the language changes.
string(REPLACE "\n" ";" lines "${listing}")
set(language "")
set(icon_language "")
set(manifest FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^LANGUAGE ([0-9]+), ([0-9]+)")
        math(EXPR language "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2} * 1024")
    elseif(line MATCHES "^\"MAINICON\" 14 ")
        set(icon_language ${language})
    elseif(line MATCHES "^1 24 ")
        set(manifest TRUE)
    endif()
endforeach()
if(NOT icon_language STREQUAL "2052")
    message(FATAL_ERROR "MAINICON: wanted a group icon in language 2052, found '${icon_language}'")
endif()
if(NOT manifest)
    message(FATAL_ERROR "no application manifest (RT_MANIFEST, id 1)")
endif()
