// A shared library that loads but has no factory entry.
extern "C" __attribute__((visibility("default"))) int KdwTestNothingHere() { return 0; }
