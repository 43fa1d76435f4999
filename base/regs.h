// regs.h - DUNMERE_REGS, the mark of a small function that the installer calls for every
// file it unpacks (a header's piece, a name's scan, a stream's transfer, a status cell).
//
// The DOS build defines it (cmake/dos.cmake) to pass the first three arguments in EAX, EDX
// and ECX: its compiler otherwise pushes each one as four bytes and reads it back, some
// fifteen instructions a call. Everywhere else it is empty. Callers need nothing but the
// declaration; code of our own in assembly calls none of the functions marked.
#ifndef DUNMERE_BASE_REGS_H
#define DUNMERE_BASE_REGS_H

#ifndef DUNMERE_REGS
#define DUNMERE_REGS
#endif

#endif
