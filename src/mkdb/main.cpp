#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "mkdb/mkdb.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The list is read as bytes; text mode would stop at a Ctrl-Z. A dump is written as bytes,
    // so that it is the same text on every system.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const linkcaster::console::Utf8Console console;
    try {
        return linkcaster::mkdb::runMkdb(linkcaster::console::utf8Arguments(argc, argv), std::cin,
                                         std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "linkcaster-mkdb: " << e.what() << '\n';
        return 1;
    }
}
