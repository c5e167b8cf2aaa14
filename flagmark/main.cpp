/*
 * Runs Flagmark once on the system's host, returning its exit code.
 */
#include "host.h"
#include "flagmark.h"

int main(int argc, char** argv) {
    qwk::prepareHostProcess();
    qwk::Host host = qwk::systemHost();
    return qwk::runFlagmark(host, qwk::hostRawTail(argc, argv));
}
