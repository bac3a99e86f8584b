// The fax server's utility library: memory blocks and unique file names.
// Paths are CP932.
#pragma once

extern "C" {

// A zero-filled block of size bytes (0 gives a valid empty block); null when
// size is negative or the memory cannot be had. Released by my_free.
void* my_malloc(int size);

// Releases a block of my_malloc; null is ignored.
void my_free(void* block);

// name holds an extension with its dot (".KDD") on entry and, on success, the
// full path of a new file in folder whose name nobody else has: the file is
// created empty, exclusively, so the name stays reserved until the caller
// replaces or deletes it. name has room for 261 bytes. Returns 1 on success;
// on failure name becomes empty and the result is 0.
int _get_uniq_file(const char* folder, char* name);

}
