# A Debian package of the installed files: `cpack -G DEB` in a build
# directory (scripts/package.sh builds one and checks it).
#
# This file has two parts. Included from the project, it sets up CPack. Run
# again by CPack once the files are staged (CPACK_PRE_BUILD_SCRIPTS), it turns
# the staged tree into what Debian expects: a stripped program, a compressed
# man page, the copyright file, the changelog and Debian's file modes.

if(DEFINED CPACK_TEMPORARY_DIRECTORY)
  set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(doc "${stage}/share/doc/${CPACK_DEBIAN_PACKAGE_NAME}")
  if(NOT EXISTS "${stage}/bin/pellora")
    message(FATAL_ERROR "Nothing is staged under ${stage}")
  endif()

  # dh_strip's choice of sections; the debug information stays in the build.
  # A signed package is left as signed: its signature covers these bytes.
  if(NOT EXISTS "${stage}/lib/pellora/Pellora.app/CodeSignature.json")
    execute_process(
      COMMAND "${CPACK_PELLORA_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
              "${stage}/lib/pellora/Pellora.app/pellora"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(GLOB pages "${stage}/share/man/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()

  file(MAKE_DIRECTORY "${doc}")
  # A one-entry changelog: the package is made from the project's own sources.
  file(WRITE "${doc}/changelog.Debian"
    "${CPACK_DEBIAN_PACKAGE_NAME} (${CPACK_PELLORA_DEB_VERSION}) unstable; urgency=medium\n\n"
    "  * Package of Pellora ${CPACK_PACKAGE_VERSION}, made with CPack.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_PELLORA_DATE}\n")
  execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)

  # The libraries linked in statically bring their terms along: Debian's own
  # statement of them is copied whole. Lintian hears which of them are
  # embedded on purpose, and why.
  set(names)
  set(terms)
  set(overrides)
  foreach(entry IN LISTS CPACK_PELLORA_EMBEDDED)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 statement)
    list(GET fields 2 tag)
    list(GET fields 3 why)
    list(APPEND names ${name})
    file(READ "${statement}" text)
    string(APPEND terms "\n---- ${name} ----\n\n${text}")
    if(NOT tag STREQUAL "-")
      string(APPEND overrides "# ${why}\n"
        "${CPACK_DEBIAN_PACKAGE_NAME}: embedded-library ${tag} [usr/lib/pellora/Pellora.app/pellora]\n")
    endif()
  endforeach()
  list(JOIN names ", " names)
  file(WRITE "${doc}/copyright"
    "Pellora\n"
    "\n"
    "Copyright ${CPACK_PELLORA_YEAR} The Pellora authors.\n"
    "\n"
    "Pellora is distributed under the terms of\n${CPACK_PELLORA_LICENSE}.\n"
    "\n"
    "The program /usr/lib/pellora/Pellora.app/pellora contains these libraries,\n"
    "linked statically: ${names}. MuPDF is distributed under the GNU Affero\n"
    "General Public License, version 3 or later. Their copyright and licences,\n"
    "as Debian's packages state them, follow.\n"
    "${terms}")
  if(NOT overrides STREQUAL "")
    file(WRITE "${stage}/share/lintian/overrides/${CPACK_DEBIAN_PACKAGE_NAME}" "${overrides}")
  endif()

  # Modes as Debian wants them, whatever the umask of the build was.
  execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

set(PELLORA_PACKAGE_MAINTAINER "Pellora maintainers <maintainers@pellora.example.org>"
  CACHE STRING "Maintainer field of the Debian package: a name and an address in angle brackets")
# MuPDF is linked statically and is under the AGPL 3 or later, which the
# program as shipped then follows.
set(PELLORA_LICENSE "the GNU Affero General Public License, version 3 or later"
  CACHE STRING "Licence the package's copyright file names for Pellora")
set(PELLORA_MUPDF_COPYRIGHT /usr/share/doc/libmupdf-dev/copyright
  CACHE FILEPATH "Debian's copyright file of the MuPDF that is linked in")
set(PELLORA_OPENJPEG_COPYRIGHT /usr/share/doc/libopenjp2-7/copyright
  CACHE FILEPATH "Debian's copyright file of the OpenJPEG that is linked in, when it is")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellora)
set(CPACK_PACKAGE_VENDOR "The Pellora authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF presenter for two displays")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF) # done by the staging step above: the program is installed as a folder
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

set(CPACK_DEBIAN_PACKAGE_NAME pellora)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pellora gives a talk from a PDF on two displays. The audience sees the
current page full screen; the presenter gets a console with the current and
the next page, a talk timer, every page in a strip, an overview, a go-to
panel, a laser pointer, a black screen and a freeze.

It runs on X11 and Wayland desktops and opens PDF files from the file
manager.")
# Libraries from dpkg-shlibdeps; Qt's platform plugins are loaded at run time,
# so no library names them: X11 needs xcb's, Wayland runs best with its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Videos play through GStreamer, loaded at run time too: its base and good
# plugins read the usual files; libav decodes H.264 and AAC, bad parses them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-libav, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# gzip: a seventh of xz's time on the 45 MB program (MuPDF's fonts are in it)
# for a package a quarter larger.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# A development build's site address is a placeholder.
if(PELLORA_RELEASE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELLORA_SITE_URL}")
endif()

# Read again by the staging step.
set(CPACK_PELLORA_DEB_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_PELLORA_STRIP "${CMAKE_STRIP}")
set(CPACK_PELLORA_LICENSE "${PELLORA_LICENSE}")
# What the program holds linked statically: name, Debian's copyright file,
# lintian's name for it ("-" where lintian does not look for it), and why it
# is not shared.
set(CPACK_PELLORA_EMBEDDED "MuPDF|${PELLORA_MUPDF_COPYRIGHT}|-|-")
if(OPENJP2_STATIC_LIBRARY)
  list(APPEND CPACK_PELLORA_EMBEDDED
    "OpenJPEG|${PELLORA_OPENJPEG_COPYRIGHT}|openjpeg|Linked statically on purpose: its allocations then go through MuPDF's allocator and stay within a document's memory cap.")
endif()
# SOURCE_DATE_EPOCH, when set, makes the date that of the sources.
string(TIMESTAMP CPACK_PELLORA_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP CPACK_PELLORA_YEAR "%Y" UTC)

include(CPack)
