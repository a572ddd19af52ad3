/* print_line.c: the least a process can do, for the start-up baseline:
 * start, print one line, end. */
#include <stdio.h>

int main(void) {
  puts("print_line 1.0");
  return 0;
}
