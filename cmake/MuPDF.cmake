# Debian ships MuPDF as static archives whose pkg-config file lists only part
# of what they pull in; name every library here once.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Linked statically, the JPEG 2000 decoder allocates through MuPDF (and so
# within a document's memory cap); the shared library calls malloc itself.
find_library(OPENJP2_STATIC_LIBRARY NAMES libopenjp2.a REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz gumbo mujs)
find_library(JBIG2DEC_LIBRARY jbig2dec REQUIRED)

set(MUPDF_DEPENDENCIES PkgConfig::MUPDF_DEPS ${JBIG2DEC_LIBRARY} JPEG::JPEG Freetype::Freetype ZLIB::ZLIB m Threads::Threads)
add_library(mupdf::mupdf INTERFACE IMPORTED)
target_include_directories(mupdf::mupdf INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(mupdf::mupdf INTERFACE
  ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} ${OPENJP2_STATIC_LIBRARY} ${MUPDF_DEPENDENCIES})

# Inside a shared library: Debian's static decoder is not position
# independent, so this one takes the shared decoder, which allocates past
# the document's cap.
find_library(OPENJP2_SHARED_LIBRARY NAMES libopenjp2.so openjp2 REQUIRED)
add_library(mupdf::mupdf_in_shared_library INTERFACE IMPORTED)
target_include_directories(mupdf::mupdf_in_shared_library INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(mupdf::mupdf_in_shared_library INTERFACE
  ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} ${OPENJP2_SHARED_LIBRARY} ${MUPDF_DEPENDENCIES})

