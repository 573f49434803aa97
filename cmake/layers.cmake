# Which layer may include which. Each layer is a folder of src/ (its subfolders that are layers
# of their own excepted); a file may include its own layer's headers and those of the layers
# named after it, nothing else. The build stops on any other include, so a layer's boundary is
# checked as its libraries' links are, but also for what a header alone would let through.
# Each layer named must also be used by some file, so the table says what the code does; a
# name with a trailing "?" is allowed before any file uses it (the reason codes of outcome,
# which the layers above are moving to). Layers below the window must not include Qt either.
set(LINKCASTER_LAYERS
    "text|text|"
    "thread|thread|"
    "outcome|outcome|text"
    "jet4|db/jet4|text"
    "linkdb|db|jet4 text"
    "http|http|outcome text"
    "verify|verify|http outcome text"
    "announce|announce|http outcome text"
    "journal|journal|announce outcome text"
    "formats|formats|journal text"
    "submit|submit|announce journal outcome linkdb http text"
    "exact|submit/exact|announce submit http text thread"
    "modern|submit/modern|announce submit verify outcome http text thread"
    "run|run|announce submit journal exact modern verify linkdb http text"
    "console|console|text"
    "cli|cli|announce console run submit journal formats outcome modern verify linkdb text thread"
    "mkdb|mkdb|console journal linkdb jet4 text"
    "ui|ui/main_window|announce run submit journal formats outcome modern verify http linkdb text"
    "main|main|ui run submit modern linkdb"
)
# The layers that run without Qt.
set(LINKCASTER_CORE_LAYERS text thread outcome verify announce jet4 linkdb http journal formats submit exact modern run console cli mkdb)

file(GLOB_RECURSE _layer_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
set(_layer_stamp ${PROJECT_BINARY_DIR}/layers.checked)
add_custom_command(
    OUTPUT ${_layer_stamp}
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src"
            "-DLAYERS=${LINKCASTER_LAYERS}" "-DCORE_LAYERS=${LINKCASTER_CORE_LAYERS}"
            "-DSTAMP=${_layer_stamp}" -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
            ${PROJECT_SOURCE_DIR}/cmake/layers.cmake
    COMMENT "Checking that every include stays within its layer's reach"
    VERBATIM)
add_custom_target(linkcaster_layers ALL DEPENDS ${_layer_stamp})
