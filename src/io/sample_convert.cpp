// sample_convert.cpp: sample packing loops.
#include "io/sample_convert.h"

void CHAR_TO_NUM32(const unsigned char*, int32_t*, int, int) {}
void NUM24MONO_TO_CHAR(const int32_t*, unsigned char*, int) {}
void NUM24MONO_TO_CHAR_LIMIT(const int32_t*, unsigned char*, int) {}
void NUM64_TO_CHAR24_LIMIT(const int64_t*, unsigned char*, int) {}
void CHAR_TO_NUM32_BLOCK(const unsigned char*, int32_t*) {}
void NUM24MONO_TO_CHAR_BLOCK(const int32_t*, unsigned char*) {}
void INTERLEAVE_STEREO24(const unsigned char*, const unsigned char*, unsigned char*, int) {}
