#include <iostream>
#include <string>
#include <vector>

#include "mkdb/mkdb.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The list is read as bytes; text mode would stop at a Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    return linkcaster::mkdb::runMkdb(args, std::cin, std::cout, std::cerr);
}
