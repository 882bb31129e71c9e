# Manual pages sentinora(8) and sentinoractl(8), made by help2man from each
# program's own --help (so the job list is the one sentinoractl prints) and
# the page's include file in docs/man/ (settings, files, exit statuses).
# Without help2man they are left out, unless SENTINORA_MANPAGES asks for them
# (the Debian package does).
option(SENTINORA_MANPAGES "Fail when the manual pages cannot be made" OFF)
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  if(SENTINORA_MANPAGES)
    message(FATAL_ERROR "help2man is needed for the manual pages (package help2man)")
  endif()
  message(STATUS "help2man not found: no manual pages")
  return()
endif()

set(man_pages)
foreach(program sentinora sentinoractl)
  set(include ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${program}.h2m)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.8)
  # Headless and without a user's runtime folder: the agent answers --help
  # before it looks for a display. Qt's own headings in English: help2man
  # takes the synopsis from "Usage:".
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 SENTINORA_QT_INGLES=1
            ${HELP2MAN} --locale=C.UTF-8 --no-info --section=8 --include=${include} --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program} ${include}
    COMMENT "Manual page ${program}(8)"
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
