// The program's start for a program of the framework: its application object runs.
#include "platform/ui/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
