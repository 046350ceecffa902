# Checks the made man pages: each has the sections that tell what the program's help cannot, and
# the options read as prose, without the option parser's notes. Run with -DMAN_DIR=... -DGZIP=...
function(read_page name out)
    execute_process(COMMAND ${GZIP} -dc ${MAN_DIR}/${name}.1.gz OUTPUT_VARIABLE text
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${name}.1.gz cannot be read")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect name text)
    foreach(wanted IN LISTS ARGN)
        string(FIND "${text}" "${wanted}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${name}(1) lacks: ${wanted}")
        endif()
    endforeach()
    foreach(unwanted "Excludes:" "Needs:" "UINT in")
        string(FIND "${text}" "${unwanted}" at)
        if(NOT at EQUAL -1)
            message(SEND_ERROR "${name}(1) holds the option parser's note ${unwanted}")
        endif()
    endforeach()
endfunction()

read_page(varnel-cli varnel)
expect(varnel-cli "${varnel}" ".SH \"EXIT STATUS\"" ".SH \"SCHEMA SNAPSHOT\"" "varnel\\-schema/1"
       "SQLCMDSERVER" "SQLCMDDBNAME" "SQLCMDPASSWORD" ".B 4" ".B 5" "generatedAlways")
read_page(brindle-cli brindle)
expect(brindle-cli "${brindle}" ".SH \"EXIT STATUS\"" ".SH \"DESCRIPTION FILE\""
       "Attributes count by position" "Every other element is read past" "<Objects>"
       "CREATE TABLE Sales.DBO.Customer" "SQLCMDSERVER" "SQLCMDUSER" ".B 4" ".B 5")
