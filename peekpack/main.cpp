/*
 * Prepares the process, then returns Peekpack's result as exit status.
 */
#include "host.h"
#include "peekpack.h"

int main(int argc, char** argv) {
    qwk::prepareHostProcess();
    qwk::Host host = qwk::systemHost();
    return qwk::runPeekpack(host, qwk::hostRawTail(argc, argv));
}
