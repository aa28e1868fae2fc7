# Running the programs we build from test scripts, on this machine or under emulation.
#
#   busline_target_runner(<out> <target>)
#
# Sets <out> to what a test script should run to start <target>: its file, or in a cross build
# (./dev cross arm64) a small wrapper script that starts it under CMAKE_CROSSCOMPILING_EMULATOR
# (qemu-user). CTest puts the emulator in front of a test's own COMMAND target by itself, but not
# in front of a program a test script starts, such as the game a scenario runs.
function(busline_target_runner out target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/emulated/${target})
  get_property(done GLOBAL PROPERTY BUSLINE_RUNNER_${target})
  if(NOT done)
    set(words "")
    foreach(w IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words "'${w}' ")
    endforeach()
    file(GENERATE OUTPUT ${wrapper}
         CONTENT "#!/bin/sh\n# ${target} under the emulator (cmake/BuslineCross.cmake)\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY BUSLINE_RUNNER_${target} ON)
  endif()
  set(${out} ${wrapper} PARENT_SCOPE)
endfunction()
