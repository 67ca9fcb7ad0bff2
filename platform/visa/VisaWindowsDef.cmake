# The module-definition file of the standard VISA DLL for this build
# (visa-windows.def, without the stdcall sizes on 64-bit) and the tools that
# use it. Sets VARNEL_VISA_DLL, VARNEL_VISA_DEF, VARNEL_DLLTOOL and
# VARNEL_DLLTOOL_MACHINE.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VARNEL_VISA_DLL visa64)
  set(VARNEL_DLLTOOL_MACHINE i386:x86-64)
else()
  set(VARNEL_VISA_DLL visa32)
  set(VARNEL_DLLTOOL_MACHINE i386)
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/visa-windows.def _def)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  string(REGEX REPLACE "@[0-9]+" "" _def "${_def}")
endif()
set(VARNEL_VISA_DEF ${CMAKE_BINARY_DIR}/lib/${VARNEL_VISA_DLL}.def)
file(CONFIGURE OUTPUT ${VARNEL_VISA_DEF} CONTENT "${_def}" @ONLY)
find_program(VARNEL_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool REQUIRED)
