/* Empty: the C++ library's configuration asks for this file of the C library's 32-bit
   build, which the programs do not use. */
