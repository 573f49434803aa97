# Runs each of PROGRAMS ("name=path" entries) with --version and fails unless every one prints
# "name VERSION" on a line of its own and nothing else.
cmake_minimum_required(VERSION 3.25)
set(problems "")
foreach(entry IN LISTS PROGRAMS)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    execute_process(COMMAND ${path} --version OUTPUT_VARIABLE out ERROR_VARIABLE err
                    RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n" OR NOT err STREQUAL "")
        string(APPEND problems "  ${name} --version: exit ${rc}, printed '${out}' '${err}'\n")
    endif()
endforeach()
if(problems)
    message(FATAL_ERROR "Expected each program to print its name and ${VERSION}:\n${problems}")
endif()
