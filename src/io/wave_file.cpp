// wave_file.cpp: wave header writer and readers.
#include "io/wave_file.h"

int MAKE_HEADER(const char*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int GET_ATTRIBUTES(const char*, WaveAttributes*) { return 0; }
int32_t GET_LENGTH(const char*) { return 0; }
int32_t SEEK_LONG_FILE(int, const char*, const char*) { return 0; }
int FIX_SIZE(const char*) { return 0; }
