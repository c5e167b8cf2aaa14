/*
 * Prepares the host process before anything else, then makes one run with the raw command tail and
 * returns its exit code.
 */
#include "clipfast.h"
#include "host.h"

int main(int argc, char** argv) {
    qwk::prepareHostProcess();
    qwk::Host host = qwk::systemHost();
    return qwk::runClipfast(host, qwk::hostRawTail(argc, argv));
}
