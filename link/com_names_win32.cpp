// The COM names on Windows: the port is opened under its own name, in the one spelling that reaches
// every port number (COM10 and above need the "\\\\.\\" prefix).
#include "com_names.h"

namespace com_names {

std::string node_of(int n) {
    return com_name(n);
}

}  // namespace com_names
