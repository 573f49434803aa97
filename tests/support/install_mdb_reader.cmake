# cmake -DPREFIX=<dir> -DVERSION=<x.y.z> -P install_mdb_reader.cmake
# Puts the npm package mdb-reader of that version under PREFIX/node_modules, unless it is there.
if(NOT PREFIX OR NOT VERSION)
    message(FATAL_ERROR "install_mdb_reader.cmake needs -DPREFIX=... and -DVERSION=...")
endif()

set(package_json "${PREFIX}/node_modules/mdb-reader/package.json")
if(EXISTS "${package_json}")
    file(READ "${package_json}" manifest)
    string(JSON installed ERROR_VARIABLE json_error GET "${manifest}" version)
    if(installed STREQUAL VERSION)
        return()
    endif()
endif()

find_program(NODE node)
find_program(NPM npm)
if(NOT NODE OR NOT NPM)
    message(FATAL_ERROR "Node.js and npm are needed to compare with mdb-reader, and "
                        "${NODE} / ${NPM} is missing (Debian: apt-get install nodejs npm)")
endif()
execute_process(
    COMMAND "${NPM}" install --prefix "${PREFIX}" --no-save --no-audit --no-fund
            "mdb-reader@${VERSION}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm install mdb-reader@${VERSION} into ${PREFIX} failed: ${result}")
endif()
