# Each target sees only the headers of the targets it links: a library's headers are shown
# through an include directory of its own in the build tree, and the source tree itself is on no
# include path outside tests/ and benchmarks/. So a layer that includes a header it must not see
# (a window file that includes an ODBC header, say) fails to compile.

# Links each header of `patterns` (relative to the source tree) into `root`, under its own path.
function(layer_link_headers root)
    foreach(pattern IN LISTS ARGN)
        file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/${pattern})
        foreach(header IN LISTS headers)
            get_filename_component(folder ${root}/${header} DIRECTORY)
            file(MAKE_DIRECTORY ${folder})
            file(REMOVE ${root}/${header})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

# The headers that `target` shows to whatever links it.
function(layer_headers target)
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    layer_link_headers(${root} ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
    else()
        target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    endif()
endfunction()

# The headers that only `target`'s own sources see: a program's options and the pieces of its
# run, which neither another layer nor a test that links the program's library may include.
function(layer_private_headers target)
    set(root ${PROJECT_BINARY_DIR}/layers-private/${target})
    layer_link_headers(${root} ${ARGN})
    target_include_directories(${target} PRIVATE ${root})
endfunction()
