// The search of PATH for a program, as execvp would search it.
#ifndef CAPTURE_PROGRAM_PATH_H
#define CAPTURE_PROGRAM_PATH_H

// True when PATH (or /usr/bin:/bin without one) holds an executable file
// of this name; an empty entry stands for the working directory.
bool have_program(const char* name);

#endif
