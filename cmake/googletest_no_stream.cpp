// GoogleTest can stream its results to a socket (--gtest_stream_result_to=HOST:PORT), and
// looks the host up with getaddrinfo. In a statically linked program that call needs the C
// library's shared name-service modules at run time, so the linker warns of it in every test
// program of a Linux cross build. The tests never stream their results: the link takes these
// in place of the C library's (-Wl,--wrap), the look-up fails as for an unknown host, and the
// resolver is not linked at all.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
    *result = nullptr;
    return EAI_FAIL;
}

extern "C" void __wrap_freeaddrinfo(addrinfo*) {}
