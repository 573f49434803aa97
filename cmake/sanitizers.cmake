# LINKCASTER_SANITIZE="address,undefined" or "thread": every target built below is instrumented,
# GoogleTest too when this tree builds it. Use a build directory of its own for each set.
set(LINKCASTER_SANITIZE "" CACHE STRING
    "Sanitizers for every target of this build, e.g. address,undefined or thread (empty: none)")

if(LINKCASTER_SANITIZE)
    if(LINKCASTER_BUILD_FUZZ)
        message(FATAL_ERROR "The fuzz targets choose their own sanitizers: leave LINKCASTER_SANITIZE empty")
    endif()
    # A finding stops the program, so a test cannot pass over one that only printed.
    add_compile_options(-fsanitize=${LINKCASTER_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${LINKCASTER_SANITIZE})
    if(LINKCASTER_SANITIZE MATCHES "thread")
        # GoogleTest is built here from source: Debian's uninstrumented copy makes ThreadSanitizer
        # report races inside it that are not there.
        set(LINKCASTER_GTEST_FROM_SOURCE ON)
    endif()
endif()

if(LINKCASTER_BUILD_FUZZ)
    # Every target, the layers the fuzz targets link among them: coverage for libFuzzer, and the
    # sanitizers that make a finding of a bad access or undefined behaviour.
    set(LINKCASTER_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_compile_options(-fsanitize=fuzzer-no-link ${LINKCASTER_FUZZ_SANITIZERS})
    add_link_options(${LINKCASTER_FUZZ_SANITIZERS})
endif()
