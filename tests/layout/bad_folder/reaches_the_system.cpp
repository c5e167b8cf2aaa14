// A file of a program's folder as it must never be: it reaches the system and a host.
#include <unistd.h>

#include "host_posix.h"
