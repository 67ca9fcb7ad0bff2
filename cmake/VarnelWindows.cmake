# The Windows build (mingw-w64 cross compilers, tests under wine): what it
# needs beside the common rules.
#  - The GCC and C++ runtimes and winpthreads are linked statically, so that a
#    user copies our DLLs and nothing else.
#  - Our outside components are static libraries linked into the driver DLL:
#    Windows looks for a DLL's imports beside the program, not beside the DLL.
#  - GoogleTest is built from the sources of Debian's googletest package and
#    pugixml from the sources of Debian's pugixml source package, which
#    scripts/test unpacks (VARNEL_PUGIXML_SOURCE_DIR).
enable_language(RC)
add_link_options(-static -static-libgcc -static-libstdc++)
set(VARNEL_COMPONENT_KIND STATIC)
find_package(Threads REQUIRED)

set(VARNEL_PUGIXML_SOURCE_DIR "" CACHE PATH "Unpacked pugixml sources (the Debian source package)")
if(NOT EXISTS "${VARNEL_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
  message(FATAL_ERROR "Windows build: set VARNEL_PUGIXML_SOURCE_DIR to the unpacked pugixml sources")
endif()
add_library(pugixml_static STATIC ${VARNEL_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
target_include_directories(pugixml_static SYSTEM PUBLIC ${VARNEL_PUGIXML_SOURCE_DIR}/src)
add_library(pugixml::pugixml ALIAS pugixml_static)
set(pugixml_FOUND TRUE)

if(VARNEL_BUILD_TESTS)
  set(VARNEL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VARNEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endif()
