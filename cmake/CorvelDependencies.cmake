# SPDX-License-Identifier: GPL-3.0-or-later
# Every dependency is a Debian package installed by scripts/setup; nothing is downloaded here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

# Debian's SOCI ships no CMake package.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIBRARY soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIBRARY soci_sqlite3 REQUIRED)
# The shared database of a car park with several booths (libsoci-dev's postgresql backend, libpq-dev).
find_library(SOCI_POSTGRESQL_LIBRARY soci_postgresql REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(Boost REQUIRED)
add_library(corvel_soci INTERFACE)
target_include_directories(corvel_soci INTERFACE ${SOCI_INCLUDE_DIR})
target_link_libraries(corvel_soci INTERFACE ${SOCI_SQLITE3_LIBRARY} ${SOCI_POSTGRESQL_LIBRARY}
  ${SOCI_CORE_LIBRARY} SQLite::SQLite3 PostgreSQL::PostgreSQL
  Boost::headers ${CMAKE_DL_LIBS})
