# Install layout of the service (debian/ builds the Debian package from it):
#   bin/sentinora, bin/sentinoractl
#   /etc/sentinora/sentinora.ini               the operator's settings, owner-only (passwords),
#                                              made from sentinora.ini.dist when missing
#   /var/lib/sentinora/{bkp,bkp/bkp,corvale,programas}   the root standing for drive C:, owner-only
#   /lib/systemd/system/sentinora.service      the headless agent as a service
#   share/sentinora/sentinora.ini.default      the template the programs point to, without passwords
#   share/sentinora/sentinora.ini.dist         the shipped settings, passwords included, owner-only
#   share/sentinora/prometheus/sentinora-rules.yml   alert rules for the agent's metrics
#   share/man/man8/sentinora.8, sentinoractl.8 (cmake/Manpages.cmake)
#   share/doc/sentinora/                       README and the operator's guide
# /etc and /var/lib are absolute: the programs look for their settings and
# root there whatever the prefix. An existing settings file is never
# replaced: it holds the operator's passwords. A staged install (DESTDIR,
# the Debian package) ships no settings file at all: the package's postinst
# makes it from sentinora.ini.dist on the first install and leaves it alone
# on every upgrade, so that no upgrade ever stops at a question about it.
install(TARGETS sentinora sentinoractl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The template is world-readable: it is the shipped settings with every
# password (Senha, SenhasAlternativas) emptied. Only the owner-only
# /etc/sentinora/sentinora.ini carries them.
set(settings_source ${CMAKE_CURRENT_SOURCE_DIR}/config/sentinora.ini.default)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${settings_source})
file(READ ${settings_source} settings_text)
string(REGEX REPLACE "(\n)(Senha[A-Za-z]*)=[^\n]*" "\\1\\2=" template_text "${settings_text}")
set(template_text "; Template: copy to /etc/sentinora/sentinora.ini (mode 0600) and fill in the passwords.\n${template_text}")
set(template ${CMAKE_CURRENT_BINARY_DIR}/sentinora.ini.default)
set(template_old "")
if(EXISTS ${template})
  file(READ ${template} template_old)
endif()
if(NOT template_old STREQUAL template_text)
  file(WRITE ${template} "${template_text}")
endif()

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sentinora.ini.default DESTINATION ${CMAKE_INSTALL_DATADIR}/sentinora)
install(FILES ${settings_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/sentinora RENAME sentinora.ini.dist
        PERMISSIONS OWNER_READ OWNER_WRITE)
install(FILES debian/sentinora.service DESTINATION /lib/systemd/system)
install(FILES config/prometheus/sentinora-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/sentinora/prometheus)
install(FILES README.md docs/operating.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/sentinora)

install(CODE "set(SENTINORA_SOURCE_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\")")
install(CODE [[
  set(owner_only OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(etc "$ENV{DESTDIR}/etc/sentinora")
  set(root "$ENV{DESTDIR}/var/lib/sentinora")
  set(dirs "${etc}")
  # A staged install (DESTDIR, the Debian package) leaves the root to
  # systemd-tmpfiles (debian/sentinora.tmpfiles), which also mends its modes
  # on every upgrade; a direct install makes it here.
  if("$ENV{DESTDIR}" STREQUAL "")
    list(APPEND dirs "${root}" "${root}/bkp" "${root}/bkp/bkp" "${root}/corvale" "${root}/programas")
  endif()
  foreach(dir ${dirs})
    file(MAKE_DIRECTORY "${dir}")
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${owner_only})
  endforeach()
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    # The package's postinst makes the settings file.
  elseif(NOT EXISTS "${etc}/sentinora.ini")
    message(STATUS "Installing: ${etc}/sentinora.ini")
    file(COPY_FILE "${SENTINORA_SOURCE_DIR}/config/sentinora.ini.default" "${etc}/sentinora.ini")
    file(CHMOD "${etc}/sentinora.ini" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  else()
    message(STATUS "Kept: ${etc}/sentinora.ini")
  endif()
]])
