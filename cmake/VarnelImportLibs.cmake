# After the driver DLL is linked (cmake -P): writes its module-definition file
# from the one the linker wrote (on 32-bit each export with its stdcall
# argument size, Varnel_init@16), and from it the import libraries, made with
# the kill-at option so that the decorated names a client compiles against
# import the undecorated exports: lib<name>.dll.a for MinGW (dlltool) and
# <name>.lib for MSVC (llvm-dlltool).
# Variables: LINKER_DEF DEF DLL_NAME DLLTOOL LLVM_DLLTOOL MACHINE LLVM_MACHINE OUT_DIR
file(STRINGS ${LINKER_DEF} lines REGEX "^[ \t]+Varnel_")
set(text "LIBRARY ${DLL_NAME}.dll\nEXPORTS\n")
foreach(l IN LISTS lines)
  # "Varnel_init = Varnel_init@16 @153" (32-bit) or "Varnel_init @153"
  if(l MATCHES "= *([A-Za-z0-9_]+@[0-9]+)")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(l MATCHES "^[ \t]+([A-Za-z0-9_]+)")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${DEF} "${text}")
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} -k -d ${DEF} -D ${DLL_NAME}.dll -l ${OUT_DIR}/lib${DLL_NAME}.dll.a
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${LLVM_DLLTOOL} -m ${LLVM_MACHINE} -k -d ${DEF} -D ${DLL_NAME}.dll -l ${OUT_DIR}/${DLL_NAME}.lib
  COMMAND_ERROR_IS_FATAL ANY)
