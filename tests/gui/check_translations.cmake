# Fails when a text of the window has no translation: lupdate reads the window's sources into a
# copy of each .ts file, and the copy must then hold no unfinished and no vanished message.
# -D LUPDATE=... -D SOURCE_DIR=<the window's sources> -D INCLUDE_DIRS=<the window's, a ;-list>
# -D EXTRA_SOURCES=<the core's files with texts the window translates, a ;-list>
# -D OPTIONS=<lupdate's options, a ;-list> -D TS_FILES=<;-list> -D WORK_DIR=...
file(GLOB sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(APPEND sources ${EXTRA_SOURCES})
# lupdate names a class's context by its namespace only when it finds the headers, Qt's included.
set(includes)
foreach(dir IN LISTS INCLUDE_DIRS)
    list(APPEND includes -I ${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(ts IN LISTS TS_FILES)
    get_filename_component(name ${ts} NAME)
    set(copy ${WORK_DIR}/${name})
    file(COPY_FILE ${ts} ${copy})
    execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${includes} ${sources}
                            -ts ${copy}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}: ${errors}")
    endif()
    file(STRINGS ${copy} open REGEX "type=\"(unfinished|vanished|obsolete)\"")
    if(open)
        file(STRINGS ${copy} lines)
        set(missing)
        foreach(line IN LISTS lines)
            if(line MATCHES "<source>(.*)</source>")
                set(source "${CMAKE_MATCH_1}")
            elseif(line MATCHES "type=\"(unfinished|vanished|obsolete)\"")
                string(APPEND missing "\n  ${CMAKE_MATCH_1}: ${source}")
            endif()
        endforeach()
        message(FATAL_ERROR "${name} is not up to date with the sources (run the "
                            "update_translations target and translate):${missing}")
    endif()
endforeach()
