# The configuration of the Python wheel (-DVARNEL_STATIC_RUNTIME=ON): the
# driver and its private components carry pugixml and the C++ runtime
# inside them, so that they need nothing but the C library of the system
# (scripts/package measures which glibc release that is).
add_link_options(-static-libstdc++ -static-libgcc)
find_package(pugixml REQUIRED)
if(NOT TARGET pugixml::static)
  message(FATAL_ERROR "VARNEL_STATIC_RUNTIME: this pugixml has no static library (pugixml::static)")
endif()
set_target_properties(pugixml::pugixml PROPERTIES INTERFACE_LINK_LIBRARIES pugixml::static)
