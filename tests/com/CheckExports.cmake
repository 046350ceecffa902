# Fails unless LIBRARY exports exactly the entry points of an in-process COM server and the plain
# C entry point: anything else exported could interpose on a client's own symbols.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer
    brindle_free brindle_process_xml_objects)
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports ${symbols}, expected ${expected}")
endif()
