// regs.h - the DOS build's calling convention, and the marks that speak of it.
//
// The DOS build (cmake/dos.cmake) passes every call's first three arguments in EAX, EDX and
// ECX (-mregparm=3): its compiler otherwise pushes each one as four bytes and reads it back,
// some fifteen instructions a call. A function that takes a variable number of arguments
// still takes them all on the stack.
//
// DUNMERE_REGS marks a small function that the installer calls for every file it unpacks (a
// header's piece, a name's scan, a stream's transfer, a status cell); the DOS build passes
// its arguments in registers as it does every other's.
//
// DUNMERE_STACK_ARGS marks an entry point written in assembly that reads its arguments from
// the stack in 4-byte slots, as the compiler's default convention has them; C++ callers then
// push them. Everywhere but the DOS build both marks are empty. Code of our own in assembly
// calls no C++ function that takes arguments.
#ifndef DUNMERE_BASE_REGS_H
#define DUNMERE_BASE_REGS_H

#ifndef DUNMERE_REGS
#define DUNMERE_REGS
#endif

#ifndef DUNMERE_STACK_ARGS
#define DUNMERE_STACK_ARGS
#endif

#endif
