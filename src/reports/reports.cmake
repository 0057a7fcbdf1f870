# Libraries of src/reports. Included from the top-level CMakeLists.txt after station_core is
# defined: include(src/reports/reports.cmake)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(station_core PRIVATE PkgConfig::XLSXWRITER)
