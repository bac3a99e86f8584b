// Read before anything else by every C++ file GCC 12 compiles (Kdw.cmake).
// GCC 12 reports -Wrestrict inside libstdc++'s string code after inlining at
// -O3 (std::operator+ with a literal and a temporary string; fixed in later
// releases). A diagnostic pragma holds for the lines it encloses, so the
// warning is silenced for those library lines only: the same warning in our
// own code is still reported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop
