# Checks a driver DLL with objdump (cmake -P, on the build machine):
#  - its export table holds exactly the Varnel_ functions of the public
#    header, by their undecorated names;
#  - it imports no runtime a user would have to copy (libstdc++, libgcc,
#    winpthreads) and no VISA library (our components are linked in), or,
#    with SYSTEM_VISA=<name of the standard VISA DLL>, that one;
#  - its version resource names Pellucor and the version VERSION;
#  - its module-definition file DEF lists the same functions, with their
#    stdcall argument sizes on 32-bit (STDCALL=ON).
# Variables: OBJDUMP DLL HEADER DEF VERSION STDCALL [SYSTEM_VISA]
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()

file(READ ${HEADER} header)
string(REGEX MATCHALL "ViStatus[ \t\n]+_VI_FUNC[ \t\n]+Varnel_[A-Za-z0-9_]+[ \t\n]*\\(" protos "${header}")
set(declared "")
foreach(p IN LISTS protos)
  string(REGEX REPLACE ".*(Varnel_[A-Za-z0-9_]+).*" "\\1" name "${p}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
list(LENGTH declared ndeclared)

# The export name table: lines "[ n] name" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL}: no export table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX REPLACE "\n\n.*" "" table "${table}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^ \t\n]+" names "${table}")
set(exported "")
foreach(n IN LISTS names)
  string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" n "${n}")
  list(APPEND exported ${n})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  message(FATAL_ERROR "${DLL}: exports differ from the header (${ndeclared} declared)\n"
    "missing: ${missing}\nforeign: ${extra}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(visa_import "")
foreach(i IN LISTS imports)
  string(TOLOWER "${i}" il)
  if(il MATCHES "visa(32|64)\\.dll")
    set(visa_import "${i}")
  elseif(il MATCHES "libstdc\\+\\+|libgcc|libwinpthread|visa|varnel")
    message(FATAL_ERROR "${DLL} imports ${i}")
  endif()
endforeach()
# With our VISA it is linked in; with the system's, the standard DLL is imported.
if(SYSTEM_VISA AND NOT visa_import MATCHES "${SYSTEM_VISA}")
  message(FATAL_ERROR "${DLL} does not import ${SYSTEM_VISA}")
elseif(NOT SYSTEM_VISA AND visa_import)
  message(FATAL_ERROR "${DLL} imports ${visa_import}")
endif()

# Version strings are UTF-16 in the resource.
file(READ ${DLL} bytes HEX)
foreach(text "CompanyName" "Pellucor" "FileVersion" "ProductVersion" "${VERSION}" "FileDescription" "ProductName")
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" utf16 "${hex}")
  string(FIND "${bytes}" "${utf16}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${DLL}: the version resource lacks \"${text}\"")
  endif()
endforeach()

file(STRINGS ${DEF} deflines REGEX "^[ \t]*Varnel_")
set(defnames "")
foreach(l IN LISTS deflines)
  string(STRIP "${l}" l)
  string(REGEX REPLACE "[ \t].*" "" l "${l}")
  if(STDCALL AND NOT l MATCHES "@[0-9]+$")
    message(FATAL_ERROR "${DEF}: ${l} lacks its stdcall argument size")
  endif()
  string(REGEX REPLACE "@[0-9]+$" "" l "${l}")
  list(APPEND defnames ${l})
endforeach()
list(SORT defnames)
if(NOT defnames STREQUAL declared)
  message(FATAL_ERROR "${DEF} does not list exactly the header's functions")
endif()
message(STATUS "${DLL}: ${ndeclared} undecorated exports, no runtime or VISA import, version ${VERSION}")
