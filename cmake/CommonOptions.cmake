# Options shared by every target of the project: language level, warnings and
# the Qt defines that keep string handling explicit.
add_library(sentinora_common INTERFACE)
target_compile_features(sentinora_common INTERFACE cxx_std_20)
set_target_properties(sentinora_common PROPERTIES INTERFACE_CXX_EXTENSIONS OFF)
target_compile_options(sentinora_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(sentinora_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_FOREACH)

option(SENTINORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SENTINORA_SANITIZE)
  target_compile_options(sentinora_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(sentinora_common INTERFACE -fsanitize=address,undefined)
endif()
