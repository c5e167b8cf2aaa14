// Every buffer size and memory limit the suite uses, in one place: the build picks the
// limits header of its platform (QWK_LIMITS_HEADER), so a small platform has small ones.
// Each limits header defines, in namespace qwk:
//   consoleBufferSize  console output gathered before it goes to the host in one write
//   readAheadSize      how much of the message file is read at once, ahead of the header
//                      walk; a multiple of the 128-byte block
//   copyBufferSize     work area of an attachment copy where the system copies none itself
//   listPieceSize      how much of the attachment list is read at once
//   listMemoryBudget   bytes of the program's heap the kept list entries may take; the
//                      entries past it are left out
//   listArenaPiece     the size of each piece of the heap the kept list entries lie in
//   listSpareMemory    the most of the host's spare memory (Host::spareMemory) the kept list
//                      entries ask for, in place of the heap; 0: they stay in the heap
//   finderWindow       how many entries' messages one walk of the message file looks for
//   flagCopyLimit      the largest flag file held in memory; a longer one is read from the
//                      file flag by flag
//   fileTableSize      number of file numbers a program can hold open at once (1 to 15)
#pragma once

#include <cstddef>

#ifndef QWK_LIMITS_HEADER
#define QWK_LIMITS_HEADER "limits_hosted.h"
#endif
#include QWK_LIMITS_HEADER
