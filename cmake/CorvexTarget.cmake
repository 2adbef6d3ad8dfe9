# Compiler settings shared by every target of our own code.
# The dynamic-type (vptr) check is left out: the programs link C++ libraries built without it
# (qpdf, WebKitGTK's JavaScriptCore), whose std::shared_ptr releases can resolve to our own
# out-of-line copies and then look like type confusion without being one.
if(CORVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(corvex_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wpedantic -Wshadow -Wnon-virtual-dtor)
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
