# Run by `cmake --install`: writes the desktop entry with the installed program's absolute
# path, so the menu starts it whether or not <prefix>/bin is on PATH. The prefix is the one
# of this install (also with --prefix); DESTDIR stages it without changing the path.
# Input: TAVREL_DESKTOP_TEMPLATE.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/tavrel-manager")
# Exec quoting: inside double quotes, " ` $ and \ take a backslash; the value as a whole is
# a string, whose own escape doubles every backslash; a literal % is written %%.
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REGEX REPLACE "([\"`$])" "\\\\\\1" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(TAVREL_DESKTOP_EXEC "\"${exec}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/tavrel-manager.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${TAVREL_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
