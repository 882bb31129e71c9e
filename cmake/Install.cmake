# Install layout of the service (scripts/package builds the Debian package
# from it):
#   bin/sentinora, bin/sentinoractl
#   /etc/sentinora/sentinora.ini               the shipped defaults, owner-only (passwords)
#   /var/lib/sentinora/{bkp,bkp/bkp,corvale,programas}   the root standing for drive C:, owner-only
#   /lib/systemd/system/sentinora.service      the headless agent as a service
#   share/sentinora/sentinora.ini.default      the template the programs point to
#   share/doc/sentinora/                       README and the operator's guide
# /etc and /var/lib are absolute: the programs look for their settings and
# root there whatever the prefix. An existing settings file is never
# replaced: it holds the operator's passwords.
install(TARGETS sentinora sentinoractl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES config/sentinora.ini.default DESTINATION ${CMAKE_INSTALL_DATADIR}/sentinora)
install(FILES packaging/sentinora.service DESTINATION /lib/systemd/system)
install(FILES README.md docs/operating.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/sentinora)

install(CODE "set(SENTINORA_SOURCE_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\")")
install(CODE [[
  set(owner_only OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(etc "$ENV{DESTDIR}/etc/sentinora")
  set(root "$ENV{DESTDIR}/var/lib/sentinora")
  foreach(dir "${etc}" "${root}" "${root}/bkp" "${root}/bkp/bkp" "${root}/corvale" "${root}/programas")
    file(MAKE_DIRECTORY "${dir}")
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${owner_only})
  endforeach()
  if(NOT EXISTS "${etc}/sentinora.ini")
    message(STATUS "Installing: ${etc}/sentinora.ini")
    file(COPY_FILE "${SENTINORA_SOURCE_DIR}/config/sentinora.ini.default" "${etc}/sentinora.ini")
    file(CHMOD "${etc}/sentinora.ini" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  else()
    message(STATUS "Kept: ${etc}/sentinora.ini")
  endif()
]])
