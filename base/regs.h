// regs.h - DUNMERE_STACK_ARGS, the mark of an entry point written in assembly that reads its
// arguments from the stack.
//
// The DOS build (cmake/dos.cmake) passes every call's first three arguments in EAX, EDX and
// ECX (-mregparm=3): its compiler otherwise pushes each one as four bytes and reads it back,
// some fifteen instructions a call. A function that takes a variable number of arguments
// still takes them all on the stack. A function marked DUNMERE_STACK_ARGS takes its
// arguments in 4-byte stack slots, as the compiler's default convention has them, and C++
// callers push them. Everywhere but the DOS build the mark is empty. Code of our own in
// assembly calls no C++ function that takes arguments.
#ifndef DUNMERE_BASE_REGS_H
#define DUNMERE_BASE_REGS_H

#ifndef DUNMERE_STACK_ARGS
#define DUNMERE_STACK_ARGS
#endif

#endif
