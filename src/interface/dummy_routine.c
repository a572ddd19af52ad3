/* dummy_routine.c: SODummy, the routine in every slot the host has not
 * filled.
 *
 * It is called through the type of whichever routine its slot stands for.
 * It reads no argument, and on the platform's calling convention a function
 * that reads none may be called with any; its zero result is what a caller
 * that reads an answer sees, so an unfilled break routine never asks for a
 * stop. It is written in C so that no C++ function-type check applies to
 * those calls. */
#include "kx_swf/filter_abi.h"

int64_t SODummy(void) { return 0; }
