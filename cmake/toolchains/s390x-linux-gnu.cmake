# Cross build for 64-bit s390x, a big-endian machine, with Debian's cross compiler
# (g++-s390x-linux-gnu, libc6-dev-s390x-cross); the tests run under qemu's user-mode emulator
# (qemu-user-static), which finds the target's C library in the cross tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(stringlist_target_triple s390x-linux-gnu)
set(CMAKE_C_COMPILER ${stringlist_target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${stringlist_target_triple}-g++)

# Libraries, headers and packages come from the target's tree only, never from the build
# machine's /usr; programs (pkg-config, the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${stringlist_target_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(STRINGLIST_QEMU_S390X NAMES qemu-s390x-static qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${STRINGLIST_QEMU_S390X} -L /usr/${stringlist_target_triple})
