# Debian packages through CPack: `cpack -G DEB` in a built tree (scripts/package.sh) makes
# varnel-cli_, varnel_ and brindle_<version>_<arch>.deb. The packages install under the
# tree's CMAKE_INSTALL_PREFIX: /usr for a distribution's package (scripts/package.sh), /usr/local
# for a tree configured with CMake's default.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel-brindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Varnel and Brindle developers")
set(CPACK_PACKAGE_CONTACT "Varnel and Brindle developers <developers@varnel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL varnel_cli varnel brindle)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the binaries themselves (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's first description line is its own summary; the project's one would stand
# before all three.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

# varnel-cli has a package of its own, without Qt, for servers without a desktop.
set(CPACK_DEBIAN_VARNEL_CLI_PACKAGE_NAME varnel-cli)
set(CPACK_COMPONENT_VARNEL_CLI_DESCRIPTION
    "SQL Server stored-procedure generator, command line\nvarnel-cli writes, for every user table of a database, the select, delete, update\nand insert stored procedures and creates them on the server, or writes them to a\nscript offline from a schema snapshot. It needs no desktop.")
# A server is reached through an ODBC driver: FreeTDS's, unless Microsoft's is installed.
set(CPACK_DEBIAN_VARNEL_CLI_PACKAGE_RECOMMENDS "tdsodbc")

set(CPACK_DEBIAN_VARNEL_PACKAGE_NAME varnel)
set(CPACK_COMPONENT_VARNEL_DESCRIPTION
    "SQL Server stored-procedure generator, desktop window\nvarnel is the desktop window of the generator: it writes, for every user table of\na database, the select, delete, update and insert stored procedures, creates them\non the server and shows the outcome of each. Its command-line twin is varnel-cli.")
set(CPACK_DEBIAN_VARNEL_PACKAGE_RECOMMENDS "tdsodbc")
# The window's platform plugins (xcb, offscreen) are loaded by Qt, so shlibdeps cannot see them.
set(CPACK_DEBIAN_VARNEL_PACKAGE_DEPENDS
    "qt6-qpa-plugins, varnel-cli (= ${CPACK_PACKAGE_VERSION})")

set(CPACK_DEBIAN_BRINDLE_PACKAGE_NAME brindle)
set(CPACK_COMPONENT_BRINDLE_DESCRIPTION
    "XML-described schema deployment to SQL Server\nBrindle creates, on each of a list of servers, the databases, tables and stored\nprocedures of an XML description file that the server does not have yet. It\nnever alters or drops anything. The package holds the component libbrindle\n(an in-process COM-style server with a plain C entry point, brindle.h,\npkg-config brindle, CMake package Brindle) and its client brindle-cli.")
set(CPACK_DEBIAN_BRINDLE_PACKAGE_RECOMMENDS "tdsodbc")
# A shlibs file (and the ldconfig trigger) for libbrindle.so.1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The maintainer scripts call brindle-cli where this tree installs it.
foreach(script postinst prerm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in
        ${PROJECT_BINARY_DIR}/debian/${script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_BRINDLE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/postinst
    ${PROJECT_BINARY_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_BRINDLE_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
