# Writes the pkg-config file for the prefix being installed to (run from the install step, where
# CMAKE_INSTALL_PREFIX is the prefix `cmake --install --prefix` gave). The prefix is made absolute
# and normalised, so "a/../b", "//" and a trailing "/" do not reach the flags.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE NEURONS_PC_PREFIX)
string(REGEX REPLACE "(.)/+$" "\\1" NEURONS_PC_PREFIX "${NEURONS_PC_PREFIX}")
configure_file("${NEURONS_PC_TEMPLATE}" "${NEURONS_PC_FILE}" @ONLY)
