// The small helpers that many test files share: the name of a table case as
// GoogleTest takes it, and a variable of the process environment.
#ifndef VELT_TESTS_SUPPORT_TEST_NAMES_H_
#define VELT_TESTS_SUPPORT_TEST_NAMES_H_

#include <cstdlib>
#include <string>
#include <string_view>

namespace velt::testing {

// A case's label as a test name: letters and digits stay, anything else is "_".
inline std::string CaseName(std::string_view label) {
  std::string name;
  for (char ch : label) {
    const bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += keep ? ch : '_';
  }
  return name;
}

// Sets a variable of this process's environment; an empty value removes it
// on Windows and leaves it empty elsewhere, which the program reads alike.
inline void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_TEST_NAMES_H_
