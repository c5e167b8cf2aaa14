/*
 * Prepares the process, then returns Scrubline's result as exit status.
 */
#include "host.h"
#include "scrubline.h"

int main(int argc, char** argv) {
    qwk::prepareHostProcess();
    qwk::Host host = qwk::systemHost();
    return qwk::runScrubline(host, qwk::hostRawTail(argc, argv));
}
