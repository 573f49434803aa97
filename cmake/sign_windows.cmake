# Signs Windows files in place with osslsigncode (Authenticode), when the build is given a
# certificate. Run with cmake -P, or included from an install step, with:
#   SIGN_TOOL      osslsigncode
#   SIGN_PKCS12    the PKCS#12 file (.pfx) holding the certificate and its key
#   SIGN_PASSWORD_FILE  a file holding that file's password; empty for none
#   SIGN_NAME      the product name the signature carries
#   SIGN_URL       the maker's web address the signature carries
#   SIGN_FILES     the files to sign
# No time-stamp server is asked: the build talks to no network.
cmake_policy(VERSION 3.25)
foreach(file IN LISTS SIGN_FILES)
    set(pass)
    if(SIGN_PASSWORD_FILE)
        set(pass -readpass ${SIGN_PASSWORD_FILE})
    endif()
    file(REMOVE ${file}.signed)
    execute_process(COMMAND ${SIGN_TOOL} sign -pkcs12 ${SIGN_PKCS12} ${pass} -h sha256
                            -n ${SIGN_NAME} -i ${SIGN_URL} -in ${file} -out ${file}.signed
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        file(REMOVE ${file}.signed)
        message(FATAL_ERROR "osslsigncode cannot sign ${file}:\n${out}")
    endif()
    file(RENAME ${file}.signed ${file})
    message(STATUS "Signed ${file}")
endforeach()
