# Libraries of src/cards: the readers of other programs' card files. Included from the top-level
# CMakeLists.txt after station_core is defined: include(src/cards/cards.cmake)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMDB REQUIRED IMPORTED_TARGET libmdb)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
target_link_libraries(station_core PRIVATE PkgConfig::LIBMDB PkgConfig::LIBZIP PkgConfig::FREEXL)
