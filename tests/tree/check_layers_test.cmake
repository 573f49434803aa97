# Runs cmake/check_layers.cmake over small trees made in WORK_DIR: it must pass when the table
# says what the files include, and fail, naming the fault, on an include the table forbids, on
# an allowed layer no file uses, and on Qt in a core layer. A "?" layer may go unused.
cmake_minimum_required(VERSION 3.25)

function(tree name)
    set(dir ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${dir})
    file(WRITE ${dir}/low/low.h "#pragma once\n")
    file(WRITE ${dir}/high/high.cpp "${ARGN}\n")
endfunction()

function(expect name layers outcome)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/${name} "-DLAYERS=${layers}"
                            -DCORE_LAYERS=high -DSTAMP=${WORK_DIR}/${name}.stamp
                            -P ${CHECK}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(outcome STREQUAL "pass")
        if(NOT rc EQUAL 0)
            message(SEND_ERROR "${name}: expected to pass, failed with\n${err}")
        endif()
    elseif(rc EQUAL 0 OR NOT err MATCHES "${outcome}")
        message(SEND_ERROR "${name}: expected a failure matching '${outcome}', got ${rc}:\n${err}")
    endif()
endfunction()

set(uses_low "low|low|;high|high|low")

tree(exact "#include \"low/low.h\"")
expect(exact "${uses_low}" pass)

tree(forbidden "#include \"low/low.h\"")
expect(forbidden "low|low|;high|high|" "high/high.cpp \\(high\\) includes low/low.h \\(low\\)")

tree(unused "int x;")
expect(unused "${uses_low}" "high may use low, but none of its files includes")

tree(pending "int x;")
expect(pending "low|low|;high|high|low?" pass)

tree(qt "#include <QString>")
expect(qt "low|low|;high|high|" "includes Qt \\(QString\\)")
